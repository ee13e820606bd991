// The pseudo-TA framework: the registration records, their boot-time check,
// contexts for the session manager, and the entries, which hand the
// session's parameters to the service as kernel addresses.
#include <assert.h>
#include <initcall.h>
#include <kernel/panic.h>
#include <kernel/pseudo_ta.h>
#include <kernel/tee_ta_manager.h>
#include <mm/mobj.h>
#include <stdlib.h>
#include <string.h>
#include <trace.h>

// Connects services built into the kernel to the session manager through one table of operations.
// tee_ta_init_pseudo_ta_session finds the service by UUID and attaches a new context to the
// session, after which the manager enters through the table. Open and invoke push the session,
// translate its parameters to kernel addresses, call the service, copy results back and release
// the mappings. The context's reference count decides when the service's create and destroy hooks
// run.
static TEE_Result pseudo_ta_enter_open_session(struct ts_session *s);
static TEE_Result pseudo_ta_enter_invoke_cmd(struct ts_session *s, uint32_t cmd);
static void pseudo_ta_enter_close_session(struct ts_session *s);
static void pseudo_ta_destroy(struct ts_ctx *ctx);

static const struct ts_ops pseudo_ta_ops = {
	.enter_open_session = pseudo_ta_enter_open_session,
	.enter_invoke_cmd = pseudo_ta_enter_invoke_cmd,
	.enter_close_session = pseudo_ta_enter_close_session,
	.destroy = pseudo_ta_destroy,
};

// The address of the operations table identifies the kind of context. A null context gives false.
bool is_pseudo_ta_ctx(struct ts_ctx *ctx)
{
	return ctx && ctx->ops == &pseudo_ta_ops;
}

struct pseudo_ta_ctx *to_pseudo_ta_ctx(struct ts_ctx *ctx)
{
	assert(is_pseudo_ta_ctx(ctx));
	return container_of(ctx, struct pseudo_ta_ctx, ctx.ts_ctx);
}

void pseudo_ta_check_conformance(const struct pseudo_ta_head *begin,
				 const struct pseudo_ta_head *end)
{
	// Lookup stops at the first matching UUID, so a duplicate record could never be reached.
	for (const struct pseudo_ta_head *pta = begin; pta < end; pta++) {
		for (const struct pseudo_ta_head *p = pta + 1; p < end; p++)
			if (!memcmp(&pta->uuid, &p->uuid, sizeof(TEE_UUID)))
				panic("PTA");
		// With the three optional flags masked off, what remains must equal the mandatory set, so
		// an unknown flag panics too. The invoke entry must exist because it is called without a
		// test, while the other entry points are tested before use.
		if (!pta->name ||
		    (pta->flags & ~(TA_FLAG_SECURE_DATA_PATH | TA_FLAG_CONCURRENT |
				    TA_FLAG_DEVICE_ENUM)) != PTA_MANDATORY_FLAGS ||
		    !pta->invoke_command_entry_point)
			panic("PTA");
	}
}

TEE_Result verify_pseudo_tas_conformance(void)
{
	pseudo_ta_check_conformance(SCATTERED_ARRAY_BEGIN(pseudo_tas, struct pseudo_ta_head),
				    SCATTERED_ARRAY_END(pseudo_tas, struct pseudo_ta_head));
	return TEE_SUCCESS;
}
initcall(verify_pseudo_tas_conformance);

