// Spin locks on a 32-bit word; each core counts the locks it holds.
#include <assert.h>
#include <atomic>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <trace.h>

// Builds spin locks from an atomic compare-and-swap on a plain word, with acquire order on locking
// and release order on unlocking. The cpu_ functions need foreign interrupts masked, so the holder
// stays on its core, and they track held locks in locked_count. The thread_ functions use the same
// word but leave the count alone.
static std::atomic_ref<unsigned int> lock_word(unsigned int *lock)
{
	return std::atomic_ref<unsigned int>(*lock);
}

static bool __cpu_spin_trylock(unsigned int *lock)
{
	// A failed exchange overwrites this, so each attempt starts with a new copy.
	unsigned int expected = SPINLOCK_UNLOCK;

	return lock_word(lock).compare_exchange_strong(expected, SPINLOCK_LOCK,
						       std::memory_order_acquire);
}

static void spinlock_count_incr(void)
{
	struct thread_core_local *l = thread_get_core_local();

	l->locked_count++;
	// Catches the counter wrapping round to zero.
	assert(l->locked_count);
}

static void spinlock_count_decr(void)
{
	struct thread_core_local *l = thread_get_core_local();

	assert(l->locked_count);
	l->locked_count--;
}

bool have_spinlock(void)
{
	// Reading the count needs a stable core: with foreign interrupts
	// unmasked no lock can be held by this caller.
	if (!(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR))
		return false;
	return thread_get_core_local()->locked_count;
}

void cpu_spin_lock_dldetect(const char *func, int line, unsigned int *lock)
{
	uint32_t retries = 0;
	uint32_t reminder = 0;

	assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
	while (!__cpu_spin_trylock(lock)) {
		retries++;
		// True only when the counter wraps, so a reminder appears once per 2^32 failed attempts.
		if (!retries) {
			trace_printf(func, line, TRACE_ERROR, true,
				     "possible spinlock deadlock reminder %u", reminder);
			if (reminder < UINT32_MAX)
				reminder++;
		}
	}
	spinlock_count_incr();
}

bool cpu_spin_trylock(unsigned int *lock)
{
	assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
	if (!__cpu_spin_trylock(lock))
		return false;
	spinlock_count_incr();
	return true;
}

void cpu_spin_unlock(unsigned int *lock)
{
	assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
	// Release order makes writes done under the lock visible to the next holder.
	lock_word(lock).store(SPINLOCK_UNLOCK, std::memory_order_release);
	spinlock_count_decr();
}

uint32_t cpu_spin_lock_xsave_no_dldetect(unsigned int *lock, uint32_t exceptions)
{
	uint32_t state = thread_mask_exceptions(exceptions | THREAD_EXCP_FOREIGN_INTR);

	// Waits with plain loads between attempts, which keeps the cache line shared until the lock
	// looks free.
	while (!__cpu_spin_trylock(lock))
		while (lock_word(lock).load(std::memory_order_relaxed) != SPINLOCK_UNLOCK)
			;
	spinlock_count_incr();
	// The caller passes this earlier mask to cpu_spin_unlock_xrestore.
	return state;
}

uint32_t cpu_spin_lock_xsave_dldetect(const char *func, int line, unsigned int *lock)
{
	uint32_t state = thread_mask_exceptions(THREAD_EXCP_ALL);

	cpu_spin_lock_dldetect(func, line, lock);
	return state;
}

bool thread_spin_trylock(unsigned int *lock)
{
	// Requires a thread but no masked interrupts, since no per-core count is touched.
	assert(thread_get_id_may_fail() != THREAD_ID_INVALID);
	return __cpu_spin_trylock(lock);
}

void thread_spin_unlock(unsigned int *lock)
{
	assert(thread_get_id_may_fail() != THREAD_ID_INVALID);
	lock_word(lock).store(SPINLOCK_UNLOCK, std::memory_order_release);
}

void cpu_spin_unlock_xrestore(unsigned int *lock, uint32_t exceptions)
{
	// Unlocks first, so no interrupt can arrive while the lock is still held.
	cpu_spin_unlock(lock);
	thread_unmask_exceptions(exceptions);
}
