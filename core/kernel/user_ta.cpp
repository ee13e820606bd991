// User TAs: their contexts, loading by the user-mode loader, and the entries
// for open, invoke and close with the parameter block on the TA's stack.
#include <assert.h>
#include <initcall.h>
#include <kernel/abort.h>
#include <kernel/ldelf_loader.h>
#include <kernel/panic.h>
#include <kernel/scall.h>
#include <kernel/thread.h>
#include <kernel/user_access.h>
#include <kernel/user_mode_ctx.h>
#include <kernel/user_ta.h>
#include <mm/vm.h>
#include <stdlib.h>
#include <string.h>
#include <trace.h>
#include <util.h>
#include <utee_types.h>

// The block sits below the stack top at the stack's 32-byte alignment.
#define UTEE_PARAMS_STACK_SIZE ROUNDUP(sizeof(struct utee_params), 32)

// Declared ahead because the table needs these names, while their bodies use to_user_ta_ctx, which
// compares against the table.
static TEE_Result user_ta_enter_open_session(struct ts_session *s);
static TEE_Result user_ta_enter_invoke_cmd(struct ts_session *s, uint32_t cmd);
static void user_ta_enter_close_session(struct ts_session *s);
static void user_ta_dump_state(struct ts_ctx *ctx);
static void user_ta_release_state(struct ts_ctx *ctx);
static void user_ta_ctx_destroy(struct ts_ctx *ctx);
static uint32_t user_ta_get_instance_id(struct ts_ctx *ctx);

// The address of this table is what marks a context as a user TA; is_user_ta_ctx and both
// registrations below rely on it.
static const struct ts_ops user_ta_ops = {
	.enter_open_session = user_ta_enter_open_session,
	.enter_invoke_cmd = user_ta_enter_invoke_cmd,
	.enter_close_session = user_ta_enter_close_session,
	.dump_state = user_ta_dump_state,
	.dump_ftrace = NULL,
	.release_state = user_ta_release_state,
	.destroy = user_ta_ctx_destroy,
	.get_instance_id = user_ta_get_instance_id,
	.handle_scall = scall_handle_user_ta,
};

bool is_user_ta_ctx(struct ts_ctx *ctx)
{
	return ctx && ctx->ops == &user_ta_ops;
}

struct user_ta_ctx *to_user_ta_ctx(struct ts_ctx *ctx)
{
	if (!is_user_ta_ctx(ctx))
		panic("not a user TA context");
	return container_of(ctx, struct user_ta_ctx, ta_ctx.ts_ctx);
}

static struct user_mode_ctx *user_ta_uctx(struct ts_ctx *ctx)
{
	return &to_user_ta_ctx(ctx)->uctx;
}

// Lets is_user_mode_ctx and get_current_uctx recognise user TAs; without it, no access to user
// memory would find the TA's context.
DECLARE_USER_MODE_CTX_KIND(user_ta_ops, user_ta_uctx);

static bool param_is_value(uint32_t type)
{
	return type == TEE_PARAM_TYPE_VALUE_INPUT || type == TEE_PARAM_TYPE_VALUE_OUTPUT ||
	       type == TEE_PARAM_TYPE_VALUE_INOUT;
}

static bool param_is_memref(uint32_t type)
{
	return type == TEE_PARAM_TYPE_MEMREF_INPUT || type == TEE_PARAM_TYPE_MEMREF_OUTPUT ||
	       type == TEE_PARAM_TYPE_MEMREF_INOUT;
}

static void params_to_user(struct utee_params *up, const struct tee_ta_param *p,
			   void *const va[TEE_NUM_PARAMS])
{
	*up = { };
	// Parameter n occupies vals[2n] and vals[2n + 1], so parameter 2 uses slots 4 and 5.
	// Output-only values keep the zeros set above instead of leftovers from the bounce buffer.
	up->types = p->types;
	for (size_t n = 0; n < TEE_NUM_PARAMS; n++) {
		uint32_t type = TEE_PARAM_TYPE_GET(p->types, n);

		if (type == TEE_PARAM_TYPE_VALUE_INPUT || type == TEE_PARAM_TYPE_VALUE_INOUT) {
			up->vals[2 * n] = p->u[n].val.a;
			up->vals[2 * n + 1] = p->u[n].val.b;
		} else if (param_is_memref(type)) {
			// The address is the one vm_map_param gave the buffer in the TA's space, not the one
			// held in the session's parameter.
			up->vals[2 * n] = (uintptr_t)va[n];
			up->vals[2 * n + 1] = p->u[n].mem.size;
		}
	}
}