// The session's parameters as the service sees them. mapped[n] records a
// mapping taken for parameter n, to be given back by unmap_params.
static TEE_Result copy_in_params(const struct tee_ta_param *param,
				 TEE_Param tee_param[TEE_NUM_PARAMS], bool mapped[TEE_NUM_PARAMS])
{
	memset(tee_param, 0, sizeof(TEE_Param) * TEE_NUM_PARAMS);
	if (!param)
		return TEE_SUCCESS;
	for (size_t n = 0; n < TEE_NUM_PARAMS; n++) {
		struct mobj *mobj = param->u[n].mem.mobj;
		size_t size = param->u[n].mem.size;
		TEE_Result res = TEE_SUCCESS;
		void *va = NULL;

		switch (TEE_PARAM_TYPE_GET(param->types, n)) {
		case TEE_PARAM_TYPE_VALUE_INPUT:
		case TEE_PARAM_TYPE_VALUE_OUTPUT:
		case TEE_PARAM_TYPE_VALUE_INOUT:
			tee_param[n].value.a = param->u[n].val.a;
			tee_param[n].value.b = param->u[n].val.b;
			break;
		case TEE_PARAM_TYPE_MEMREF_INPUT:
		case TEE_PARAM_TYPE_MEMREF_OUTPUT:
		case TEE_PARAM_TYPE_MEMREF_INOUT:
			// An empty buffer needs no memory object: the service sees a null pointer and size 0.
			if (!size)
				break;
			if (!mobj || !mobj->ops)
				return TEE_ERROR_GENERIC;
			if (mobj->ops->inc_map) {
				res = mobj_inc_map(mobj);
				if (res)
					return res;
				// Set before the address lookup, so that a failure there still gives the mapping
				// back.
				mapped[n] = true;
			}
			if (mobj->ops->get_va)
				va = mobj_get_va(mobj, param->u[n].mem.offs, size);
			if (!va)
				return TEE_ERROR_BAD_PARAMETERS;
			tee_param[n].memref.buffer = va;
			tee_param[n].memref.size = size;
			break;
		default:
			break;
		}
	}
	return TEE_SUCCESS;
}

// Copies back sizes and values only. Buffer contents need no copy, as the service wrote through
// the mapped address.
static void update_out_params(const TEE_Param tee_param[TEE_NUM_PARAMS],
			      struct tee_ta_param *param)
{
	if (!param)
		return;
	for (size_t n = 0; n < TEE_NUM_PARAMS; n++) {
		switch (TEE_PARAM_TYPE_GET(param->types, n)) {
		case TEE_PARAM_TYPE_MEMREF_OUTPUT:
		case TEE_PARAM_TYPE_MEMREF_INOUT:
			// A larger size tells the client what the service needs.
			param->u[n].mem.size = tee_param[n].memref.size;
			break;
		case TEE_PARAM_TYPE_VALUE_OUTPUT:
		case TEE_PARAM_TYPE_VALUE_INOUT:
			param->u[n].val.a = tee_param[n].value.a;
			param->u[n].val.b = tee_param[n].value.b;
			break;
		default:
			break;
		}
	}
}

static void unmap_params(const struct tee_ta_param *param, const bool mapped[TEE_NUM_PARAMS])
{
	// With no parameters the flags are all false, so a null param is never dereferenced.
	for (size_t n = 0; n < TEE_NUM_PARAMS; n++) {
		if (mapped[n]) {
			TEE_Result res = mobj_dec_map(param->u[n].mem.mobj);

			assert(!res);
		}
	}
}

static uint32_t param_types(const struct tee_ta_param *param)
{
	return param ? param->types : 0;
}

// Calls fn with the translated parameters and copies the results back; a
// translation failure is the kernel's answer and fn is not called.
template <typename F>
static TEE_Result call_with_params(struct tee_ta_session *sess, F fn)
{
	TEE_Param tee_param[TEE_NUM_PARAMS];
	bool mapped[TEE_NUM_PARAMS] = { };
	TEE_Result res = copy_in_params(sess->param, tee_param, mapped);

	// Parameters before the failing one may already be mapped, and mapped[] tells which to
	// release.
	if (res) {
		unmap_params(sess->param, mapped);
		sess->err_origin = TEE_ORIGIN_TEE;
		return res;
	}
	sess->err_origin = TEE_ORIGIN_TRUSTED_APP;
	res = fn(param_types(sess->param), tee_param);
	// Runs even when fn failed. A service given an output of size 0 can set the size to 32 and
	// return an error, and the caller then learns that 32 bytes are needed.
	update_out_params(tee_param, sess->param);
	unmap_params(sess->param, mapped);
	return res;
}

// The count includes the session being opened or closed, so 1 means the first on open and the last
// on close. The caller must therefore not drop its reference before the close entry has run.
static bool is_only_session(struct pseudo_ta_ctx *stc)
{
	return __atomic_load_n(&stc->ctx.ref_count, __ATOMIC_RELAXED) == 1;
}

