// Wait queues: a waiting thread sleeps in the normal world on its own
// notification value and is woken by a send of that value.
#include <assert.h>
#include <kernel/notif.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <kernel/wait_queue.h>

// Keeps waiters in singly linked lists of caller-supplied elements, with this one spinlock
// guarding the links and flags of all queues. A waiter joins through wq_wait_init_condvar, then
// blocks in wq_wait_final until a waker has marked its element done. The waker leaves that element
// linked; the waiter removes it itself. Elements tied to a condvar are passed over by wq_wake_next
// until wq_promote_condvar clears the tie.
static unsigned int wq_spin_lock = SPINLOCK_UNLOCK;

void wq_init(struct wait_queue *wq)
{
	wq->slh_first = NULL;
}

// The element is linked in, not copied, so it must stay valid until wq_wait_final returns. Joining
// at the tail makes wakers meet the longest waiter first.
void wq_wait_init_condvar(struct wait_queue *wq, struct wait_queue_elem *wqe,
			  struct condvar *cv, bool wait_read)
{
	uint32_t exceptions = 0;

	wqe->handle = thread_get_id();
	wqe->done = false;
	wqe->wait_read = wait_read;
	wqe->cv = cv;
	wqe->link = NULL;

	exceptions = cpu_spin_lock_xsave(&wq_spin_lock);
	// Walking the address of each link lets an empty queue take the same path as a filled one.
	struct wait_queue_elem **tail = &wq->slh_first;
	while (*tail)
		tail = &(*tail)->link;
	*tail = wqe;
	cpu_spin_unlock_xrestore(&wq_spin_lock, exceptions);
}

static void wq_unlink(struct wait_queue *wq, struct wait_queue_elem *wqe)
{
	for (struct wait_queue_elem **p = &wq->slh_first; *p; p = &(*p)->link) {
		if (*p == wqe) {
			*p = wqe->link;
			return;
		}
	}
}

void wq_wait_final(struct wait_queue *wq, struct wait_queue_elem *wqe, const void *sync_obj,
		   const char *fname, int lineno)
{
	bool done = false;

	do {
		// A spurious return just sleeps again.
		notif_wait(NOTIF_SYNC_VALUE_BASE + wqe->handle);

		uint32_t exceptions = cpu_spin_lock_xsave(&wq_spin_lock);
		done = wqe->done;
		if (done)
			wq_unlink(wq, wqe);
		cpu_spin_unlock_xrestore(&wq_spin_lock, exceptions);
	} while (!done);
}

void wq_wake_next(struct wait_queue *wq, const void *sync_obj, const char *fname, int lineno)
{
	bool do_wakeup = false;
	bool wake_type_assigned = false;
	bool wake_read = false;

	do {
		int16_t handle = THREAD_ID_INVALID;
		uint32_t exceptions = cpu_spin_lock_xsave(&wq_spin_lock);

		do_wakeup = false;
		for (struct wait_queue_elem *wqe = wq->slh_first; wqe; wqe = wqe->link) {
			// A woken element stays listed until its owner runs; skipping it keeps a second wake
			// from being spent on it.
			if (wqe->cv || wqe->done)
				continue;
			// The first waiter picked sets the kind. With read, write, read queued, the passes
			// wake the first and third and leave the writer; with a writer in front, only that one
			// wakes.
			if (wake_type_assigned && wqe->wait_read != wake_read)
				continue;
			if (!wake_type_assigned) {
				wake_read = wqe->wait_read;
				wake_type_assigned = true;
			}
			wqe->done = true;
			handle = wqe->handle;
			do_wakeup = true;
			break;
		}
		cpu_spin_unlock_xrestore(&wq_spin_lock, exceptions);
		// Uses the copied handle, since the waiter may unlink and drop its element as soon as the
		// lock is released.
		if (do_wakeup)
			notif_send_sync(NOTIF_SYNC_VALUE_BASE + handle);
	} while (do_wakeup && wake_read);
}

void wq_promote_condvar(struct wait_queue *wq, struct condvar *cv, bool only_one,
			const void *sync_obj, const char *fname, int lineno)
{
	uint32_t exceptions = 0;

	if (!wq)
		return;
	exceptions = cpu_spin_lock_xsave(&wq_spin_lock);
	for (struct wait_queue_elem *wqe = wq->slh_first; wqe; wqe = wqe->link) {
		if (wqe->cv == cv) {
			// Now an ordinary waiter for the mutex: the next unlock
			// wakes it.
			wqe->cv = NULL;
			if (only_one)
				break;
		}
	}
	cpu_spin_unlock_xrestore(&wq_spin_lock, exceptions);
}

bool wq_have_condvar(struct wait_queue *wq, struct condvar *cv)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&wq_spin_lock);
	bool rc = false;

	for (struct wait_queue_elem *wqe = wq->slh_first; wqe && !rc; wqe = wqe->link)
		rc = wqe->cv == cv;
	cpu_spin_unlock_xrestore(&wq_spin_lock, exceptions);
	return rc;
}

// Woken elements count as present until their waiters have unlinked them.
bool wq_is_empty(struct wait_queue *wq)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&wq_spin_lock);
	bool rc = !wq->slh_first;

	cpu_spin_unlock_xrestore(&wq_spin_lock, exceptions);
	return rc;
}
