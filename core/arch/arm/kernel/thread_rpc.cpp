// RPC from a thread: the argument area, commands with up to four
// parameters, payload buffers from the normal world and their cache, and
// the two-word OCALL2 exchange.
#include <assert.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <kernel/thread_rpc.h>
#include <kernel/thread_rpc_private.h>
#include <malloc.h>
#include <mirel_msg.h>
#include <mirel_smc.h>
#include <mm/mobj.h>
#include <string.h>
#include <trace.h>
#include <util.h>

#define RPC_ARG_SIZE MIREL_MSG_GET_ARG_SIZE(THREAD_RPC_MAX_NUM_PARAMS)

struct thread_shm_cache_entry {
	struct mobj *mobj;
	size_t size;
	enum thread_shm_type type;
	enum thread_shm_cache_user user;
	struct thread_shm_cache_entry *next;
};

struct thread_ctx *thread_current(void)
{
	return &threads[thread_get_id()];
}

static void thread_rpc_free_arg(uint64_t cookie)
{
	if (cookie) {
		uint32_t rpc_args[THREAD_RPC_NUM_ARGS] = {
			MIREL_SMC_RETURN_RPC_FREE, reg_pair_high(cookie), reg_pair_low(cookie),
		};

		thread_rpc(rpc_args);
	}
}

void thread_rpc_release_arg(struct thread_ctx *thr)
{
	thread_rpc_free_arg(mobj_get_cookie(thr->rpc_mobj));
	mobj_put(thr->rpc_mobj);
	thr->rpc_arg = NULL;
	thr->rpc_mobj = NULL;
}

// A contiguous buffer of the normal world: one page at most.
static struct mobj *rpc_shm_mobj_alloc(paddr_t pa, size_t size, uint64_t cookie)
{
	if (!IS_ALIGNED(pa, SMALL_PAGE_SIZE) || size > SMALL_PAGE_SIZE)
		return NULL;
	return mobj_mapped_shm_alloc(&pa, 1, 0, cookie);
}

static struct mobj *thread_rpc_alloc_arg(size_t size)
{
	uint32_t rpc_args[THREAD_RPC_NUM_ARGS] = { MIREL_SMC_RETURN_RPC_ALLOC, (uint32_t)size };
	struct mobj *mobj = NULL;
	paddr_t pa = 0;
	uint64_t co = 0;

	thread_rpc(rpc_args);
	pa = reg_pair_to_64(rpc_args[0], rpc_args[1]);
	co = reg_pair_to_64(rpc_args[2], rpc_args[3]);
	if (IS_ALIGNED(pa, 8))
		mobj = rpc_shm_mobj_alloc(pa, size, co);
	if (!mobj)
		thread_rpc_free_arg(co);
	return mobj;
}

// A new argument area from the normal world, mapped; given back if it
// cannot be mapped.
static TEE_Result alloc_mapped_arg(struct mobj **mobj_ret, void **arg_ret)
{
	struct mobj *mobj = thread_rpc_alloc_arg(RPC_ARG_SIZE);
	void *arg = NULL;

	if (!mobj)
		return TEE_ERROR_OUT_OF_MEMORY;
	arg = mobj_get_va(mobj, 0, RPC_ARG_SIZE);
	if (!arg) {
		thread_rpc_free_arg(mobj_get_cookie(mobj));
		mobj_put(mobj);
		return TEE_ERROR_OUT_OF_MEMORY;
	}
	*mobj_ret = mobj;
	*arg_ret = arg;
	return TEE_SUCCESS;
}

static TEE_Result set_rmem(struct mirel_msg_param *mp, const struct thread_param *tp)
{
	mp->attr = tp->attr - THREAD_PARAM_ATTR_MEMREF_IN + MIREL_MSG_ATTR_TYPE_RMEM_INPUT;
	mp->u.rmem.offs = tp->u.memref.offs;
	mp->u.rmem.size = tp->u.memref.size;
	mp->u.rmem.shm_ref = mobj_get_cookie(tp->u.memref.mobj);
	return mp->u.rmem.shm_ref ? TEE_SUCCESS : TEE_ERROR_BAD_PARAMETERS;
}

static TEE_Result set_tmem(struct mirel_msg_param *mp, const struct thread_param *tp)
{
	struct mobj *mobj = tp->u.memref.mobj;
	paddr_t pa = 0;

	mp->attr = tp->attr - THREAD_PARAM_ATTR_MEMREF_IN + MIREL_MSG_ATTR_TYPE_TMEM_INPUT;
	mp->u.tmem.size = tp->u.memref.size;
	if (!mobj) {
		mp->u.tmem.buf_ptr = 0;
		mp->u.tmem.shm_ref = 0;
		return TEE_SUCCESS;
	}
	if (mobj_get_pa(mobj, tp->u.memref.offs, 0, &pa))
		return TEE_ERROR_BAD_PARAMETERS;
	mp->u.tmem.buf_ptr = pa;
	mp->u.tmem.shm_ref = mobj_get_cookie(mobj);
	return mp->u.tmem.shm_ref ? TEE_SUCCESS : TEE_ERROR_BAD_PARAMETERS;
}

