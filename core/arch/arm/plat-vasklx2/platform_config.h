// Fixed addresses of the board's blocks.
#pragma once

// Places the early console's UART, the interrupt controller and the buses at physical addresses;
// UART2 lies inside the APB1 range, and the GICD and GICC blocks inside the GIC window.
#define UART2_BASE 0x400e0000
#define UART_REG_SIZE 0x400
#define GIC_BASE 0x4ac00000
#define GIC_REG_SIZE 0x40000
#define GICD_BASE 0x4ac10000
#define GICC_BASE 0x4ac20000
#define SRAM1_BASE 0x0e040000

// Bus ranges of the static memory map, at page-directory granularity.
#define DBGMCU_BASE 0x4a010000
// The ranges from APB1 to AHB5 adjoin without a gap, 0x40000000 to 0x4a000000, so resizing one
// moves its neighbour: 0x40000000 + 0x00200000 is APB2_BASE.
#define APB1_BASE 0x40000000
#define APB1_SIZE 0x00200000
#define APB2_BASE 0x40200000
#define APB2_SIZE 0x00200000
#define AHB2_BASE 0x40400000
#define AHB2_SIZE 0x01c00000
#define AHB3_BASE 0x42000000
#define AHB3_SIZE 0x02000000
#define APB3_BASE 0x44000000
#define APB3_SIZE 0x00200000
#define AHB4_BASE 0x44200000
#define AHB4_SIZE 0x01e00000
#define SAPB_BASE 0x46000000
#define SAPB_SIZE 0x00200000
#define SAHB_BASE 0x46200000
#define SAHB_SIZE 0x01e00000
#define APB4_BASE 0x48000000
#define APB4_SIZE 0x00200000
#define AHB5_BASE 0x48200000
#define AHB5_SIZE 0x01e00000
