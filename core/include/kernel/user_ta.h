// User TAs: trusted applications that run in secure user mode, each in an
// address space of its own, loaded by the user-mode loader.
#pragma once
#include <kernel/tee_ta_manager.h>
#include <kernel/user_mode_ctx_struct.h>
#include <stdbool.h>
#include <sys/queue.h>
#include <tee_api_types.h>

struct tee_cryp_state;
struct tee_obj;
struct tee_storage_enum;

TAILQ_HEAD(tee_cryp_state_head, tee_cryp_state);
TAILQ_HEAD(tee_obj_head, tee_obj);
TAILQ_HEAD(tee_storage_enum_head, tee_storage_enum);

struct user_ta_ctx {
	struct tee_ta_session_head open_sessions;	// sessions the TA opened
	struct tee_cryp_state_head cryp_states;
	struct tee_obj_head objects;
	struct tee_storage_enum_head storage_enums;
	void *ta_time_offs;		// unused: persistent time is kept per UUID
	struct user_mode_ctx uctx;
	struct tee_ta_ctx ta_ctx;
};

extern "C" {
// Creates and publishes an initialising context for uuid on s; called
// with tee_ta_mutex held.
TEE_Result tee_ta_init_user_ta_session(const TEE_UUID *uuid, struct tee_ta_session *s);
// Loads the TA of the context s was given; called without the mutex. On
// failure the context is gone again.
TEE_Result tee_ta_complete_user_ta_session(struct tee_ta_session *s);

bool is_user_ta_ctx(struct ts_ctx *ctx);
// The user TA context of ctx; anything else is fatal.
struct user_ta_ctx *to_user_ta_ctx(struct ts_ctx *ctx);
}
