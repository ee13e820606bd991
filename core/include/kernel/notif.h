// Notifications to the normal world: asynchronous values raised on its
// notification interrupt, interrupt notifications with their masks, and the
// synchronous sleep and wake-up of threads.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <conf.h>
#include <tee_api_types.h>

#define NOTIF_VALUE_DO_BOTTOM_HALF 0
#define NOTIF_VALUE_DO_IT 1
#define NOTIF_ASYNC_VALUE_MAX 63
#define NOTIF_SYNC_VALUE_BASE 64
#define NOTIF_VALUE_MAX (NOTIF_SYNC_VALUE_BASE + CFG_NUM_THREADS)
#define NOTIF_IT_VALUE_MAX 31
#define NOTIF_IT_VALUE_INVALID 32

// The normal world's notification interrupt (a per-core peripheral line).
#define CFG_CORE_ASYNC_NOTIF_GIC_INTID 31

enum notif_event {
	NOTIF_EVENT_STARTED = 0,
	NOTIF_EVENT_DO_BOTTOM_HALF = 1,
	NOTIF_EVENT_STOPPED = 2,
};

struct notif_driver {
	// Called with every exception masked; true asks for a bottom half.
	bool (*atomic_cb)(struct notif_driver *ndrv, enum notif_event ev);
	// Called on a thread.
	void (*yielding_cb)(struct notif_driver *ndrv, enum notif_event ev);
	struct notif_driver *link;
};

extern "C" {
TEE_Result notif_alloc_async_value(uint32_t *value);
void notif_send_async(uint32_t value);
// The lowest pending asynchronous value, cleared; TEE_ERROR_NO_DATA when
// none is pending.
TEE_Result notif_get_value(uint32_t *value, bool *value_valid, bool *value_pending);
bool notif_async_is_started(void);

void notif_send_it(uint32_t it_number);
TEE_Result it_get_value(uint32_t *it_value, bool *it_valid, bool *it_pending);
void it_set_mask(uint32_t it_number, bool masked);

void notif_register_driver(struct notif_driver *ndrv);
void notif_unregister_driver(struct notif_driver *ndrv);
void notif_deliver_atomic_event(enum notif_event ev);
void notif_deliver_event(enum notif_event ev);

// Synchronous notifications by RPC: sleep until a send of the same value.
TEE_Result notif_wait(uint32_t value);
TEE_Result notif_send_sync(uint32_t value);
}