// Every exit pops the session it pushed, failures included: a session
// left on the stack would outlive the call on this thread.
static TEE_Result pseudo_ta_enter_open_session(struct ts_session *s)
{
	struct tee_ta_session *sess = to_ta_session(s);
	struct pseudo_ta_ctx *stc = to_pseudo_ta_ctx(s->ctx);
	const struct pseudo_ta_head *pta = stc->pseudo_ta;
	TEE_Result res = TEE_SUCCESS;

	ts_push_current_session(s);
	sess->err_origin = TEE_ORIGIN_TRUSTED_APP;
	if (is_only_session(stc) && pta->create_entry_point)
		res = pta->create_entry_point();
	// A failed create hook skips the open entry, and its error becomes the result.
	if (!res && pta->open_session_entry_point)
		res = call_with_params(sess, [&](uint32_t types, TEE_Param *p) {
			// The service may store its own pointer in user_ctx, which later invoke and close
			// calls hand back to it.
			return pta->open_session_entry_point(types, p, &s->user_ctx);
		});
	ts_pop_current_session();
	return res;
}

static TEE_Result pseudo_ta_enter_invoke_cmd(struct ts_session *s, uint32_t cmd)
{
	struct tee_ta_session *sess = to_ta_session(s);
	const struct pseudo_ta_head *pta = to_pseudo_ta_ctx(s->ctx)->pseudo_ta;
	TEE_Result res = TEE_SUCCESS;

	ts_push_current_session(s);
	res = call_with_params(sess, [&](uint32_t types, TEE_Param *p) {
		return pta->invoke_command_entry_point(s->user_ctx, cmd, types, p);
	});
	ts_pop_current_session();
	return res;
}

static void pseudo_ta_enter_close_session(struct ts_session *s)
{
	struct pseudo_ta_ctx *stc = to_pseudo_ta_ctx(s->ctx);
	const struct pseudo_ta_head *pta = stc->pseudo_ta;

	ts_push_current_session(s);
	if (pta->close_session_entry_point)
		pta->close_session_entry_point(s->user_ctx);
	// The destroy hook comes after the session's own close, so the service can still use its
	// shared state there.
	if (is_only_session(stc) && pta->destroy_entry_point)
		pta->destroy_entry_point();
	ts_pop_current_session();
}

static void pseudo_ta_destroy(struct ts_ctx *ctx)
{
	// Frees the whole containing structure but does not unlink it from tee_ctxes, so it must be
	// off that list by now.
	free(to_pseudo_ta_ctx(ctx));
}

TEE_Result tee_ta_init_pseudo_ta_session(const TEE_UUID *uuid, struct tee_ta_session *s)
{
	const struct pseudo_ta_head *pta = NULL;
	struct pseudo_ta_ctx *stc = NULL;

	// The caller must hold tee_ta_mutex, since tee_ctxes is changed below.
	assert(tee_ta_mutex.state == -1);
	SCATTERED_ARRAY_FOREACH(pta, pseudo_tas, struct pseudo_ta_head)
		if (!memcmp(&pta->uuid, uuid, sizeof(*uuid)))
			break;
	// The loop ends on the end marker when no UUID matched, and that must not be read as a record.
	if (pta == SCATTERED_ARRAY_END(pseudo_tas, struct pseudo_ta_head))
		return TEE_ERROR_ITEM_NOT_FOUND;

	stc = (struct pseudo_ta_ctx *)calloc(1, sizeof(*stc));
	if (!stc)
		return TEE_ERROR_OUT_OF_MEMORY;
	stc->pseudo_ta = pta;
	// This reference belongs to the session being opened, which is why the first open sees a count
	// of 1 and runs the create hook.
	stc->ctx.ref_count = 1;
	stc->ctx.flags = pta->flags;
	stc->ctx.ts_ctx.uuid = pta->uuid;
	stc->ctx.ts_ctx.ops = &pseudo_ta_ops;
	condvar_init(&stc->ctx.busy_cv);
	s->ts_sess.ctx = &stc->ctx.ts_ctx;
	s->ts_sess.handle_scall = NULL;
	TAILQ_INSERT_TAIL(&tee_ctxes, &stc->ctx, link);
	return TEE_SUCCESS;
}
