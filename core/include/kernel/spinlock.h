// Spin locks: a 32-bit word taken with foreign interrupts masked.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <compiler.h>
#include <kernel/thread.h>

#define SPINLOCK_LOCK 1
#define SPINLOCK_UNLOCK 0

extern "C" {
// The plain forms require foreign interrupts to be masked already.
void cpu_spin_lock(unsigned int *lock);
bool cpu_spin_trylock(unsigned int *lock);
void cpu_spin_unlock(unsigned int *lock);
// Masks the given exceptions, takes the lock; returns the previous mask.
uint32_t cpu_spin_lock_xsave_no_dldetect(unsigned int *lock, uint32_t exceptions);
uint32_t cpu_spin_lock_xsave(unsigned int *lock);
void cpu_spin_unlock_xrestore(unsigned int *lock, uint32_t exceptions);
// True when this core holds a spin lock.
bool have_spinlock(void);
}
