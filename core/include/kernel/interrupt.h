// Interrupt controllers and handlers.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct itr_chip;

extern "C" {
// The main interrupt controller, or null before it is registered.
struct itr_chip *interrupt_get_main_chip_may_fail(void);
bool interrupt_can_raise_sgi(struct itr_chip *chip);
void interrupt_raise_sgi(struct itr_chip *chip, size_t it, uint32_t cpu_mask);
bool interrupt_can_raise_pi(struct itr_chip *chip);
// Makes interrupt it pending.
void interrupt_raise_pi(struct itr_chip *chip, size_t it);
// Entry of a native interrupt (FIQ).
void interrupt_main_handler(void);
// The node's first interrupt as the main chip decodes its "interrupts",
// with its trigger type and priority; -1 (DT_INFO_INVALID_INTERRUPT) when
// there is no main chip, no decoder or no property.
int dt_get_irq_type_prio(const void *fdt, int node, uint32_t *type, uint32_t *prio);
}

#define ITR_CPU_MASK_TO_OTHER_CPUS (1U << 30)
