// The standard-call dispatcher: gives the commands of a message block their
// meaning. The block lies in the normal world's memory, which may change
// under us, so every word is read once and decisions are taken from the
// copies (the saved attributes), never from a second read.
#include <kernel/notif.h>
#include <kernel/tee_ta_manager.h>
#include <kernel/thread.h>
#include <mm/mobj.h>
#include <string.h>
#include <tee/entry_std.h>
#include <tee/uuid.h>
#include <trace.h>
#include <util.h>

// Every session the normal world has open.
static struct tee_ta_session_head tee_open_sessions;

// The meta parameters of an open: value input with the meta flag.
static constexpr uint64_t meta_value_attr = MIREL_MSG_ATTR_META | MIREL_MSG_ATTR_TYPE_VALUE_INPUT;
// The one parameter of a register: a page list given as temporary output.
static constexpr uint64_t register_attr = MIREL_MSG_ATTR_NONCONTIG | MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT;

template <typename T> static T ld(const T *p)
{
	return __atomic_load_n(p, __ATOMIC_RELAXED);
}

template <typename T> static void st(T *p, T v)
{
	__atomic_store_n(p, v, __ATOMIC_RELAXED);
}

static bool is_memref_type(uint64_t type)
{
	switch (type) {
	case MIREL_MSG_ATTR_TYPE_RMEM_INPUT:
	case MIREL_MSG_ATTR_TYPE_RMEM_OUTPUT:
	case MIREL_MSG_ATTR_TYPE_RMEM_INOUT:
	case MIREL_MSG_ATTR_TYPE_TMEM_INPUT:
	case MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT:
	case MIREL_MSG_ATTR_TYPE_TMEM_INOUT:
		return true;
	default:
		return false;
	}
}

static TEE_Result set_rmem_param(const struct mirel_msg_param *p, struct tee_ta_param *tp, size_t n)
{
	uint64_t offs = ld(&p->u.rmem.offs);
	uint64_t size = ld(&p->u.rmem.size);
	uint64_t end = 0;
	struct mobj *mobj = mobj_reg_shm_get_by_cookie(ld(&p->u.rmem.shm_ref));

	if (!mobj)
		return TEE_ERROR_BAD_PARAMETERS;
	// Recorded before the range check so that cleanup drops it.
	tp->u[n].mem.mobj = mobj;
	tp->u[n].mem.offs = offs;
	tp->u[n].mem.size = size;
	if (ADD_OVERFLOW(offs, size, &end) || end > mobj->size)
		return TEE_ERROR_SECURITY;
	return TEE_SUCCESS;
}

static TEE_Result set_tmem_param(const struct mirel_msg_param *p, uint64_t attr,
				 struct tee_ta_param *tp, size_t n)
{
	uint64_t buf_ptr = ld(&p->u.tmem.buf_ptr);
	uint64_t size = ld(&p->u.tmem.size);
	struct mobj *mobj = NULL;

	// A null buffer: the service sees no memory at all, whatever size
	// the normal world named.
	if (!buf_ptr)
		return TEE_SUCCESS;
	// Only page lists: a bare physical address would let the normal
	// world name memory it does not own.
	if (!(attr & MIREL_MSG_ATTR_NONCONTIG))
		return TEE_ERROR_BAD_PARAMETERS;
	mobj = msg_param_mobj_from_noncontig(buf_ptr, size, ld(&p->u.tmem.shm_ref), false);
	if (!mobj)
		return TEE_ERROR_BAD_PARAMETERS;
	tp->u[n].mem.mobj = mobj;
	tp->u[n].mem.size = size;
	return TEE_SUCCESS;
}

// Both arrays are cleared before anything can fail, so that cleanup over
// the same count never drops a reference it was not given.
static TEE_Result copy_in_params(const struct mirel_msg_param *params, uint32_t num_params,
				 struct tee_ta_param *ta_param, uint64_t *saved_attr)
{
	uint32_t types = 0;
	TEE_Result res = TEE_SUCCESS;

	memset(ta_param, 0, sizeof(*ta_param));
	memset(saved_attr, 0, sizeof(uint64_t) * TEE_NUM_PARAMS);
	if (num_params > TEE_NUM_PARAMS)
		return TEE_ERROR_BAD_PARAMETERS;