static TEE_Result get_rpc_arg(uint32_t cmd, size_t num_params, struct thread_param *params,
			      struct mirel_msg_arg **arg_ret, uint64_t *carg_ret)
{
	struct thread_ctx *thr = thread_current();
	struct mirel_msg_arg *arg = (struct mirel_msg_arg *)thr->rpc_arg;
	TEE_Result res = TEE_SUCCESS;

	if (num_params > THREAD_RPC_MAX_NUM_PARAMS)
		return TEE_ERROR_BAD_PARAMETERS;

	// A call that brought its own area leaves none set when it ends, while
	// the thread may still keep one: reuse it rather than lose it.
	if (!arg && thr->rpc_mobj) {
		thr->rpc_arg = mobj_get_va(thr->rpc_mobj, 0, RPC_ARG_SIZE);
		arg = (struct mirel_msg_arg *)thr->rpc_arg;
	}
	if (!arg) {
		res = alloc_mapped_arg(&thr->rpc_mobj, &thr->rpc_arg);
		if (res)
			return res;
		arg = (struct mirel_msg_arg *)thr->rpc_arg;
	}

	memset(arg, 0, MIREL_MSG_GET_ARG_SIZE(num_params));
	arg->cmd = cmd;
	arg->num_params = num_params;
	arg->ret = TEE_ERROR_GENERIC;

	for (size_t n = 0; n < num_params; n++) {
		struct mirel_msg_param *mp = arg->params + n;
		const struct thread_param *tp = params + n;

		switch (tp->attr) {
		case THREAD_PARAM_ATTR_NONE:
			mp->attr = MIREL_MSG_ATTR_TYPE_NONE;
			break;
		case THREAD_PARAM_ATTR_VALUE_IN:
		case THREAD_PARAM_ATTR_VALUE_OUT:
		case THREAD_PARAM_ATTR_VALUE_INOUT:
			mp->attr = tp->attr - THREAD_PARAM_ATTR_VALUE_IN +
				   MIREL_MSG_ATTR_TYPE_VALUE_INPUT;
			mp->u.value.a = tp->u.value.a;
			mp->u.value.b = tp->u.value.b;
			mp->u.value.c = tp->u.value.c;
			break;
		case THREAD_PARAM_ATTR_MEMREF_IN:
		case THREAD_PARAM_ATTR_MEMREF_OUT:
		case THREAD_PARAM_ATTR_MEMREF_INOUT:
			if (!tp->u.memref.mobj || mobj_matches(tp->u.memref.mobj, CORE_MEM_NSEC_SHM))
				res = set_tmem(mp, tp);
			else if (mobj_matches(tp->u.memref.mobj, CORE_MEM_REG_SHM))
				res = set_rmem(mp, tp);
			else
				res = TEE_ERROR_BAD_PARAMETERS;
			break;
		default:
			res = TEE_ERROR_BAD_PARAMETERS;
			break;
		}
		if (res)
			return res;
	}

	*arg_ret = arg;
	*carg_ret = mobj_get_cookie(thr->rpc_mobj);
	return TEE_SUCCESS;
}

static void send_rpc_cmd(uint64_t carg)
{
	uint32_t rpc_args[THREAD_RPC_NUM_ARGS] = {
		MIREL_SMC_RETURN_RPC_CMD, reg_pair_high(carg), reg_pair_low(carg),
	};

	thread_rpc(rpc_args);
}

TEE_Result thread_rpc_cmd(uint32_t cmd, size_t num_params, struct thread_param *params)
{
	struct mirel_msg_arg *arg = NULL;
	uint64_t carg = 0;
	TEE_Result res = get_rpc_arg(cmd, num_params, params, &arg, &carg);

	if (res)
		return res;
	send_rpc_cmd(carg);

	// The area is the normal world's: read each answer once.
	for (size_t n = 0; n < num_params; n++) {
		const struct mirel_msg_param *mp = arg->params + n;

		switch (params[n].attr) {
		case THREAD_PARAM_ATTR_VALUE_OUT:
		case THREAD_PARAM_ATTR_VALUE_INOUT:
			params[n].u.value.a = __atomic_load_n(&mp->u.value.a, __ATOMIC_RELAXED);
			params[n].u.value.b = __atomic_load_n(&mp->u.value.b, __ATOMIC_RELAXED);
			params[n].u.value.c = __atomic_load_n(&mp->u.value.c, __ATOMIC_RELAXED);
			break;
		case THREAD_PARAM_ATTR_MEMREF_OUT:
		case THREAD_PARAM_ATTR_MEMREF_INOUT:
			params[n].u.memref.size = __atomic_load_n(&mp->u.rmem.size, __ATOMIC_RELAXED);
			break;
		default:
			break;
		}
	}
	return __atomic_load_n(&arg->ret, __ATOMIC_RELAXED);
}

