// Trusted services (user TAs and pseudo-TAs) as the kernel enters them,
// and each thread's stack of the sessions it is currently serving.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <tee_api_types.h>

struct ts_ctx;
struct ts_session;
struct thread_scall_regs;

// What a kind of service does on each entry; a null slot is an operation
// the kind does not have.
struct ts_ops {
	TEE_Result (*enter_open_session)(struct ts_session *s);
	TEE_Result (*enter_invoke_cmd)(struct ts_session *s, uint32_t cmd);
	void (*enter_close_session)(struct ts_session *s);
	void (*dump_state)(struct ts_ctx *ctx);
	void (*dump_ftrace)(struct ts_ctx *ctx);
	void (*release_state)(struct ts_ctx *ctx);
	void (*destroy)(struct ts_ctx *ctx);
	uint32_t (*get_instance_id)(struct ts_ctx *ctx);
	bool (*handle_scall)(struct thread_scall_regs *regs);
};

// A service instance; its kind is told by ops.
struct ts_ctx {
	TEE_UUID uuid;
	const struct ts_ops *ops;
};

struct ts_session {
	struct {
		struct ts_session *next;	// the session below on the stack
	} link_tsd;
	struct ts_ctx *ctx;		// none until the open attaches one
	void *user_ctx;			// a pseudo-TA's per-session state
	bool (*handle_scall)(struct thread_scall_regs *regs);
};

extern "C" {
// The thread's session stack. After each change the thread's current
// context is recomputed: a pseudo-TA runs in its caller's address space.
void ts_push_current_session(struct ts_session *s);
struct ts_session *ts_pop_current_session(void);
// The top session; panics on an empty stack.
struct ts_session *ts_get_current_session(void);
struct ts_session *ts_get_current_session_may_fail(void);
// The session below the current one (the caller of a TA-to-TA call).
struct ts_session *ts_get_calling_session(void);
}