// Outputs by the session's own types: the TA may have rewritten those in
// its block. Values are 32 bits wide for the client.
static void params_from_user(struct tee_ta_param *p, const struct utee_params *up)
{
	for (size_t n = 0; n < TEE_NUM_PARAMS; n++) {
		uint32_t type = TEE_PARAM_TYPE_GET(p->types, n);

		if (type == TEE_PARAM_TYPE_MEMREF_OUTPUT || type == TEE_PARAM_TYPE_MEMREF_INOUT) {
			// Taken as the TA wrote it, without a cap: a TA may report a size larger than the
			// buffer to tell the client how much it needs.
			p->u[n].mem.size = up->vals[2 * n + 1];
		} else if (param_is_value(type) && type != TEE_PARAM_TYPE_VALUE_INPUT) {
			// A slot holding 0x100000005 reaches the client as 5.
			p->u[n].val.a = (uint32_t)up->vals[2 * n];
			p->u[n].val.b = (uint32_t)up->vals[2 * n + 1];
		}
	}
}

// The block on the TA's stack, built in the bounce buffer; without
// parameters all zeros.
static TEE_Result write_params(uaddr_t usr_params, const struct tee_ta_param *p,
			       void *const va[TEE_NUM_PARAMS])
{
	struct utee_params *up = NULL;
	TEE_Result res = TEE_SUCCESS;

	if (!p)
		return clear_user((void *)usr_params, sizeof(*up));
	up = (struct utee_params *)bb_alloc(sizeof(*up));
	if (!up)
		return TEE_ERROR_OUT_OF_MEMORY;
	params_to_user(up, p, va);
	res = copy_to_user((void *)usr_params, up, sizeof(*up));
	// Given back before the TA runs, so its system calls find the bounce buffer space free again.
	bb_free(up, sizeof(*up));
	return res;
}

// A block that cannot be read back leaves the outputs as they were.
static void read_params(struct tee_ta_param *p, uaddr_t usr_params)
{
	struct utee_params *up = NULL;

	if (bb_memdup_user((const void *)usr_params, sizeof(*up), (void **)&up))
		return;
	params_from_user(p, up);
	bb_free(up, sizeof(*up));
}

