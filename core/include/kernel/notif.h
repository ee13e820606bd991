// Asynchronous and interrupt notifications to the normal world.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <conf.h>
#include <tee_api_types.h>

#define NOTIF_VALUE_DO_BOTTOM_HALF 0
#define NOTIF_VALUE_IT_PENDING 1
#define NOTIF_VALUE_MAX (64 + CFG_NUM_THREADS)

enum notif_event {
	NOTIF_EVENT_STARTED = 0,
	NOTIF_EVENT_DO_BOTTOM_HALF = 1,
	NOTIF_EVENT_STOPPED = 2,
};

extern "C" {
void notif_deliver_atomic_event(enum notif_event ev);
// The next pending value; TEE_ERROR_NO_DATA when none is pending.
TEE_Result notif_get_value(uint32_t *value, bool *value_valid, bool *value_pending);
TEE_Result it_get_value(uint32_t *it_value, bool *it_valid, bool *it_pending);
void it_set_mask(uint32_t it_value, bool masked);
}
