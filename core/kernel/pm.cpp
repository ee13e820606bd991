// The registry of power-management callbacks and its suspend and resume walk.
#include <kernel/panic.h>
#include <kernel/pm.h>
#include <kernel/spinlock.h>
#include <malloc.h>
#include <string.h>
#include <trace.h>

// Holds a growing array of callback entries and walks it when the system suspends or resumes.
// Registration copies the caller's handle into the array, and a flag in each copy records whether
// that entry is currently suspended. The walk uses this flag to skip entries already in the wanted
// state.
static struct pm_callback_handle *pm_cb_ref;
static size_t pm_cb_count;
static unsigned int pm_list_lock = SPINLOCK_UNLOCK;

void register_pm_cb(struct pm_callback_handle *pm_hdl)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&pm_list_lock);
	size_t count = pm_cb_count;
	struct pm_callback_handle *ref = (struct pm_callback_handle *)realloc(
		pm_cb_ref, sizeof(*ref) * (count + 1));

	if (!ref)
		panic();
	ref[count] = *pm_hdl;
	// The copy starts as resumed, whatever flags the caller passed.
	ref[count].flags = 0;
	if (!ref[count].name)
		ref[count].name = "no-name";
	pm_cb_ref = ref;
	pm_cb_count = count + 1;
	cpu_spin_unlock_xrestore(&pm_list_lock, exceptions);
}

void unregister_pm_cb(struct pm_callback_handle *pm_hdl)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&pm_list_lock);

	for (size_t n = 0; n < pm_cb_count; n++) {
		struct pm_callback_handle *e = pm_cb_ref + n;

		// The array holds copies, so an entry is found by its fields and not by address. Only the
		// first match goes.
		if (e->callback == pm_hdl->callback && e->handle == pm_hdl->handle &&
		    e->order == pm_hdl->order) {
			memmove(e, e + 1, (pm_cb_count - n - 1) * sizeof(*e));
			pm_cb_count--;
			break;
		}
	}
	cpu_spin_unlock_xrestore(&pm_list_lock, exceptions);
}

static TEE_Result call_callbacks(enum pm_op op, uint32_t pm_hint, enum pm_callback_order order)
{
	bool suspend = op == PM_OP_SUSPEND;

	for (size_t k = 0; k < pm_cb_count; k++) {
		// Suspend undoes what resume did: newest entries first.
		struct pm_callback_handle *e = pm_cb_ref + (suspend ? pm_cb_count - 1 - k : k);
		bool suspended = e->flags & PM_FLAG_SUSPENDED;
		TEE_Result res = TEE_SUCCESS;

		// Entries already in the target state are skipped. If C suspends and B then fails, a
		// following resume calls C alone.
		if (e->order != order || suspended == suspend)
			continue;
		res = e->callback(op, pm_hint, e);
		if (res) {
			EMSG("%s %s (%p) failed: %#" PRIx32, suspend ? "Suspend" : "Resume",
			     e->name, (void *)e->callback, res);
			return res;
		}
		if (suspend)
			e->flags |= PM_FLAG_SUSPENDED;
		else
			e->flags &= ~PM_FLAG_SUSPENDED;
	}
	return TEE_SUCCESS;
}

TEE_Result pm_change_state(enum pm_op op, uint32_t pm_hint)
{
	TEE_Result res = TEE_SUCCESS;

	switch (op) {
	case PM_OP_SUSPEND:
		// Drivers go down before the core services and come back after them. A failure in the
		// first group leaves the second untouched.
		res = call_callbacks(op, pm_hint, PM_CB_ORDER_DRIVER);
		if (!res)
			res = call_callbacks(op, pm_hint, PM_CB_ORDER_CORE_SERVICE);
		return res;
	case PM_OP_RESUME:
		res = call_callbacks(op, pm_hint, PM_CB_ORDER_CORE_SERVICE);
		if (!res)
			res = call_callbacks(op, pm_hint, PM_CB_ORDER_DRIVER);
		return res;
	default:
		panic();
	}
}
