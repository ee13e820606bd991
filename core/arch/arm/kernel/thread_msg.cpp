// Standard calls that carry a message block: finding and mapping the block,
// checking its bounds and handing it to the dispatcher on the call's thread.
#include <assert.h>
#include <kernel/panic.h>
#include <kernel/std_call_test.h>
#include <kernel/thread.h>
#include <kernel/thread_rpc.h>
#include <kernel/thread_rpc_private.h>
#include <mirel_msg.h>
#include <mirel_smc.h>
#include <mm/mobj.h>
#include <tee/entry_std.h>
#include <trace.h>
#include <util.h>

// Gives back what the call's RPCs left with the thread: cached payloads
// always, the RPC argument area unless the normal world lets threads keep
// it or the dispatch failed.
static void release_call_rpc_resources(bool dispatched)
{
	struct thread_ctx *thr = thread_current();

	thread_rpc_shm_cache_clear(&thr->shm_cache);
	if (dispatched && !thread_prealloc_rpc_cache)
		thread_rpc_release_arg(thr);
}

static uint32_t call_entry_std(struct mirel_msg_arg *arg, uint32_t num_params,
			       struct mirel_msg_arg *rpc_arg)
{
	struct thread_ctx *thr = thread_current();
	TEE_Result rv = TEE_SUCCESS;

	if (rpc_arg) {
		// The call brings its own area: a cached one is not needed.
		if (thread_prealloc_rpc_cache && thr->rpc_mobj)
			thread_rpc_release_arg(thr);
		thr->rpc_arg = rpc_arg;
	}

	rv = tee_entry_std(arg, num_params);

	thread_rpc_shm_cache_clear(&thr->shm_cache);
	if (rpc_arg)
		thr->rpc_arg = NULL;
	if (rv == TEE_SUCCESS && !thread_prealloc_rpc_cache && thr->rpc_mobj)
		thread_rpc_release_arg(thr);
	return rv ? MIREL_SMC_RETURN_EBADCMD : MIREL_SMC_RETURN_OK;
}

static uint32_t get_msg_arg(struct mobj *mobj, size_t offset, uint32_t *num_params,
			    struct mirel_msg_arg **arg, struct mirel_msg_arg **rpc_arg)
{
	struct mirel_msg_arg *a = NULL;
	size_t sz = 0;
	size_t rpc_offs = 0;
	uint32_t n = 0;

	if (!mobj)
		return MIREL_SMC_RETURN_EBADADDR;
	a = (struct mirel_msg_arg *)mobj_get_va(mobj, offset, sizeof(*a));
	if (!a || !IS_ALIGNED((vaddr_t)a, 8))
		return MIREL_SMC_RETURN_EBADADDR;
	// The normal world may change the block at any time: the count is read
	// once and only that value is used.
	n = __atomic_load_n(&a->num_params, __ATOMIC_RELAXED);
	if (n > MIREL_MSG_MAX_NUM_PARAMS)
		return MIREL_SMC_RETURN_EBADADDR;
	sz = MIREL_MSG_GET_ARG_SIZE(n);
	if (!mobj_get_va(mobj, offset, sz))
		return MIREL_SMC_RETURN_EBADADDR;
	if (rpc_arg) {
		size_t rpc_sz = MIREL_MSG_GET_ARG_SIZE(THREAD_RPC_MAX_NUM_PARAMS);

		if (ADD_OVERFLOW(offset, sz, &rpc_offs))
			return MIREL_SMC_RETURN_EBADADDR;
		*rpc_arg = (struct mirel_msg_arg *)mobj_get_va(mobj, rpc_offs, rpc_sz);
		if (!*rpc_arg)
			return MIREL_SMC_RETURN_EBADADDR;
	}
	*arg = a;
	*num_params = n;
	return MIREL_SMC_RETURN_OK;
}

static uint32_t std_entry_with_parg(paddr_t parg, bool with_rpc_arg)
{
	struct mirel_msg_arg *rpc_arg = NULL;
	struct mirel_msg_arg *arg = NULL;
	struct mobj *mobj = NULL;
	uint32_t num_params = 0;
	uint32_t rv = 0;

	// No static shared memory: the block is a page of its own.
	if (IS_ALIGNED(parg, SMALL_PAGE_SIZE))
		mobj = mobj_mapped_shm_alloc(&parg, 1, 0, 0);
	if (!mobj) {
		EMSG("Bad arg address 0x%" PRIxPA, parg);
		return MIREL_SMC_RETURN_EBADADDR;
	}
	rv = get_msg_arg(mobj, 0, &num_params, &arg, with_rpc_arg ? &rpc_arg : NULL);
	if (!rv)
		rv = call_entry_std(arg, num_params, rpc_arg);
	mobj_put(mobj);
	return rv;
}

static uint32_t std_entry_with_regd_arg(uint64_t cookie, size_t offset)
{
	struct mirel_msg_arg *rpc_arg = NULL;
	struct mirel_msg_arg *arg = NULL;
	uint32_t num_params = 0;
	struct mobj *mobj = mobj_reg_shm_get_by_cookie(cookie);
	uint32_t rv = 0;

	if (!mobj) {
		EMSG("Bad arg cookie 0x%" PRIx64, cookie);
		return MIREL_SMC_RETURN_EBADADDR;
	}
	if (!mobj->ops || mobj_inc_map(mobj)) {
		rv = MIREL_SMC_RETURN_ENOMEM;
	} else {
		rv = get_msg_arg(mobj, offset, &num_params, &arg, &rpc_arg);
		if (!rv)
			rv = call_entry_std(arg, num_params, rpc_arg);
		mobj_dec_map(mobj);
	}
	mobj_put(mobj);
	return rv;
}

// Two services of one identifier would shadow each other silently.
static void check_test_services_once(void)
{
	static bool checked;
	const struct std_call_test_service *t = NULL;
	const struct std_call_test_service *u = NULL;

	if (checked)
		return;
	SCATTERED_ARRAY_FOREACH(t, std_call_test_services, struct std_call_test_service)
		for (u = t + 1; u < SCATTERED_ARRAY_END(std_call_test_services,
							 struct std_call_test_service); u++)
			if (u->func_id == t->func_id)
				panic("two test services of one identifier");
	checked = true;
}

uint32_t __thread_std_smc_entry(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
				uint32_t a4, uint32_t a5)
{
	const struct std_call_test_service *t = NULL;

	switch (a0) {
	case MIREL_SMC_CALL_WITH_ARG:
		return std_entry_with_parg(reg_pair_to_64(a1, a2), false);
	case MIREL_SMC_CALL_WITH_RPC_ARG:
		return std_entry_with_parg(reg_pair_to_64(a1, a2), true);
	case MIREL_SMC_CALL_WITH_REGD_ARG:
		return std_entry_with_regd_arg(reg_pair_to_64(a1, a2), a3);
	default:
		break;
	}

	check_test_services_once();
	SCATTERED_ARRAY_FOREACH(t, std_call_test_services, struct std_call_test_service) {
		if (t->func_id == a0) {
			uint32_t rv = t->handler(a1, a2, a3, a4, a5);

			release_call_rpc_resources(true);
			return rv;
		}
	}

	EMSG("Unknown SMC 0x%x", a0);
	return MIREL_SMC_RETURN_EBADCMD;
}