	for (size_t n = 0; n < num_params; n++) {
		const struct mirel_msg_param *p = params + n;
		uint64_t attr = ld(&p->attr);
		uint64_t type = attr & MIREL_MSG_ATTR_TYPE_MASK;
		uint32_t ta_type = 0;

		saved_attr[n] = attr;
		if (attr & MIREL_MSG_ATTR_META)
			return TEE_ERROR_BAD_PARAMETERS;
		switch (type) {
		case MIREL_MSG_ATTR_TYPE_NONE:
			ta_type = TEE_PARAM_TYPE_NONE;
			break;
		case MIREL_MSG_ATTR_TYPE_VALUE_INPUT:
		case MIREL_MSG_ATTR_TYPE_VALUE_OUTPUT:
		case MIREL_MSG_ATTR_TYPE_VALUE_INOUT:
			ta_param->u[n].val.a = (uint32_t)ld(&p->u.value.a);
			ta_param->u[n].val.b = (uint32_t)ld(&p->u.value.b);
			ta_type = (uint32_t)type;
			break;
		case MIREL_MSG_ATTR_TYPE_RMEM_INPUT:
		case MIREL_MSG_ATTR_TYPE_RMEM_OUTPUT:
		case MIREL_MSG_ATTR_TYPE_RMEM_INOUT:
			res = set_rmem_param(p, ta_param, n);
			ta_type = (uint32_t)type;
			break;
		case MIREL_MSG_ATTR_TYPE_TMEM_INPUT:
		case MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT:
		case MIREL_MSG_ATTR_TYPE_TMEM_INOUT:
			res = set_tmem_param(p, attr, ta_param, n);
			ta_type = (uint32_t)type - 4;
			break;
		default:
			return TEE_ERROR_BAD_PARAMETERS;
		}
		if (res)
			return res;
		types |= ta_type << (n * 4);
	}
	ta_param->types = types;
	return TEE_SUCCESS;
}

static void copy_out_param(const struct tee_ta_param *ta_param, uint32_t num_params,
			   struct mirel_msg_param *params, const uint64_t *saved_attr)
{
	for (size_t n = 0; n < MIN(num_params, (uint32_t)TEE_NUM_PARAMS); n++) {
		uint64_t type = saved_attr[n] & MIREL_MSG_ATTR_TYPE_MASK;

		switch (TEE_PARAM_TYPE_GET(ta_param->types, n)) {
		case TEE_PARAM_TYPE_MEMREF_OUTPUT:
		case TEE_PARAM_TYPE_MEMREF_INOUT:
			// rmem.size and tmem.size are the same word.
			if (type == MIREL_MSG_ATTR_TYPE_RMEM_OUTPUT ||
			    type == MIREL_MSG_ATTR_TYPE_RMEM_INOUT ||
			    type == MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT ||
			    type == MIREL_MSG_ATTR_TYPE_TMEM_INOUT)
				st(&params[n].u.tmem.size, (uint64_t)ta_param->u[n].mem.size);
			break;
		case TEE_PARAM_TYPE_VALUE_OUTPUT:
		case TEE_PARAM_TYPE_VALUE_INOUT:
			st(&params[n].u.value.a, (uint64_t)ta_param->u[n].val.a);
			st(&params[n].u.value.b, (uint64_t)ta_param->u[n].val.b);
			break;
		default:
			break;
		}
	}
}

static void cleanup_shm_refs(const uint64_t *saved_attr, struct tee_ta_param *ta_param,
			     uint32_t num_params)
{
	for (size_t n = 0; n < MIN(num_params, (uint32_t)TEE_NUM_PARAMS); n++) {
		if (is_memref_type(saved_attr[n] & MIREL_MSG_ATTR_TYPE_MASK) &&
		    ta_param->u[n].mem.mobj) {
			mobj_put(ta_param->u[n].mem.mobj);
			ta_param->u[n].mem.mobj = NULL;
		}
	}
}

