// 32-bit atomic counters, safe on any core without a lock.
#pragma once
#include <stdint.h>

extern "C" {
// Each returns the new value.
uint32_t atomic_inc32(volatile uint32_t *v);
uint32_t atomic_dec32(volatile uint32_t *v);
}
