// Notification state: asynchronous values, interrupt notifications, the
// registered notification drivers and the synchronous RPCs.
#include <assert.h>
#include <kernel/interrupt.h>
#include <kernel/mutex.h>
#include <kernel/notif.h>
#include <kernel/spinlock.h>
#include <kernel/thread_rpc.h>
#include <util.h>

// Keeps two bitmaps of pending work for the normal world: asynchronous values in notif_values and
// interrupt numbers in it_pending. A sender sets a bit and raises one interrupt line, and the
// receiver drains the bits one per call. Interrupt numbers are announced through the first bitmap
// by the single value NOTIF_VALUE_DO_IT. Registered drivers hear of start, bottom half and stop
// through callbacks. The synchronous wait and send use none of this state and go straight out as
// RPCs.
static uint64_t notif_values;
static uint64_t notif_alloc_values;
static bool notif_started;
static struct notif_driver *notif_driver_head;
static bool notif_it_masked_once;
static uint32_t it_pending;
static uint32_t it_masked;
// Guards the value bitmaps, notif_started, notif_it_masked_once and the driver list. It may be
// taken while it_lock is held, so code holding it must not take it_lock.
static unsigned int notif_lock = SPINLOCK_UNLOCK;
static unsigned int it_lock = SPINLOCK_UNLOCK;
static struct mutex notif_mutex = MUTEX_INITIALIZER;

// Raises the normal world's notification interrupt on this core.
static void raise_notif_line(void)
{
	interrupt_raise_pi(interrupt_get_main_chip(), CFG_CORE_ASYNC_NOTIF_GIC_INTID);
}

TEE_Result notif_alloc_async_value(uint32_t *value)
{
	uint32_t exceptions = 0;
	TEE_Result res = TEE_ERROR_OUT_OF_MEMORY;

	assert(interrupt_can_raise_pi(interrupt_get_main_chip()));
	exceptions = cpu_spin_lock_xsave(&notif_lock);

	// Zero means nothing has been handed out yet. The two reserved values are marked on first use,
	// so the search below cannot give them away.
	if (!notif_alloc_values)
		notif_alloc_values = BIT64(NOTIF_VALUE_DO_BOTTOM_HALF) | BIT64(NOTIF_VALUE_DO_IT);
	// The lowest free value wins. When all are taken, *value is left unwritten.
	for (uint32_t n = 0; n <= NOTIF_ASYNC_VALUE_MAX; n++) {
		if (!(notif_alloc_values & BIT64(n))) {
			notif_alloc_values |= BIT64(n);
			*value = n;
			res = TEE_SUCCESS;
			break;
		}
	}
	cpu_spin_unlock_xrestore(&notif_lock, exceptions);
	return res;
}

void notif_send_async(uint32_t value)
{
	uint32_t exceptions = 0;

	assert(value <= NOTIF_ASYNC_VALUE_MAX);
	exceptions = cpu_spin_lock_xsave(&notif_lock);
	// Sending a value again before it is read leaves a single bit, so the receiver sees it once.
	notif_values |= BIT64(value);
	raise_notif_line();
	cpu_spin_unlock_xrestore(&notif_lock, exceptions);
}

TEE_Result notif_get_value(uint32_t *value, bool *value_valid, bool *value_pending)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&notif_lock);
	TEE_Result res = TEE_ERROR_NO_DATA;

	*value = 0;
	*value_valid = false;
	// Lowest value first: with bits 1 and 3 set, this call returns 1 and reports more pending, and
	// the next returns 3 and reports none.
	if (notif_values) {
		*value = __builtin_ctzll(notif_values);
		notif_values &= ~BIT64(*value);
		*value_valid = true;
		res = TEE_SUCCESS;
	}
	*value_pending = notif_values != 0;
	cpu_spin_unlock_xrestore(&notif_lock, exceptions);
	return res;
}

bool notif_async_is_started(void)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&notif_lock);
	bool started = notif_started;

	cpu_spin_unlock_xrestore(&notif_lock, exceptions);
	return started;
}

void notif_send_it(uint32_t it_number)
{
	uint32_t exceptions = 0;

	assert(it_number <= NOTIF_IT_VALUE_MAX);
	exceptions = cpu_spin_lock_xsave(&it_lock);
	// Recorded even when masked. The line stays quiet then, and it_set_mask makes the announcement
	// when the number is unmasked.
	it_pending |= BIT32(it_number);
	if (!(it_masked & BIT32(it_number)))
		notif_send_async(NOTIF_VALUE_DO_IT);
	cpu_spin_unlock_xrestore(&it_lock, exceptions);
}

TEE_Result it_get_value(uint32_t *it_value, bool *it_valid, bool *it_pending_out)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&it_lock);
	// With numbers 1 and 2 pending and 1 masked, this yields 2. Number 1 stays in it_pending but
	// is not reported as pending.
	uint32_t deliverable = it_pending & ~it_masked;
	TEE_Result res = TEE_ERROR_NO_DATA;

	*it_value = NOTIF_IT_VALUE_INVALID;
	*it_valid = false;
	if (deliverable) {
		*it_value = __builtin_ctz(deliverable);
		it_pending &= ~BIT32(*it_value);
		*it_valid = true;
		res = TEE_SUCCESS;
	}
	*it_pending_out = (it_pending & ~it_masked) != 0;
	cpu_spin_unlock_xrestore(&it_lock, exceptions);
	return res;
}

