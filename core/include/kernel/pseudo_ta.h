// Pseudo-TAs: services built into the kernel, reached by UUID like a TA and
// run on the caller's thread in the caller's address space.
#pragma once
#include <kernel/tee_ta_manager.h>
#include <scattered_array.h>
#include <stdbool.h>
#include <tee_api_types.h>

#define PTA_MANDATORY_FLAGS \
	(TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION | TA_FLAG_INSTANCE_KEEP_ALIVE)
#define PTA_ALLOWED_FLAGS \
	(PTA_MANDATORY_FLAGS | TA_FLAG_SECURE_DATA_PATH | TA_FLAG_CONCURRENT | TA_FLAG_DEVICE_ENUM)
#define PTA_DEFAULT_FLAGS PTA_MANDATORY_FLAGS

// One registered service. Every entry but invoke may be null; sess_ctx
// points at the session's user_ctx for the service to fill.
struct pseudo_ta_head {
	TEE_UUID uuid;
	const char *name;
	uint32_t flags;
	TEE_Result (*create_entry_point)(void);
	void (*destroy_entry_point)(void);
	TEE_Result (*open_session_entry_point)(uint32_t param_types,
					       TEE_Param params[TEE_NUM_PARAMS], void **sess_ctx);
	void (*close_session_entry_point)(void *sess_ctx);
	TEE_Result (*invoke_command_entry_point)(void *sess_ctx, uint32_t cmd_id,
						 uint32_t param_types,
						 TEE_Param params[TEE_NUM_PARAMS]);
	bool (*ask_for_enumeration)(void);
};

// Link order of the services, by the key given to pseudo_ta_register.
#define PTA_ORDER_calib 100
#define PTA_ORDER_device 200
#define PTA_ORDER_secstor_ta_mgmt 300
#define PTA_ORDER_stats 400
#define PTA_ORDER_system 500
#define PTA_ORDER_scmi 600
#define PTA_ORDER_rng 700
#define PTA_ORDER_rtc 800
#define PTA_ORDER_tui 900
#define PTA_ORDER_invoke_tests 1000
#define PTA_ORDER_bsec 1100
#define PTA_ORDER_remoteproc 1200
#define PTA_ORDER_socket 1300

#define __pseudo_ta_register(order, ...) \
	SCATTERED_ARRAY_DEFINE_PG_ITEM_ORDERED(pseudo_tas, order, struct pseudo_ta_head) = \
		{ __VA_ARGS__ }
#define __pseudo_ta_register1(order, ...) __pseudo_ta_register(order, __VA_ARGS__)
#define pseudo_ta_register(key, ...) __pseudo_ta_register1(PTA_ORDER_##key, __VA_ARGS__)

struct pseudo_ta_ctx {
	const struct pseudo_ta_head *pseudo_ta;
	struct tee_ta_ctx ctx;
};

extern "C" {
// Init call: panics with "PTA" on a malformed registration.
TEE_Result verify_pseudo_tas_conformance(void);
// The check over [begin, end).
void pseudo_ta_check_conformance(const struct pseudo_ta_head *begin,
				 const struct pseudo_ta_head *end);

// With tee_ta_mutex held: attaches the context of the pseudo-TA of uuid
// to s, created on the first open. TEE_ERROR_ITEM_NOT_FOUND for none.
TEE_Result tee_ta_init_pseudo_ta_session(const TEE_UUID *uuid, struct tee_ta_session *s);

bool is_pseudo_ta_ctx(struct ts_ctx *ctx);
struct pseudo_ta_ctx *to_pseudo_ta_ctx(struct ts_ctx *ctx);
}