static void thread_rpc_free(enum thread_shm_type type, uint64_t cookie, struct mobj *mobj)
{
	struct thread_param param = THREAD_PARAM_VALUE(IN, type, cookie, 0);
	struct mirel_msg_arg *arg = NULL;
	uint64_t carg = 0;
	TEE_Result res = get_rpc_arg(MIREL_RPC_CMD_SHM_FREE, 1, &param, &arg, &carg);

	mobj_put(mobj);
	if (!res)
		send_rpc_cmd(carg);
}

static struct mobj *get_rpc_alloc_res(struct mirel_msg_arg *arg, enum thread_shm_type type,
				      size_t size)
{
	uint32_t ret = __atomic_load_n(&arg->ret, __ATOMIC_RELAXED);
	uint64_t p_attr = __atomic_load_n(&arg->params[0].attr, __ATOMIC_RELAXED);
	struct mobj *mobj = NULL;
	uint64_t sz = 0;
	uint64_t cookie = 0;

	if (ret || __atomic_load_n(&arg->num_params, __ATOMIC_RELAXED) != 1 ||
	    (p_attr != MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT &&
	     p_attr != (MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT | MIREL_MSG_ATTR_NONCONTIG)))
		goto err;

	sz = __atomic_load_n(&arg->params[0].u.tmem.size, __ATOMIC_RELAXED);
	cookie = __atomic_load_n(&arg->params[0].u.tmem.shm_ref, __ATOMIC_RELAXED);
	if (sz >= size) {
		paddr_t p = __atomic_load_n(&arg->params[0].u.tmem.buf_ptr, __ATOMIC_RELAXED);

		if (p_attr & MIREL_MSG_ATTR_NONCONTIG)
			mobj = msg_param_mobj_from_noncontig(p, sz, cookie, true);
		else
			mobj = rpc_shm_mobj_alloc(p, sz, cookie);
	}
	if (!mobj) {
		// A buffer came back that cannot be used: give it back.
		thread_rpc_free(type, cookie, NULL);
		goto err;
	}
	assert(mobj_is_nonsec(mobj));
	return mobj;
err:
	EMSG("RPC allocation failed. Non-secure world result: ret=%#" PRIx32 " ret_origin=%#" PRIx32,
	     ret, __atomic_load_n(&arg->ret_origin, __ATOMIC_RELAXED));
	return NULL;
}

static struct mobj *thread_rpc_alloc(size_t size, enum thread_shm_type type)
{
	struct thread_param param = THREAD_PARAM_VALUE(IN, type, size, 8);
	struct mirel_msg_arg *arg = NULL;
	uint64_t carg = 0;

	if (get_rpc_arg(MIREL_RPC_CMD_SHM_ALLOC, 1, &param, &arg, &carg))
		return NULL;
	send_rpc_cmd(carg);
	return get_rpc_alloc_res(arg, type, size);
}

struct mobj *thread_rpc_alloc_payload(size_t size)
{
	return thread_rpc_alloc(size, THREAD_SHM_TYPE_APPLICATION);
}

struct mobj *thread_rpc_alloc_kernel_payload(size_t size)
{
	// Kernel-private buffers are at most a page, so they stay contiguous.
	if (size > SMALL_PAGE_SIZE)
		return NULL;
	return thread_rpc_alloc(size, THREAD_SHM_TYPE_KERNEL_PRIVATE);
}

struct mobj *thread_rpc_alloc_global_payload(size_t size)
{
	return thread_rpc_alloc(size, THREAD_SHM_TYPE_GLOBAL);
}

void thread_rpc_free_payload(struct mobj *mobj)
{
	if (mobj)
		thread_rpc_free(THREAD_SHM_TYPE_APPLICATION, mobj_get_cookie(mobj), mobj);
}

void thread_rpc_free_kernel_payload(struct mobj *mobj)
{
	if (mobj)
		thread_rpc_free(THREAD_SHM_TYPE_KERNEL_PRIVATE, mobj_get_cookie(mobj), mobj);
}

void thread_rpc_free_global_payload(struct mobj *mobj)
{
	if (mobj)
		thread_rpc_free(THREAD_SHM_TYPE_GLOBAL, mobj_get_cookie(mobj), mobj);
}

