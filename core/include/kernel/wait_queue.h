// Threads waiting for a mutex or a condition variable, in arrival order.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

struct condvar;

struct wait_queue_elem {
	int16_t handle;		// the waiting thread
	bool done;		// set by the waker
	bool wait_read;
	struct condvar *cv;	// null when waiting for the mutex itself
	struct wait_queue_elem *link;
};

struct wait_queue {
	struct wait_queue_elem *slh_first;
};

#define WAIT_QUEUE_INITIALIZER { .slh_first = NULL }

extern "C" {
void wq_init(struct wait_queue *wq);
void wq_wait_init_condvar(struct wait_queue *wq, struct wait_queue_elem *wqe,
			  struct condvar *cv, bool wait_read);
static inline void wq_wait_init(struct wait_queue *wq, struct wait_queue_elem *wqe,
				bool wait_read)
{
	wq_wait_init_condvar(wq, wqe, NULL, wait_read);
}
// Sleeps until a waker marked wqe done; returns with wqe off the queue.
void wq_wait_final(struct wait_queue *wq, struct wait_queue_elem *wqe, const void *sync_obj,
		   const char *fname, int lineno);
// Wakes the first waiting writer, or the first waiting reader and every
// other waiting reader; never one still waiting on a condition variable.
void wq_wake_next(struct wait_queue *wq, const void *sync_obj, const char *fname, int lineno);
void wq_promote_condvar(struct wait_queue *wq, struct condvar *cv, bool only_one,
			const void *sync_obj, const char *fname, int lineno);
bool wq_have_condvar(struct wait_queue *wq, struct condvar *cv);
bool wq_is_empty(struct wait_queue *wq);
}
