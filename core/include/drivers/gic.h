// The Arm GIC version 2 driver: the main interrupt controller.
#pragma once
#include <kernel/interrupt.h>
#include <types_ext.h>

#define GIC_DIST_REG_SIZE 0x1000
#define GIC_CPU_REG_SIZE 0x1000

#define NUM_SGI 16
#define GIC_PPI_BASE 16
#define GIC_SPI_BASE 32
#define GIC_SPI 0
#define GIC_PPI 1

// Only priorities numerically below it, the secure range, are signalled.
#define GIC_HIGHEST_NS_PRIORITY 0x80

extern "C" {
// Once, on the primary core with the MMU on: maps both blocks, counts the
// lines and registers the main chip. The distributor and this core's CPU
// interface are left as the monitor set them.
void gic_init(paddr_t gicc_base_pa, paddr_t gicd_base_pa);
// On each secondary core at its start: its banked groups and its CPU
// interface.
void gic_cpu_init(void);
// Decodes "interrupts" cells (big-endian, <kind number flags>) into a line,
// or -1; type and priority are always 0.
int gic_dt_get_irq(const uint32_t *properties, int count, uint32_t *type, uint32_t *prio);
}
