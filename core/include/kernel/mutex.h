// Sleeping locks for thread context.
#pragma once
#include <stdint.h>
#include <kernel/refcount.h>

struct wait_queue_elem;

struct wait_queue {
	struct wait_queue_elem *slh_first;
};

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

extern "C" {
void mutex_init_recursive(struct recursive_mutex *m);
void mutex_lock_recursive(struct recursive_mutex *m);
void mutex_unlock_recursive(struct recursive_mutex *m);
// Levels the calling thread, which must own m, holds.
unsigned int mutex_get_recursive_lock_depth(struct recursive_mutex *m);
}