// The common path of open, invoke and close: map the buffers, make the session current, write the
// block, run the TA, read the outputs, then undo the steps in reverse. The session's param is NULL
// for a close, and the buffer and output steps are then skipped.
static TEE_Result user_ta_enter(struct ts_session *session, uint32_t func, uint32_t cmd)
{
	struct tee_ta_session *ta_sess = to_ta_session(session);
	struct user_ta_ctx *utc = to_user_ta_ctx(session->ctx);
	struct thread_specific_data *tsd = thread_get_tsd();
	struct tee_ta_param *param = ta_sess->param;
	void *param_va[TEE_NUM_PARAMS] = { };
	uaddr_t usr_params = 0;
	TEE_Result res = TEE_SUCCESS;

	ta_sess->err_origin = TEE_ORIGIN_TEE;
	// A TA that calls another TA nests on the same thread, and this counter bounds the depth. With
	// a limit of 4, a fifth nested entry is refused before the increment, so its exit must skip
	// the decrement.
	if (tsd->syscall_recursion >= CFG_CORE_MAX_SYSCALL_RECURSION) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out_clr_cancel;
	}
	tsd->syscall_recursion++;

	if (param) {
		res = vm_map_param(&utc->uctx, param, param_va);
		// Nothing has been pushed yet, so this exit goes past the pop and only takes the count
		// back.
		if (res)
			goto out_dec;
	}
	// Must come before the block is written: clear_user, copy_to_user and the bounce buffer all
	// work on the current session's context.
	ts_push_current_session(session);

	usr_params = utc->uctx.stack_ptr - UTEE_PARAMS_STACK_SIZE;
	res = write_params(usr_params, param, param_va);
	if (!res) {
		// The block's address is passed twice, as an argument for the entry function and as the
		// initial stack pointer, so the TA's stack grows down below the block. The session travels
		// as a 32-bit reference, not as a kernel pointer.
		res = thread_enter_user_mode(func, kaddr_to_uref(session), usr_params, cmd,
					     usr_params, utc->uctx.entry_func, utc->uctx.is_32bit,
					     &utc->ta_ctx.panicked, &utc->ta_ctx.panic_code);
		thread_user_clear_vfp(&utc->uctx.vfp);
		if (utc->ta_ctx.panicked) {
			// Runs while the session is still on the stack, since the report is about the current
			// one. The error origin stays TEE_ORIGIN_TEE, as the answer is not the TA's own.
			abort_print_current_ts();
			res = TEE_ERROR_TARGET_DEAD;
		} else {
			ta_sess->err_origin = TEE_ORIGIN_TRUSTED_APP;
		}
		// Only a block the TA was given has outputs to read.
		if (param)
			read_params(param, usr_params);
	}
	// Undoes vm_map_param on every path that got this far, including a failed write of the block.
	if (param)
		vm_clean_param(&utc->uctx);

	// Sessions pushed by nested calls must be gone by now; another one on top would mean that the
	// thread's address space no longer matches its callers.
	if (ts_pop_current_session() != session)
		panic("session stack");
out_dec:
	if (!tsd->syscall_recursion)
		panic("syscall recursion");
	tsd->syscall_recursion--;
out_clr_cancel:
	// The cancel request was for this call only.
	__atomic_store_n(&ta_sess->cancel, false, __ATOMIC_RELAXED);
	return res;
}

static TEE_Result user_ta_enter_open_session(struct ts_session *s)
{
	return user_ta_enter(s, UTEE_ENTRY_FUNC_OPEN_SESSION, 0);
}

static TEE_Result user_ta_enter_invoke_cmd(struct ts_session *s, uint32_t cmd)
{
	return user_ta_enter(s, UTEE_ENTRY_FUNC_INVOKE_COMMAND, cmd);
}

static void user_ta_enter_close_session(struct ts_session *s)
{
	// A TA that failed to load never ran: it has nothing to close.
	if (!to_user_ta_ctx(s->ctx)->ta_ctx.is_initializing)
		user_ta_enter(s, UTEE_ENTRY_FUNC_CLOSE_SESSION, 0);
}

static void user_ta_dump_state(struct ts_ctx *ctx)
{
	struct user_ta_ctx *utc = to_user_ta_ctx(ctx);

	if (utc->uctx.dump_entry_func) {
		TEE_Result res = ldelf_dump_state(&utc->uctx);

		// A dead loader counts as done here; other errors fall through to the plain list of
		// mappings, as does a context with no dump entry.
		if (!res || res == TEE_ERROR_TARGET_DEAD)
			return;
	}
	user_mode_ctx_print_mappings(&utc->uctx);
}

// Closes the sessions the TA opened, first to last, and frees its space.
static void user_ta_release_state(struct ts_ctx *ctx)
{
	struct user_ta_ctx *utc = to_user_ta_ctx(ctx);
	struct tee_ta_session *s = NULL;

	while ((s = utc->open_sessions.first)) {
		// Each round takes the head, because a successful close unlinks it. The exclusive
		// reference obtained here is used up by the close, and stopping at the first failure
		// avoids retrying the same session for ever.
		s = tee_ta_get_session(tee_ta_session_id(s), true, &utc->open_sessions);
		if (!s || tee_ta_close_session(s, &utc->open_sessions, KERN_IDENTITY))
			break;
	}
	vm_info_final(&utc->uctx);
}

static void user_ta_ctx_destroy(struct ts_ctx *ctx)
{
	// After a panic release_ta_ctx has already run the release once, so it must tolerate a second
	// run. The busy condition variable is not touched here: callers destroy it first.
	user_ta_release_state(ctx);
	free(to_user_ta_ctx(ctx));
}

