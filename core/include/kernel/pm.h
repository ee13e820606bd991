// Power-management callbacks of drivers and core services, run in a fixed
// order on suspend and resume by the platform's power entries.
#pragma once
#include <stdint.h>
#include <tee_api_types.h>

// What the coming low-power state may lose (bits 3..0) and the platform
// state (bits 31..16); the platform chooses the values.
#define PM_HINT_CLOCK_STATE (1U << 0)
#define PM_HINT_POWER_STATE (1U << 1)
#define PM_HINT_IO_STATE (1U << 2)
#define PM_HINT_CONTEXT_STATE (1U << 3)
#define PM_HINT_PLATFORM_STATE_MASK 0xffff0000U
#define PM_HINT_PLATFORM_STATE_SHIFT 16

#define PM_FLAG_SUSPENDED (1U << 0)

enum pm_op {
	PM_OP_SUSPEND = 0,
	PM_OP_RESUME = 1,
};

// Drivers are suspended before the core services they rely on and resumed
// after them.
enum pm_callback_order {
	PM_CB_ORDER_DRIVER = 0,
	PM_CB_ORDER_CORE_SERVICE = 1,
	PM_CB_ORDER_MAX = 2,
};

struct pm_callback_handle;
typedef TEE_Result (*pm_callback)(enum pm_op op, uint32_t pm_hint,
				  const struct pm_callback_handle *pm_handle);

struct pm_callback_handle {
	pm_callback callback;
	void *handle;
	uint8_t order;
	uint8_t flags;
	const char *name;
};

#define PM_CALLBACK_HANDLE_INITIALIZER(_callback, _handle, _order, _name) \
	{ .callback = (_callback), .handle = (_handle), .order = (uint8_t)(_order), \
	  .flags = 0, .name = (_name) }

extern "C" {
// Copies the handle into the registry (a null name reads "no-name"); the
// name is kept by reference. Panics when the registry cannot grow.
void register_pm_cb(struct pm_callback_handle *pm_hdl);
// Removes the first entry with the same callback, handle and order.
void unregister_pm_cb(struct pm_callback_handle *pm_hdl);
// Suspend: drivers newest first, then core services; resume the reverse.
// Stops at the first failure and answers it; only entries that suspended
// are resumed. Called with every exception masked.
TEE_Result pm_change_state(enum pm_op op, uint32_t pm_hint);
}

static inline void *pm_callback_get_handle(const struct pm_callback_handle *pm_hdl)
{
	return pm_hdl->handle;
}
