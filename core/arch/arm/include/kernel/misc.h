// Core position from MPIDR.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
// Aff0 + 4 * Aff1, or Aff1 + 4 * Aff2 when MPIDR.MT is set.
size_t get_core_pos_mpidr(uint64_t mpidr);
size_t __get_core_pos(void);
// As __get_core_pos, asserting foreign interrupts are masked.
size_t get_core_pos(void);
}