static uint32_t user_ta_get_instance_id(struct ts_ctx *ctx)
{
	return to_user_ta_ctx(ctx)->uctx.vm_info.asid;
}

// First half of loading, run with the mutex held: it builds an empty context and lists it, so that
// a second open of the same UUID waits for this one instead of loading again.
TEE_Result tee_ta_init_user_ta_session(const TEE_UUID *uuid, struct tee_ta_session *s)
{
	struct user_ta_ctx *utc = NULL;
	TEE_Result res = TEE_SUCCESS;

	assert(tee_ta_mutex.state == -1);
	utc = (struct user_ta_ctx *)calloc(1, sizeof(*utc));
	if (!utc)
		return TEE_ERROR_OUT_OF_MEMORY;
	TAILQ_INIT(&utc->cryp_states);
	TAILQ_INIT(&utc->objects);
	TAILQ_INIT(&utc->storage_enums);
	condvar_init(&utc->ta_ctx.busy_cv);
	// The reference belongs to the session s; put_ctx_ref drops it when that session ends.
	utc->ta_ctx.ref_count = 1;
	utc->ta_ctx.ts_ctx.ops = &user_ta_ops;
	utc->ta_ctx.ts_ctx.uuid = *uuid;
	res = vm_info_init(&utc->uctx, &utc->ta_ctx.ts_ctx);
	if (res) {
		// The context is neither listed nor attached to the session yet, so no other thread can
		// know of it and it is freed directly.
		condvar_destroy(&utc->ta_ctx.busy_cv);
		free(utc);
		return res;
	}
	// Flags stay 0 until the loader reports them.
	utc->ta_ctx.is_initializing = true;
	s->ts_sess.ctx = &utc->ta_ctx.ts_ctx;
	s->ts_sess.handle_scall = user_ta_ops.handle_scall;
	TAILQ_INSERT_TAIL(&tee_ctxes, &utc->ta_ctx, link);
	return TEE_SUCCESS;
}

// Second half of loading, called without the mutex so that other sessions can go on while the
// loader runs. The context is already listed, but is_initializing keeps other opens of it waiting.
TEE_Result tee_ta_complete_user_ta_session(struct tee_ta_session *s)
{
	struct user_ta_ctx *utc = to_user_ta_ctx(s->ts_sess.ctx);
	TEE_Result res = TEE_SUCCESS;

	// The loader works in the new context's address space, which becomes active by making the
	// session current.
	ts_push_current_session(&s->ts_sess);
	res = ldelf_load_ldelf(&utc->uctx);
	if (!res)
		res = ldelf_init_with_ldelf(&s->ts_sess, &utc->uctx);
	ts_pop_current_session();

	mutex_lock(&tee_ta_mutex);
	if (res) {
		// The context is about to be freed, so the session lets go of it and it leaves the list
		// under one hold of the mutex; later lookups cannot reach it.
		s->ts_sess.ctx = NULL;
		TAILQ_REMOVE(&tee_ctxes, &utc->ta_ctx, link);
	} else {
		utc->ta_ctx.is_initializing = false;
	}
	// Waiting opens look again: they find it ready, or gone.
	condvar_broadcast(&tee_ta_init_cv);
	mutex_unlock(&tee_ta_mutex);

	// Done after unlocking, because closing sessions left on the context takes the mutex itself.
	if (res) {
		condvar_destroy(&utc->ta_ctx.busy_cv);
		user_ta_ctx_destroy(&utc->ta_ctx.ts_ctx);
	}
	return res;
}

// attach_ctx tries this kind after the pseudo-TAs. The init step does not judge the UUID, so an
// unknown one is not noticed before the completing step tries to load it.
DECLARE_TEE_TA_KIND(TEE_TA_KIND_ORDER_USER_TA) = {
	.ops = &user_ta_ops,
	.init_session = tee_ta_init_user_ta_session,
	.complete_session = tee_ta_complete_user_ta_session,
};

static TEE_Result check_ta_store(void)
{
	return TEE_SUCCESS;
}
initcall(check_ta_store);