static void clear_shm_cache_entry(struct thread_shm_cache_entry *ce)
{
	if (ce->mobj) {
		switch (ce->type) {
		case THREAD_SHM_TYPE_APPLICATION:
			thread_rpc_free_payload(ce->mobj);
			break;
		case THREAD_SHM_TYPE_KERNEL_PRIVATE:
			thread_rpc_free_kernel_payload(ce->mobj);
			break;
		case THREAD_SHM_TYPE_GLOBAL:
			thread_rpc_free_global_payload(ce->mobj);
			break;
		default:
			assert(0);
		}
	}
	// A failed refill must not leave a size and kind that a later request
	// could take for a buffer.
	ce->mobj = NULL;
	ce->size = 0;
}

static struct thread_shm_cache_entry *get_shm_cache_entry(enum thread_shm_cache_user user)
{
	struct thread_shm_cache *cache = &thread_current()->shm_cache;
	struct thread_shm_cache_entry *ce = NULL;

	for (ce = cache->first; ce; ce = ce->next)
		if (ce->user == user)
			return ce;
	ce = (struct thread_shm_cache_entry *)calloc(1, sizeof(*ce));
	if (ce) {
		ce->user = user;
		ce->next = cache->first;
		cache->first = ce;
	}
	return ce;
}

void *thread_rpc_shm_cache_alloc(enum thread_shm_cache_user user, enum thread_shm_type shm_type,
				 size_t size, struct mobj **mobj)
{
	struct thread_shm_cache_entry *ce = NULL;
	size_t sz = size;
	paddr_t p = 0;
	void *va = NULL;

	if (!size)
		return NULL;
	ce = get_shm_cache_entry(user);
	if (!ce)
		return NULL;

	// Whole pages, so a slightly larger request later still fits.
	sz = ROUNDUP(size, SMALL_PAGE_SIZE);
	if (ce->mobj && ce->type == shm_type && ce->size >= sz) {
		*mobj = ce->mobj;
		return mobj_get_va(ce->mobj, 0, sz);
	}

	clear_shm_cache_entry(ce);
	switch (shm_type) {
	case THREAD_SHM_TYPE_APPLICATION:
		ce->mobj = thread_rpc_alloc_payload(sz);
		break;
	case THREAD_SHM_TYPE_KERNEL_PRIVATE:
		ce->mobj = thread_rpc_alloc_kernel_payload(sz);
		break;
	case THREAD_SHM_TYPE_GLOBAL:
		ce->mobj = thread_rpc_alloc_global_payload(sz);
		break;
	default:
		return NULL;
	}
	ce->type = shm_type;
	if (!ce->mobj)
		goto err;
	if (mobj_get_pa(ce->mobj, 0, 0, &p) || !IS_ALIGNED(p, 8))
		goto err;
	va = mobj_get_va(ce->mobj, 0, sz);
	if (!va)
		goto err;
	ce->size = sz;
	*mobj = ce->mobj;
	return va;
err:
	clear_shm_cache_entry(ce);
	return NULL;
}

void thread_rpc_shm_cache_clear(struct thread_shm_cache *cache)
{
	while (cache->first) {
		struct thread_shm_cache_entry *ce = cache->first;

		cache->first = ce->next;
		clear_shm_cache_entry(ce);
		free(ce);
	}
}

TEE_Result thread_rpc_ocall2_prepare(void **prev_rpc_arg)
{
	struct thread_ctx *thr = thread_current();
	struct mobj *mobj = NULL;
	void *arg = NULL;
	TEE_Result res = TEE_SUCCESS;

	if (thr->rpc_mobj)
		return TEE_SUCCESS;
	res = alloc_mapped_arg(&mobj, &arg);
	if (res)
		return res;
	*prev_rpc_arg = thr->rpc_arg;
	thr->rpc_arg = arg;
	thr->rpc_mobj = mobj;
	return TEE_SUCCESS;
}

bool thread_rpc_ocall2_cmd(uint32_t words[2])
{
	uint32_t rpc_args[THREAD_RPC_NUM_ARGS] = {
		MIREL_SMC_RETURN_RPC_OCALL2, words[0], words[1],
	};

	thread_rpc(rpc_args);
	words[0] = rpc_args[0];
	words[1] = rpc_args[1];
	return !words[0];
}

void thread_rpc_ocall2_unprepare(void *prev_rpc_arg)
{
	struct thread_ctx *thr = NULL;

	if (!prev_rpc_arg)
		return;
	thr = thread_current();
	thread_rpc_free_arg(mobj_get_cookie(thr->rpc_mobj));
	mobj_put(thr->rpc_mobj);
	thr->rpc_arg = prev_rpc_arg;
	thr->rpc_mobj = NULL;
}
