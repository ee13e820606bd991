// The session manager's interface: the trusted-service sessions that the
// dispatcher and TAs open, invoke, cancel and close.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <tee_api_defines.h>
#include <tee_api_types.h>

struct mobj;
struct tee_ta_session;

// The sessions one owner has open (the normal world's, or a TA's own).
struct tee_ta_session_head {
	struct tee_ta_session *first;
};

// Parameters of one open or invoke as the service sees them: types holds
// four TEE_PARAM_TYPE_ values, parameter n in bits 4n to 4n+3.
struct tee_ta_param {
	uint32_t types;
	union {
		struct {
			struct mobj *mobj;
			size_t size;
			size_t offs;
		} mem;
		struct {
			uint32_t a;
			uint32_t b;
		} val;
	} u[TEE_NUM_PARAMS];
};

// Client identities passed by pointer: a real one, a client in the normal
// world, or the kernel itself.
#define NSAPP_IDENTITY ((TEE_Identity *)nullptr)
#define KERN_IDENTITY ((TEE_Identity *)-1)

extern "C" {
// Opens a session to the service of uuid and appends it to open_sessions.
// *err is the origin of the result; *sess the new session on success.
TEE_Result tee_ta_open_session(uint32_t *err, struct tee_ta_session **sess,
			       struct tee_ta_session_head *open_sessions, const TEE_UUID *uuid,
			       const TEE_Identity *clnt_id, uint32_t cancel_req_to,
			       struct tee_ta_param *param);

// Runs command cmd of a session the caller holds exclusively.
TEE_Result tee_ta_invoke_command(uint32_t *err, struct tee_ta_session *sess,
				 const TEE_Identity *clnt_id, uint32_t cancel_req_to, uint32_t cmd,
				 struct tee_ta_param *param);

// Closes csess, which the caller holds exclusively by tee_ta_get_session;
// the close consumes that reference whatever its result. Taking the
// session by id and holding it in one step is what keeps two closes of
// one id from both using it: the second finds it unlinked or gone.
// TEE_ERROR_ITEM_NOT_FOUND for no session.
TEE_Result tee_ta_close_session(struct tee_ta_session *csess,
				struct tee_ta_session_head *open_sessions,
				const TEE_Identity *clnt_id);

// Marks the command running on sess as cancelled; the caller holds a
// reference, not necessarily exclusively.
TEE_Result tee_ta_cancel_command(uint32_t *err, struct tee_ta_session *sess,
				 const TEE_Identity *clnt_id);

// The session of id in open_sessions with a reference (held exclusively
// when asked: waits for another holder), or null; tee_ta_put_session
// gives it back.
struct tee_ta_session *tee_ta_get_session(uint32_t id, bool exclusive,
					  struct tee_ta_session_head *open_sessions);
void tee_ta_put_session(struct tee_ta_session *sess);
// The session of id without a reference, or null.
struct tee_ta_session *tee_ta_find_session(uint32_t id,
					   struct tee_ta_session_head *open_sessions);
// The id the owner's list knows the session by (never 0).
uint32_t tee_ta_session_id(const struct tee_ta_session *sess);
}
