// Host fakes of the kernel services the heap and scratch pools use: the
// heap spin lock and exception mask, the recursive mutex (real blocking
// between host threads, with the kernel's owner and depth rules) and the
// log sink (recorded, not printed).
#include "fake_heap_env.h"

#include <assert.h>
#include <condition_variable>
#include <kernel/mutex.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <trace.h>

namespace {
// Each host thread has its own mask, so masking in one does not show in another.
thread_local uint32_t exceptions_masked;
thread_local unsigned int levels_held;
thread_local int16_t fake_thread_id = -1;

// Guards the owner and depth of every recursive mutex, and the id counter.
std::mutex mutex_state;
// Shared by all recursive mutexes, so a release must wake every waiter; each then checks its own
// mutex.
std::condition_variable mutex_freed;
int16_t next_thread_id;

std::mutex trace_state;
std::string last_line;
int line_count;

int16_t current_thread_id()
{
	// The first call takes mutex_state, which is not recursive, so callers must fetch the id
	// before locking it themselves.
	if (fake_thread_id < 0) {
		std::lock_guard<std::mutex> g(mutex_state);
		fake_thread_id = next_thread_id++;
	}
	return fake_thread_id;
}
} // namespace

extern "C" {

uint32_t thread_mask_exceptions(uint32_t exceptions)
{
	uint32_t old = exceptions_masked;

	exceptions_masked |= exceptions;
	return old;
}

void thread_unmask_exceptions(uint32_t state)
{
	exceptions_masked = state;
}

uint32_t cpu_spin_lock_xsave_dldetect(const char *, int, unsigned int *lock)
{
	// Masking comes before the lock is taken, and the old mask goes back to the caller for the
	// matching unlock.
	uint32_t old = thread_mask_exceptions(THREAD_EXCP_ALL);

	while (__atomic_exchange_n(lock, SPINLOCK_LOCK, __ATOMIC_ACQUIRE) != SPINLOCK_UNLOCK)
		;
	return old;
}

uint32_t cpu_spin_lock_xsave_no_dldetect(unsigned int *lock, uint32_t exceptions)
{
	uint32_t old = thread_mask_exceptions(exceptions);

	while (__atomic_exchange_n(lock, SPINLOCK_LOCK, __ATOMIC_ACQUIRE) != SPINLOCK_UNLOCK)
		;
	return old;
}

void cpu_spin_unlock_xrestore(unsigned int *lock, uint32_t exceptions)
{
	// The lock is released before the mask is restored, the reverse of taking it.
	__atomic_store_n(lock, SPINLOCK_UNLOCK, __ATOMIC_RELEASE);
	thread_unmask_exceptions(exceptions);
}

void mutex_init_recursive(struct recursive_mutex *m)
{
	*m = {};
	// Zeroing alone would name thread 0, a real id, as the owner.
	m->owner = THREAD_ID_INVALID;
}

void mutex_lock_recursive(struct recursive_mutex *m)
{
	int16_t id = current_thread_id();
	std::unique_lock<std::mutex> g(mutex_state);

	// The owner passes without waiting and only goes one level deeper.
	if (m->owner != id) {
		mutex_freed.wait(g, [m] { return m->owner == THREAD_ID_INVALID; });
		m->owner = id;
	}
	m->lock_depth.val++;
	levels_held++;
}

void mutex_unlock_recursive(struct recursive_mutex *m)
{
	int16_t id = current_thread_id();
	std::lock_guard<std::mutex> g(mutex_state);

	assert(m->owner == id);
	levels_held--;
	// Only the outermost unlock frees the mutex: after two locks the depth goes 2, 1, 0, and
	// waiters wake at 0.
	if (!--m->lock_depth.val) {
		m->owner = THREAD_ID_INVALID;
		mutex_freed.notify_all();
	}
}

unsigned int mutex_get_recursive_lock_depth(struct recursive_mutex *m)
{
	int16_t id = current_thread_id();
	std::lock_guard<std::mutex> g(mutex_state);

	assert(m->owner == id);
	return m->lock_depth.val;
}

void trace_printf(const char *function, int line, int level, bool level_ok,
		  const char *fmt, ...)
{
	char buf[MAX_PRINT_SIZE];
	va_list ap;

	va_start(ap, fmt);
	// Text beyond MAX_PRINT_SIZE is cut. The level arguments are ignored, so every call is
	// recorded.
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	std::lock_guard<std::mutex> g(trace_state);
	last_line = buf;
	line_count++;
}

} // extern "C"

std::string fake_trace_last_line()
{
	std::lock_guard<std::mutex> g(trace_state);
	return last_line;
}

int fake_trace_line_count()
{
	std::lock_guard<std::mutex> g(trace_state);
	return line_count;
}

void fake_trace_reset()
{
	std::lock_guard<std::mutex> g(trace_state);
	last_line.clear();
	line_count = 0;
}

unsigned int fake_mutex_levels_held()
{
	// Counts the calling thread's levels over all recursive mutexes, so it needs no lock.
	return levels_held;
}
