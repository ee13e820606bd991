// Spin locks: a 32-bit word taken with foreign interrupts masked.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <compiler.h>
#include <kernel/thread.h>

#define SPINLOCK_LOCK 1
#define SPINLOCK_UNLOCK 0

extern "C" {
// The plain forms require foreign interrupts to be masked already. A lock
// that does not come after 2^32 tries is reported with the caller's
// function and line, and the wait goes on.
void cpu_spin_lock_dldetect(const char *func, int line, unsigned int *lock);
bool cpu_spin_trylock(unsigned int *lock);
void cpu_spin_unlock(unsigned int *lock);
// Masks the given exceptions, takes the lock; returns the previous mask.
uint32_t cpu_spin_lock_xsave_no_dldetect(unsigned int *lock, uint32_t exceptions);
// Masks every exception, takes the lock; returns the previous mask.
uint32_t cpu_spin_lock_xsave_dldetect(const char *func, int line, unsigned int *lock);
void cpu_spin_unlock_xrestore(unsigned int *lock, uint32_t exceptions);
// True when this core holds a spin lock.
bool have_spinlock(void);

// A lock a thread holds across sleeping calls: not counted per core.
bool thread_spin_trylock(unsigned int *lock);
void thread_spin_unlock(unsigned int *lock);
}

#define cpu_spin_lock(lock) cpu_spin_lock_dldetect(__func__, __LINE__, (lock))
#define cpu_spin_lock_xsave(lock) cpu_spin_lock_xsave_dldetect(__func__, __LINE__, (lock))

static inline void assert_have_no_spinlock(void);

#include <assert.h>

static inline void assert_have_no_spinlock(void)
{
	assert(!have_spinlock());
}