void it_set_mask(uint32_t it_number, bool masked)
{
	uint32_t exceptions = 0;

	if (it_number > NOTIF_IT_VALUE_MAX)
		return;
	exceptions = cpu_spin_lock_xsave(&it_lock);
	if (masked) {
		it_masked |= BIT32(it_number);
	} else {
		it_masked &= ~BIT32(it_number);
		if (it_pending & BIT32(it_number))
			notif_send_async(NOTIF_VALUE_DO_IT);
	}
	cpu_spin_unlock_xrestore(&it_lock, exceptions);
}

void notif_register_driver(struct notif_driver *ndrv)
{
	uint32_t exceptions = 0;
	bool first = false;

	assert(interrupt_can_raise_pi(interrupt_get_main_chip()));
	exceptions = cpu_spin_lock_xsave(&notif_lock);
	first = !notif_it_masked_once;

	// Pushed at the head, so the event walks call the newest driver first.
	ndrv->link = notif_driver_head;
	notif_driver_head = ndrv;
	notif_it_masked_once = true;
	cpu_spin_unlock_xrestore(&notif_lock, exceptions);

	// A normal world that knows nothing of interrupt notifications is left
	// undisturbed until it unmasks the ones it handles. Only the first
	// registration does this: a later one must not undo its unmasks.
	if (first) {
		exceptions = cpu_spin_lock_xsave(&it_lock);
		it_masked = UINT32_MAX;
		cpu_spin_unlock_xrestore(&it_lock, exceptions);
	}
}

void notif_unregister_driver(struct notif_driver *ndrv)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&notif_lock);

	for (struct notif_driver **p = &notif_driver_head; *p; p = &(*p)->link) {
		if (*p == ndrv) {
			*p = ndrv->link;
			break;
		}
	}
	cpu_spin_unlock_xrestore(&notif_lock, exceptions);
}

void notif_deliver_atomic_event(enum notif_event ev)
{
	uint32_t exceptions = 0;
	bool do_bottom_half = false;

	assert(ev == NOTIF_EVENT_STARTED);
	exceptions = cpu_spin_lock_xsave(&notif_lock);
	// A repeated start is ignored until a stop clears the flag. The atomic callbacks run under
	// notif_lock, so they must not sleep or call anything here that takes it.
	if (!notif_started) {
		notif_started = true;
		for (struct notif_driver *d = notif_driver_head; d; d = d->link)
			if (d->atomic_cb && d->atomic_cb(d, ev))
				do_bottom_half = true;
		if (do_bottom_half) {
			// Set by hand, since notif_send_async would try to take notif_lock again.
			notif_values |= BIT64(NOTIF_VALUE_DO_BOTTOM_HALF);
			raise_notif_line();
		}
	}
	cpu_spin_unlock_xrestore(&notif_lock, exceptions);
}

void notif_deliver_event(enum notif_event ev)
{
	uint32_t exceptions = 0;

	assert(ev == NOTIF_EVENT_DO_BOTTOM_HALF || ev == NOTIF_EVENT_STOPPED);
	// Keeps two event walks from interleaving, as the spinlock is released during each one.
	mutex_lock(&notif_mutex);
	exceptions = cpu_spin_lock_xsave(&notif_lock);
	if (notif_started) {
		if (ev == NOTIF_EVENT_STOPPED)
			notif_started = false;
		for (struct notif_driver *d = notif_driver_head; d; d = d->link) {
			// Yielding callbacks may sleep or send values, neither of which is possible with
			// notif_lock held.
			cpu_spin_unlock_xrestore(&notif_lock, exceptions);
			if (d->yielding_cb)
				d->yielding_cb(d, ev);
			exceptions = cpu_spin_lock_xsave(&notif_lock);
			// A start arrived while the lock was dropped, so the remaining drivers must not be
			// told of a stop that is already out of date.
			if (ev == NOTIF_EVENT_STOPPED && notif_started)
				break;
		}
	}
	cpu_spin_unlock_xrestore(&notif_lock, exceptions);
	mutex_unlock(&notif_mutex);
}

static TEE_Result notif_rpc(uint32_t func, uint32_t value)
{
	struct thread_param param = THREAD_PARAM_VALUE(IN, func, value, 0);

	return thread_rpc_cmd(MIREL_RPC_CMD_NOTIFICATION, 1, &param);
}

TEE_Result notif_wait(uint32_t value)
{
	return notif_rpc(MIREL_RPC_NOTIFICATION_WAIT, value);
}

TEE_Result notif_send_sync(uint32_t value)
{
	return notif_rpc(MIREL_RPC_NOTIFICATION_SEND, value);
}
