// Sleeping locks for thread context: a thread that must wait sleeps in the
// normal world (an RPC) until the holder wakes it.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <kernel/refcount.h>
#include <kernel/wait_queue.h>

struct mutex {
	unsigned int spin_lock;
	struct wait_queue wq;
	int16_t state;		// 0 free, -1 held for writing, n > 0 readers
};

// Held by one thread any number of times; released at the last unlock.
struct recursive_mutex {
	struct mutex m;
	int16_t owner;		// thread id, -1 when free
	struct refcount lock_depth;
};

// A mutex that power sequences, which run outside any thread, can take
// too: they never sleep, they find it free or the system panics.
struct mutex_pm_aware {
	struct mutex mutex;
	unsigned int lock;
};

struct condvar {
	unsigned int spin_lock;
	struct mutex *m;
};

#define MUTEX_INITIALIZER { .spin_lock = 0, .wq = WAIT_QUEUE_INITIALIZER, .state = 0 }
#define CONDVAR_INITIALIZER { .spin_lock = 0, .m = NULL }

extern "C" {
void mutex_init(struct mutex *m);
void mutex_destroy(struct mutex *m);
void mutex_lock(struct mutex *m);
bool mutex_trylock(struct mutex *m);
void mutex_unlock(struct mutex *m);
void mutex_read_lock(struct mutex *m);
void mutex_read_unlock(struct mutex *m);

void mutex_init_recursive(struct recursive_mutex *m);
void mutex_destroy_recursive(struct recursive_mutex *m);
void mutex_lock_recursive(struct recursive_mutex *m);
void mutex_unlock_recursive(struct recursive_mutex *m);
// Levels the calling thread, which must own m, holds.
unsigned int mutex_get_recursive_lock_depth(struct recursive_mutex *m);

void mutex_pm_aware_init(struct mutex_pm_aware *m);
void mutex_pm_aware_destroy(struct mutex_pm_aware *m);
void mutex_pm_aware_lock(struct mutex_pm_aware *m);
void mutex_pm_aware_unlock(struct mutex_pm_aware *m);

void condvar_init(struct condvar *cv);
void condvar_destroy(struct condvar *cv);
// Signalling only promotes waiters: they run at the next unlock of the
// mutex, so signal with the mutex held.
void condvar_signal(struct condvar *cv);
void condvar_broadcast(struct condvar *cv);
void condvar_wait(struct condvar *cv, struct mutex *m);
}
