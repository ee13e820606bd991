// The session manager: every trusted-service context and session, and the
// open, invoke, cancel and close that the dispatcher and TAs ask for.
#pragma once
#include <kernel/mutex.h>
#include <kernel/ts_manager.h>
#include <scattered_array.h>
#include <stdbool.h>
#include <stdint.h>
#include <sys/queue.h>
#include <tee_api_defines.h>
#include <tee_api_types.h>
#include <user_ta_header.h>

struct mobj;
struct tee_ta_session;

// The sessions one owner has open (the normal world's, or a TA's own), in
// the order they were opened.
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

// The part of every TA context (user TA or pseudo-TA) that the session
// manager keeps; embedded in the kind's own context record.
struct tee_ta_ctx {
	uint32_t flags;			// TA_FLAG_
	TAILQ_ENTRY(tee_ta_ctx) link;	// in tee_ctxes
	struct ts_ctx ts_ctx;
	uint32_t panicked;		// set once the TA panicked or aborted
	uint32_t panic_code;
	uint32_t ref_count;		// sessions attached
	bool busy;
	bool is_initializing;
	bool is_releasing;
	struct condvar busy_cv;
};

struct tee_ta_session {
	struct tee_ta_session *link;	// next in the owner's list
	struct ts_session ts_sess;
	uint32_t id;			// unique in the owner's list, never 0
	TEE_Identity clnt_id;
	struct tee_ta_param *param;	// of the call in progress
	uint32_t err_origin;		// origin of the last entry's result
	bool cancel;
	bool cancel_mask;
	TEE_Time cancel_time;		// seconds UINT32_MAX: no deadline
	uint32_t ref_count;		// 1 for the list, one more per holder
	struct condvar refc_cv;
	struct condvar lock_cv;
	int16_t lock_thread;		// holder of the exclusive hold, or -1
	bool unlink;			// closing has begun
	bool is_open;			// its open has completed: lookups find it
};

TAILQ_HEAD(tee_ta_ctx_head, tee_ta_ctx);

// Every context, in creation order, and the mutex that guards it, every
// session list and the counters and flags of sessions and contexts.
extern struct tee_ta_ctx_head tee_ctxes;
extern struct mutex tee_ta_mutex;

// A kind of trusted service that the open tries, in the array's order, for
// a UUID that names no pseudo-TA: the user TAs, whose loader walks the TA
// stores, go last. init_session runs with tee_ta_mutex held: it attaches a
// new context for uuid to s and links it into tee_ctxes (marked
// initialising when complete_session has work left), or answers
// TEE_ERROR_ITEM_NOT_FOUND to pass the UUID on. complete_session, if set,
// runs without the mutex, clears is_initializing and broadcasts
// tee_ta_init_cv; on failure it has unlinked and destroyed that context.
struct tee_ta_kind {
	const struct ts_ops *ops;
	TEE_Result (*init_session)(const TEE_UUID *uuid, struct tee_ta_session *s);
	TEE_Result (*complete_session)(struct tee_ta_session *s);
};

#define TEE_TA_KIND_ORDER_TEST 10000
#define TEE_TA_KIND_ORDER_USER_TA 90000
#define DECLARE_TEE_TA_KIND(order) \
	SCATTERED_ARRAY_DEFINE_ITEM_ORDERED(tee_ta_kinds, order, struct tee_ta_kind)

// Client identities passed by pointer: a real one, a client in the normal
// world, or the kernel itself.
#define NSAPP_IDENTITY ((TEE_Identity *)nullptr)
#define KERN_IDENTITY ((TEE_Identity *)-1)

extern "C" {
// Opens a session to the service of uuid and appends it to open_sessions.
// *err is the origin of the result; *sess the new session on success,
// with a reference the caller gives back by tee_ta_put_session: from the
// moment it is open another thread may close it by id.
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
// TEE_ERROR_ITEM_NOT_FOUND for no session; TEE_ERROR_BUSY when the
// context is busy on this very thread (a TA-to-TA call back into it).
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

// Whether the command running on s is to stop: never while cancellation
// is masked; then on a cancel request, or once the deadline has passed.
// curr_time may be null: the system time is read.
bool tee_ta_session_is_cancelled(struct tee_ta_session *s, TEE_Time *curr_time);
// The deadline timeout_ms after now; false for none (TEE_TIMEOUT_INFINITE
// or a deadline past the 32-bit seconds).
bool tee_ta_get_deadline(const TEE_Time *now, uint32_t timeout_ms, TEE_Time *deadline);

// Whether ctx is a TA's (a pseudo-TA or a registered kind); the
// conversions to the embedding records (fatal when it is not).
bool is_ta_ctx(struct ts_ctx *ctx);
struct tee_ta_session *to_ta_session(struct ts_session *sess);
struct tee_ta_ctx *ts_to_ta_ctx(struct ts_ctx *ctx);

// Broadcast whenever a context leaves the initialising state.
extern struct condvar tee_ta_init_cv;
}
