// Recursive mutex until the sleeping locks land (issue #7 replaces this
// file). Sleeping needs an RPC from a standard-call thread; until threads
// run standard calls the boot thread is the only thread, so contention
// cannot happen, and it is asserted.
#include <assert.h>
#include <kernel/mutex.h>
#include <kernel/refcount.h>
#include <kernel/thread.h>

void mutex_init_recursive(struct recursive_mutex *m)
{
	*m = {};
	m->owner = THREAD_ID_INVALID;
}

void mutex_lock_recursive(struct recursive_mutex *m)
{
	short int ct = thread_get_id();

	if (m->owner == ct) {
		refcount_inc(&m->lock_depth);
		return;
	}
	assert(m->owner == THREAD_ID_INVALID && !m->m.state);
	m->m.state = -1;
	m->owner = ct;
	refcount_set(&m->lock_depth, 1);
}

void mutex_unlock_recursive(struct recursive_mutex *m)
{
	assert(m->owner == thread_get_id());
	if (refcount_dec(&m->lock_depth)) {
		m->owner = THREAD_ID_INVALID;
		m->m.state = 0;
	}
}

unsigned int mutex_get_recursive_lock_depth(struct recursive_mutex *m)
{
	assert(m->owner == thread_get_id());
	return refcount_val(&m->lock_depth);
}