// Octet 0 of the UUID is the lowest byte of value.a.
static void uuid_from_value(const struct mirel_msg_param *p, TEE_UUID *uuid)
{
	uint64_t words[2] = { ld(&p->u.value.a), ld(&p->u.value.b) };
	uint8_t octets[16] = { };

	for (size_t n = 0; n < 16; n++)
		octets[n] = (uint8_t)(words[n / 8] >> (8 * (n % 8)));
	tee_uuid_from_octets(uuid, octets);
}

static TEE_Result get_open_session_meta(const struct mirel_msg_param *params,
					uint32_t num_params, TEE_UUID *uuid,
					TEE_Identity *clnt_id)
{
	if (num_params < 2 || ld(&params[0].attr) != meta_value_attr ||
	    ld(&params[1].attr) != meta_value_attr)
		return TEE_ERROR_BAD_PARAMETERS;

	uuid_from_value(params, uuid);
	memset(clnt_id, 0, sizeof(*clnt_id));
	clnt_id->login = (uint32_t)ld(&params[1].u.value.c);
	switch (clnt_id->login) {
	case TEE_LOGIN_PUBLIC:
	case TEE_LOGIN_REE_KERNEL:
		break;
	case TEE_LOGIN_USER:
	case TEE_LOGIN_GROUP:
	case TEE_LOGIN_APPLICATION:
	case TEE_LOGIN_APPLICATION_USER:
	case TEE_LOGIN_APPLICATION_GROUP:
		uuid_from_value(params + 1, &clnt_id->uuid);
		break;
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
	return TEE_SUCCESS;
}

static void entry_open_session(struct mirel_msg_arg *arg, uint32_t num_params)
{
	struct tee_ta_param param = { };
	uint64_t saved_attr[TEE_NUM_PARAMS] = { };
	struct tee_ta_session *s = NULL;
	TEE_Identity clnt_id = { };
	uint32_t err_orig = TEE_ORIGIN_TEE;
	TEE_UUID uuid = { };
	TEE_Result res = TEE_SUCCESS;

	res = get_open_session_meta(arg->params, num_params, &uuid, &clnt_id);
	if (res == TEE_SUCCESS) {
		// The parameters after the two meta ones, over the same base
		// for copy-in, copy-out and cleanup.
		struct mirel_msg_param *params = arg->params + 2;
		uint32_t n = num_params - 2;

		res = copy_in_params(params, n, &param, saved_attr);
		if (res == TEE_SUCCESS) {
			res = tee_ta_open_session(&err_orig, &s, &tee_open_sessions, &uuid,
						  &clnt_id, TEE_TIMEOUT_INFINITE, &param);
			if (res != TEE_SUCCESS)
				s = NULL;
			copy_out_param(&param, n, params, saved_attr);
		}
		cleanup_shm_refs(saved_attr, &param, n);
	}

	st(&arg->session, s ? tee_ta_session_id(s) : 0U);
	if (s)
		tee_ta_put_session(s);
	st(&arg->ret, res);
	st(&arg->ret_origin, err_orig);
}

static void entry_invoke_command(struct mirel_msg_arg *arg, uint32_t num_params)
{
	struct tee_ta_param param = { };
	uint64_t saved_attr[TEE_NUM_PARAMS] = { };
	struct tee_ta_session *s = NULL;
	uint32_t err_orig = TEE_ORIGIN_TEE;
	TEE_Result res = TEE_SUCCESS;

	res = copy_in_params(arg->params, num_params, &param, saved_attr);
	if (res == TEE_SUCCESS) {
		s = tee_ta_get_session(ld(&arg->session), true, &tee_open_sessions);
		if (!s) {
			res = TEE_ERROR_BAD_PARAMETERS;
		} else {
			res = tee_ta_invoke_command(&err_orig, s, NSAPP_IDENTITY,
						    TEE_TIMEOUT_INFINITE, ld(&arg->func),
						    &param);
			tee_ta_put_session(s);
			copy_out_param(&param, num_params, arg->params, saved_attr);
		}
	}
	cleanup_shm_refs(saved_attr, &param, num_params);

	st(&arg->ret, res);
	st(&arg->ret_origin, err_orig);
}

static void entry_close_session(struct mirel_msg_arg *arg, uint32_t num_params)
{
	struct tee_ta_session *s = NULL;
	TEE_Result res = TEE_ERROR_BAD_PARAMETERS;

	if (!num_params) {
		// Found and held in one step: a second close of the same id
		// on another thread waits, then finds it gone.
		s = tee_ta_get_session(ld(&arg->session), true, &tee_open_sessions);
		res = tee_ta_close_session(s, &tee_open_sessions, NSAPP_IDENTITY);
	}
	st(&arg->ret, res);
	st(&arg->ret_origin, (uint32_t)TEE_ORIGIN_TEE);
}

static void entry_cancel(struct mirel_msg_arg *arg, uint32_t num_params)
{
	struct tee_ta_session *s = NULL;
	uint32_t err_orig = TEE_ORIGIN_TEE;
	TEE_Result res = TEE_ERROR_BAD_PARAMETERS;

	// Not exclusive: the session's command may be running on another
	// thread, and that is the one to cancel.
	if (!num_params)
		s = tee_ta_get_session(ld(&arg->session), false, &tee_open_sessions);
	if (s) {
		res = tee_ta_cancel_command(&err_orig, s, NSAPP_IDENTITY);
		tee_ta_put_session(s);
	}
	st(&arg->ret, res);
	st(&arg->ret_origin, err_orig);
}

static void register_shm(struct mirel_msg_arg *arg, uint32_t num_params)
{
	const struct mirel_msg_param *p = arg->params;
	struct mobj *mobj = NULL;

	st(&arg->ret, (TEE_Result)TEE_ERROR_BAD_PARAMETERS);
	if (num_params != 1 || ld(&p->attr) != register_attr)
		return;
	mobj = msg_param_mobj_from_noncontig(ld(&p->u.tmem.buf_ptr), ld(&p->u.tmem.size),
					     ld(&p->u.tmem.shm_ref), false);
	if (!mobj)
		return;
	// The creation's reference stays with the registration until the
	// normal world releases the cookie.
	mobj_reg_shm_unguard(mobj);
	st(&arg->ret, (TEE_Result)TEE_SUCCESS);
}

static void unregister_shm(struct mirel_msg_arg *arg, uint32_t num_params)
{
	TEE_Result res = TEE_SUCCESS;

	if (num_params != 1) {
		st(&arg->ret, (TEE_Result)TEE_ERROR_BAD_PARAMETERS);
		st(&arg->ret_origin, (uint32_t)TEE_ORIGIN_TEE);
		return;
	}
	res = mobj_reg_shm_release_by_cookie(ld(&arg->params[0].u.rmem.shm_ref));
	if (res)
		EMSG("Can't find mapping with given cookie");
	st(&arg->ret, res);
}

TEE_Result __tee_entry_std(struct mirel_msg_arg *arg, uint32_t num_params)
{
	uint32_t cmd = ld(&arg->cmd);

	// From here a normal-world interrupt suspends this thread rather
	// than waiting for a session's command to end.
	thread_set_foreign_intr(true);
	switch (cmd) {
	case MIREL_MSG_CMD_OPEN_SESSION:
		entry_open_session(arg, num_params);
		break;
	case MIREL_MSG_CMD_INVOKE_COMMAND:
		entry_invoke_command(arg, num_params);
		break;
	case MIREL_MSG_CMD_CLOSE_SESSION:
		entry_close_session(arg, num_params);
		break;
	case MIREL_MSG_CMD_CANCEL:
		entry_cancel(arg, num_params);
		break;
	case MIREL_MSG_CMD_REGISTER_SHM:
		register_shm(arg, num_params);
		break;
	case MIREL_MSG_CMD_UNREGISTER_SHM:
		unregister_shm(arg, num_params);
		break;
	case MIREL_MSG_CMD_DO_BOTTOM_HALF:
		notif_deliver_event(NOTIF_EVENT_DO_BOTTOM_HALF);
		break;
	case MIREL_MSG_CMD_STOP_ASYNC_NOTIF:
		notif_deliver_event(NOTIF_EVENT_STOPPED);
		break;
	default:
		EMSG("Unknown cmd 0x%x", cmd);
		return TEE_ERROR_NOT_IMPLEMENTED;
	}
	return TEE_SUCCESS;
}

TEE_Result tee_entry_std(struct mirel_msg_arg *arg, uint32_t num_params)
{
	return __tee_entry_std(arg, num_params);
}
