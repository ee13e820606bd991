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
// Entry of a native interrupt (FIQ).
void interrupt_main_handler(void);
}

#define ITR_CPU_MASK_TO_OTHER_CPUS (1U << 30)
