// Fixed addresses of the board's blocks.
#pragma once

#define UART2_BASE 0x400e0000
#define UART_REG_SIZE 0x400
#define GIC_BASE 0x4ac00000
#define GIC_REG_SIZE 0x40000
#define GICD_BASE 0x4ac10000
#define GICC_BASE 0x4ac20000
#define SRAM1_BASE 0x0e040000
