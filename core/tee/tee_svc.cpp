// The core services of the TA system calls: log, properties, sessions to
// other TAs, access checks, cancellation, waiting and time.
#include <crypto/crypto.h>
#include <kernel/pseudo_ta.h>
#include <kernel/tee_ta_manager.h>
#include <kernel/tee_time.h>
#include <kernel/ts_manager.h>
#include <kernel/user_access.h>
#include <kernel/user_mode_ctx.h>
#include <kernel/user_ta.h>
#include <malloc.h>
#include <mm/mobj.h>
#include <mm/vm.h>
#include <string.h>
#include <string_ext.h>
#include <tee/tee_svc.h>
#include <tee_api_defines.h>
#include <trace.h>
#include <util.h>

// The die identifier comes with the hardware-unique key; until that is in
// the kernel there is none, and the device identifier cannot be formed.
extern "C" __attribute__((weak)) int tee_otp_get_die_id(uint8_t *buffer, size_t len)
{
	// The nonzero result makes get_prop_tee_dev_id give up with TEE_ERROR_BAD_STATE; a strong
	// definition replaces this one at link time.
	return -1;
}

void syscall_log(const void *buf, size_t len)
{
	char *kbuf = NULL;

	// SIZE_MAX is refused because len + 1 below would wrap to 0 and the terminator would land
	// outside the allocation.
	if (!len || len == SIZE_MAX)
		return;
	// The length is the TA's: allocate only for a buffer it really holds.
	if (check_user_access(TEE_MEMORY_ACCESS_READ | TEE_MEMORY_ACCESS_ANY_OWNER, buf, len))
		return;
	kbuf = (char *)malloc(len + 1);
	if (!kbuf)
		return;
	if (!copy_from_user(kbuf, buf, len)) {
		kbuf[len] = '\0';
		trace_ext_puts(kbuf);
	}
	free_wipe(kbuf);
}

// Properties

static TEE_Result put_prop(void *buf, size_t *blen, const void *val, size_t len)
{
	// The capacity is saved before *blen is replaced by the needed length. With 4 bytes offered
	// for a 16-byte UUID, *blen becomes 16, nothing is copied and the result is
	// TEE_ERROR_SHORT_BUFFER.
	size_t have = *blen;

	*blen = len;
	if (have < len)
		return TEE_ERROR_SHORT_BUFFER;
	return copy_to_user(buf, val, len);
}

static TEE_Result get_prop_tee_dev_id(struct ts_session *sess, void *buf, size_t *blen)
{
	static const char ns[] = "MIREL";
	uint8_t data[sizeof(ns) - 1 + 12] = { };
	uint8_t digest[32] = { };
	TEE_UUID uuid = { };
	void *ctx = NULL;
	TEE_Result res = TEE_SUCCESS;

	// Tested up front so that a TA asking for the size gets it without the hash, even while there
	// is no die identifier.
	if (*blen < sizeof(uuid)) {
		*blen = sizeof(uuid);
		return TEE_ERROR_SHORT_BUFFER;
	}
	memcpy(data, ns, sizeof(ns) - 1);
	if (tee_otp_get_die_id(data + sizeof(ns) - 1, 12))
		return TEE_ERROR_BAD_STATE;
	res = crypto_hash_alloc_ctx(&ctx, TEE_ALG_SHA256);
	if (!res) {
		res = crypto_hash_init(ctx);
		if (!res)
			res = crypto_hash_update(ctx, data, sizeof(data));
		if (!res)
			res = crypto_hash_final(ctx, digest, sizeof(digest));
		crypto_hash_free_ctx(ctx);
	}
	if (res)
		return TEE_ERROR_BAD_STATE;
	// A name-based UUID of version 5.
	memcpy(&uuid, digest, sizeof(uuid));
	// The top four bits become the version, and below the top two bits of the next field become
	// the variant: 0xabcd turns into 0x5bcd, and 0xff into 0xbf.
	uuid.timeHiAndVersion = (uuid.timeHiAndVersion & 0x0fff) | 0x5000;
	uuid.clockSeqAndNode[0] = (uuid.clockSeqAndNode[0] & 0x3f) | 0x80;
	return put_prop(buf, blen, &uuid, sizeof(uuid));
}

static TEE_Result get_prop_tee_sys_time_prot_level(struct ts_session *sess, void *buf,
						   size_t *blen)
{
	uint32_t prot = tee_time_get_sys_time_protection_level();

	return put_prop(buf, blen, &prot, sizeof(prot));
}

static TEE_Result get_prop_client_id(struct ts_session *sess, void *buf, size_t *blen)
{
	return put_prop(buf, blen, &to_ta_session(sess)->clnt_id, sizeof(TEE_Identity));
}

static TEE_Result get_prop_client_endian(struct ts_session *sess, void *buf, size_t *blen)
{
	const uint32_t endian = 0;

	return put_prop(buf, blen, &endian, sizeof(endian));
}

static TEE_Result get_prop_ta_app_id(struct ts_session *sess, void *buf, size_t *blen)
{
	return put_prop(buf, blen, &sess->ctx->uuid, sizeof(TEE_UUID));
}

static const uint32_t prop_u32_0 = 0;
static const uint32_t prop_u32_100 = 100;
static const uint32_t prop_u32_10000 = 10000;
static const bool prop_true = true;

// A table entry carries either a constant with its length or a function that produces the value; a
// null get_prop_func selects the constant. For strings sizeof counts the terminator, so the
// reported length includes it.
#define PROP_STR(n, s) { n, USER_TA_PROP_TYPE_STRING, NULL, s, sizeof(s) }
#define PROP_VAL(n, t, v) { n, t, NULL, &(v), sizeof(v) }
#define PROP_FUNC(n, t, f) { n, t, f, NULL, 0 }

static const struct tee_props tee_propset_tee[] = {
	PROP_STR("gpd.tee.apiversion", "GPD-1.1-dev"),
	PROP_STR("gpd.tee.description", "MIREL"),
	PROP_FUNC("gpd.tee.deviceID", USER_TA_PROP_TYPE_UUID, get_prop_tee_dev_id),
	PROP_FUNC("gpd.tee.systemTime.protectionLevel", USER_TA_PROP_TYPE_U32,
		  get_prop_tee_sys_time_prot_level),
	PROP_VAL("gpd.tee.TAPersistentTime.protectionLevel", USER_TA_PROP_TYPE_U32,
		 prop_u32_100),
	PROP_VAL("gpd.tee.cryptography.ecc", USER_TA_PROP_TYPE_BOOL, prop_true),
	PROP_VAL("gpd.tee.trustedStorage.antiRollback.protectionLevel", USER_TA_PROP_TYPE_U32,
		 prop_u32_100),
	PROP_STR("gpd.tee.trustedos.implementation.version", "4.0.0-dev"),
	PROP_VAL("gpd.tee.trustedos.implementation.binaryversion", USER_TA_PROP_TYPE_U32,
		 prop_u32_0),
	PROP_STR("gpd.tee.trustedos.manufacturer", "DROVIK"),
	PROP_STR("gpd.tee.firmware.implementation.version", "FW_IMPL_UNDEF"),
	PROP_VAL("gpd.tee.firmware.implementation.binaryversion", USER_TA_PROP_TYPE_U32,
		 prop_u32_0),
	PROP_STR("gpd.tee.firmware.manufacturer", "FW_MAN_UNDEF"),
	// Four zero bytes: the indicator is a boolean read as a word.
	PROP_VAL("gpd.tee.tui.securityIndicator", USER_TA_PROP_TYPE_BOOL, prop_u32_0),
	PROP_VAL("gpd.tee.tui.session.timeout", USER_TA_PROP_TYPE_U32, prop_u32_10000),
};

static const struct tee_props tee_propset_client[] = {
	PROP_FUNC("gpd.client.identity", USER_TA_PROP_TYPE_IDENTITY, get_prop_client_id),
	PROP_FUNC("gpd.client.endian", USER_TA_PROP_TYPE_U32, get_prop_client_endian),
};

static const struct tee_props tee_propset_ta[] = {
	PROP_FUNC("gpd.ta.appID", USER_TA_PROP_TYPE_UUID, get_prop_ta_app_id),
};

static const struct tee_vendor_props no_vendor_props = { NULL, 0 };

struct prop_set {
	const struct tee_props *props;
	size_t len;
	const struct tee_vendor_props *vendor;
};

static bool get_prop_set(unsigned long prop_set, struct prop_set *set)
{
	switch (prop_set) {
	case TEE_PROPSET_TEE_IMPLEMENTATION:
		*set = { tee_propset_tee, ARRAY_SIZE(tee_propset_tee), &no_vendor_props };
		return true;
	case TEE_PROPSET_CURRENT_CLIENT:
		*set = { tee_propset_client, ARRAY_SIZE(tee_propset_client), &no_vendor_props };
		return true;
	case TEE_PROPSET_CURRENT_TA:
		*set = { tee_propset_ta, ARRAY_SIZE(tee_propset_ta), &no_vendor_props };
		return true;
	// The set is made empty, so syscall_get_property, which ignores the result, finds no property
	// at any index.
	default:
		*set = { NULL, 0, &no_vendor_props };
		return false;
	}
}

static const struct tee_props *prop_at(const struct prop_set *set, size_t index)
{
	if (index < set->len)
		return set->props + index;
	// The first test has ruled out a smaller index, so the unsigned subtraction cannot wrap. With
	// 3 built-in and 2 vendor entries, index 4 is vendor entry 1 and index 5 gives NULL.
	if (index - set->len < set->vendor->len)
		return set->vendor->props + index - set->len;
	return NULL;
}

// Reads the caller's buffer length, has fill() write up to it and report
// the length it needs, and writes that length back; a failed write-back
// wins over fill's result.
template <typename F> static TEE_Result with_user_len(uint32_t *ulen, F fill)
{
	uint32_t l = 0;
	size_t kl = 0;
	TEE_Result res = copy_from_user(&l, ulen, sizeof(l));
	TEE_Result res2 = TEE_SUCCESS;

	if (res)
		return res;
	kl = l;
	res = fill(&kl);
	l = (uint32_t)kl;
	// Done even when fill() failed: after TEE_ERROR_SHORT_BUFFER this is how the TA learns the
	// length to come back with.
	res2 = copy_to_user(ulen, &l, sizeof(l));
	return res2 ? res2 : res;
}

// Hands out type, value and name in that order, leaving out those whose pointers are null. An
// error ends the call with the earlier ones already written, so a value buffer that is too small
// means the name is not delivered. A TA can list a set by raising index until
// TEE_ERROR_ITEM_NOT_FOUND.
TEE_Result syscall_get_property(unsigned long prop_set, unsigned long index, void *name,
				uint32_t *name_len, void *buf, uint32_t *blen,
				uint32_t *prop_type)
{
	struct ts_session *sess = ts_get_current_session();
	struct prop_set set = { };
	const struct tee_props *prop = NULL;
	TEE_Result res = TEE_SUCCESS;

	get_prop_set(prop_set, &set);
	prop = prop_at(&set, index);
	if (!prop)
		return TEE_ERROR_ITEM_NOT_FOUND;

	if (prop_type) {
		res = copy_to_user(prop_type, &prop->prop_type, sizeof(prop->prop_type));
		if (res)
			return res;
	}

	if (buf && blen) {
		res = with_user_len(blen, [&](size_t *len) {
			if (prop->get_prop_func)
				return prop->get_prop_func(sess, buf, len);
			return put_prop(buf, len, prop->data, prop->len);
		});
		if (res)
			return res;
	}

	if (name && name_len) {
		res = with_user_len(name_len, [&](size_t *len) {
			return put_prop(name, len, prop->name, strlen(prop->name) + 1);
		});
		if (res)
			return res;
	}
	return TEE_SUCCESS;
}

TEE_Result syscall_get_property_name_to_index(unsigned long prop_set, void *name,
					      unsigned long name_len, uint32_t *index)
{
	struct prop_set set = { };
	const struct tee_props *prop = NULL;
	char *kname = NULL;
	uint32_t i = 0;
	TEE_Result res = TEE_SUCCESS;

	if (!get_prop_set(prop_set, &set))
		return TEE_ERROR_ITEM_NOT_FOUND;
	if (!name || !name_len)
		return TEE_ERROR_BAD_PARAMETERS;
	res = check_user_access(TEE_MEMORY_ACCESS_READ | TEE_MEMORY_ACCESS_ANY_OWNER, name, name_len);
	if (res)
		return res;
	kname = (char *)malloc(name_len);
	if (!kname)
		return TEE_ERROR_OUT_OF_MEMORY;
	res = copy_from_user(kname, name, name_len);
	if (res)
		goto out;
	// The last byte is overwritten, so name_len has to count the terminator: "gpd.ta.appID" has 12
	// characters and needs 13. With 12 it is searched as "gpd.ta.appI" and not found.
	kname[name_len - 1] = '\0';

	res = TEE_ERROR_ITEM_NOT_FOUND;
	for (i = 0; (prop = prop_at(&set, i)); i++) {
		if (!strcmp(kname, prop->name)) {
			res = copy_to_user(index, &i, sizeof(i));
			break;
		}
	}
out:
	free_wipe(kname);
	return res;
}

// Sessions to other TAs

static struct user_ta_ctx *current_user_ta_ctx(void)
{
	return to_user_ta_ctx(ts_get_current_session()->ctx);
}

// The identity is taken from the caller's context and not from its arguments, so a TA cannot name
// another one as the caller here.
static void set_caller_identity(TEE_Identity *id, struct user_ta_ctx *utc)
{
	id->login = TEE_LOGIN_TRUSTED_APP;
	id->uuid = utc->ta_ctx.ts_ctx.uuid;
}

static bool is_memref(uint32_t type)
{
	// Relies on the input, output and inout memref types being consecutive values.
	return type >= TEE_PARAM_TYPE_MEMREF_INPUT && type <= TEE_PARAM_TYPE_MEMREF_INOUT;
}

// Turns a TA's parameter block into the kernel's form in two passes. The first checks access and
// records memrefs as plain addresses on mobj_virt; the second, skipped for a pseudo-TA, replaces
// these by a memory object and an offset. called is NULL while a session is being opened, and then
// the second pass runs. After an error param may be partly filled, and the callers here drop it.
TEE_Result tee_svc_copy_param(struct user_mode_ctx *caller, struct tee_ta_session *called,
			      struct utee_params *usr_param, struct tee_ta_param *param)
{
	struct utee_params up = { };
	TEE_Result res = TEE_SUCCESS;

	memset(param, 0, sizeof(*param));
	if (!usr_param)
		return TEE_SUCCESS;
	res = vm_check_access_rights(caller, TEE_MEMORY_ACCESS_READ | TEE_MEMORY_ACCESS_WRITE |
					     TEE_MEMORY_ACCESS_ANY_OWNER,
				     (uaddr_t)usr_param, sizeof(up));
	if (res)
		return res;
	// From here on the block is read from this copy; a second read could give a type or address
	// other than the one checked.
	memcpy(&up, usr_param, sizeof(up));
	param->types = (uint32_t)up.types;

	for (size_t n = 0; n < TEE_NUM_PARAMS; n++) {
		uint32_t type = TEE_PARAM_TYPE_GET(param->types, n);
		// A parameter has two 64-bit slots: parameter 1 uses vals[2] and vals[3], as values a and
		// b or as address and size.
		uint64_t a = up.vals[2 * n];
		uint64_t b = up.vals[2 * n + 1];
		uint32_t flags = TEE_MEMORY_ACCESS_READ | TEE_MEMORY_ACCESS_ANY_OWNER;

		switch (type) {
		case TEE_PARAM_TYPE_VALUE_INPUT:
		case TEE_PARAM_TYPE_VALUE_INOUT:
			param->u[n].val.a = (uint32_t)a;
			param->u[n].val.b = (uint32_t)b;
			break;
		case TEE_PARAM_TYPE_MEMREF_OUTPUT:
		case TEE_PARAM_TYPE_MEMREF_INOUT:
			flags |= TEE_MEMORY_ACCESS_WRITE;
			[[fallthrough]];
		case TEE_PARAM_TYPE_MEMREF_INPUT:
			// A null buffer of size 0 is allowed and keeps the cleared entry, without a memory
			// object; a null buffer with a size is refused.
			if (!a) {
				if (b)
					return TEE_ERROR_BAD_PARAMETERS;
				break;
			}
			res = vm_check_access_rights(caller, flags, a, b);
			if (res)
				return res;
			param->u[n].mem.mobj = &mobj_virt;
			param->u[n].mem.offs = a;
			param->u[n].mem.size = b;
			break;
		// An output value is not read from the caller: it stays 0 from the memset, so a leftover
		// word in the block does not reach the called TA.
		default:
			break;
		}
	}

	// A pseudo-TA runs in the caller's address space; a TA sees only the
	// memory objects behind the caller's shared buffers.
	if (called && is_pseudo_ta_ctx(called->ts_sess.ctx))
		return TEE_SUCCESS;
	for (size_t n = 0; n < TEE_NUM_PARAMS; n++) {
		void *va = (void *)param->u[n].mem.offs;
		size_t size = param->u[n].mem.size;

		if (!is_memref(TEE_PARAM_TYPE_GET(param->types, n)) || !param->u[n].mem.mobj)
			continue;
		// An empty buffer has nothing to look up, so its address is dropped and it goes on like a
		// null one.
		if (!size) {
			param->u[n].mem.mobj = NULL;
			param->u[n].mem.offs = 0;
			continue;
		}
		if (vm_buf_is_inside_um_private(caller, va, size))
			return TEE_ERROR_BAD_PARAMETERS;
		res = vm_buf_to_mboj_offs(caller, va, size, &param->u[n].mem.mobj,
					  &param->u[n].mem.offs);
		if (res)
			return res;
	}
	return TEE_SUCCESS;
}

// Writes results into the block that tee_svc_copy_param read. For a memref the size word changes
// and the address is left alone; for a value both words change. A null usr_param gave types of 0,
// so nothing is written through it.
TEE_Result tee_svc_update_out_param(struct tee_ta_param *param, struct utee_params *usr_param)
{
	TEE_Result res = TEE_SUCCESS;

	for (size_t n = 0; n < TEE_NUM_PARAMS && !res; n++) {
		uint64_t v[2] = { };

		switch (TEE_PARAM_TYPE_GET(param->types, n)) {
		case TEE_PARAM_TYPE_MEMREF_OUTPUT:
		case TEE_PARAM_TYPE_MEMREF_INOUT:
			v[0] = param->u[n].mem.size;
			res = copy_to_user(&usr_param->vals[2 * n + 1], v, sizeof(v[0]));
			break;
		case TEE_PARAM_TYPE_VALUE_OUTPUT:
		case TEE_PARAM_TYPE_VALUE_INOUT:
			v[0] = param->u[n].val.a;
			v[1] = param->u[n].val.b;
			res = copy_to_user(&usr_param->vals[2 * n], v, sizeof(v));
			break;
		default:
			break;
		}
	}
	return res;
}

TEE_Result syscall_open_ta_session(const TEE_UUID *dest, unsigned long cancel_req_to,
				   struct utee_params *usr_param, uint32_t *ta_sess,
				   uint32_t *ret_orig)
{
	struct user_ta_ctx *utc = current_user_ta_ctx();
	TEE_UUID *uuid = (TEE_UUID *)malloc(sizeof(*uuid));
	struct tee_ta_param *param = (struct tee_ta_param *)malloc(sizeof(*param));
	TEE_Identity *clnt_id = (TEE_Identity *)malloc(sizeof(*clnt_id));
	struct tee_ta_session *s = NULL;
	uint32_t ret_o = TEE_ORIGIN_TEE;
	TEE_Result res = TEE_ERROR_OUT_OF_MEMORY;

	if (!uuid || !param || !clnt_id)
		goto out_free;
	set_caller_identity(clnt_id, utc);
	res = copy_from_user_private(uuid, dest, sizeof(*uuid));
	if (res)
		goto out;
	// There is no session yet to tell a pseudo-TA from a TA, so NULL asks for the conversion to
	// memory objects.
	res = tee_svc_copy_param(&utc->uctx, NULL, usr_param, param);
	if (res)
		goto out;
	res = tee_ta_open_session(&ret_o, &s, &utc->open_sessions, uuid, clnt_id,
				  (uint32_t)cancel_req_to, param);
	// Opening may have put another address space in place. The caller's must be back before the
	// copies below, and ret_orig is copied on the error path too, so this comes before the test of
	// res.
	vm_set_ctx(&utc->ta_ctx.ts_ctx);
	if (res)
		goto out;
	res = tee_svc_update_out_param(param, usr_param);
	if (!res) {
		uint32_t id = tee_ta_session_id(s);

		(void)copy_to_user_private(ta_sess, &id, sizeof(id));
	}
	// Gives back the hold from opening; the session itself stays in open_sessions for later calls
	// by id.
	tee_ta_put_session(s);
out:
	(void)copy_to_user_private(ret_orig, &ret_o, sizeof(ret_o));
out_free:
	free_wipe(uuid);
	free_wipe(param);
	free_wipe(clnt_id);
	return res;
}

TEE_Result syscall_close_ta_session(unsigned long ta_sess)
{
	struct user_ta_ctx *utc = current_user_ta_ctx();
	TEE_Identity clnt_id = { };
	struct tee_ta_session *s = NULL;

	// Session ids are 32 bits wide. Without this test 0x100000005 would be cut to 5 and close a
	// different session.
	if (ta_sess > UINT32_MAX)
		return TEE_ERROR_ITEM_NOT_FOUND;
	set_caller_identity(&clnt_id, utc);
	s = tee_ta_get_session((uint32_t)ta_sess, true, &utc->open_sessions);
	return tee_ta_close_session(s, &utc->open_sessions, &clnt_id);
}

TEE_Result syscall_invoke_ta_command(unsigned long ta_sess, unsigned long cancel_req_to,
				     unsigned long cmd_id, struct utee_params *usr_param,
				     uint32_t *ret_orig)
{
	struct user_ta_ctx *utc = current_user_ta_ctx();
	TEE_Identity clnt_id = { };
	struct tee_ta_param param = { };
	struct tee_ta_session *called = NULL;
	uint32_t ret_o = TEE_ORIGIN_TEE;
	TEE_Result res = TEE_SUCCESS;

	if (ta_sess > UINT32_MAX)
		return TEE_ERROR_BAD_PARAMETERS;
	called = tee_ta_get_session((uint32_t)ta_sess, true, &utc->open_sessions);
	if (!called)
		return TEE_ERROR_BAD_PARAMETERS;
	set_caller_identity(&clnt_id, utc);
	res = tee_svc_copy_param(&utc->uctx, called, usr_param, &param);
	if (res)
		goto out;
	res = tee_ta_invoke_command(&ret_o, called, &clnt_id, (uint32_t)cancel_req_to,
				    (uint32_t)cmd_id, &param);
	// A failed command may still have outputs to deliver, such as the needed size with
	// TEE_ERROR_SHORT_BUFFER, so they are copied for other errors as well.
	if (res != TEE_ERROR_TARGET_DEAD) {
		TEE_Result res2 = tee_svc_update_out_param(&param, usr_param);

		// A failed write-back replaces the command's result, and the origin changes with it, since
		// the error then arises here and not in the called TA.
		if (res2) {
			res = res2;
			ret_o = TEE_ORIGIN_TEE;
		}
	}
out:
	// A failed parameter copy comes through here too, so the hold from tee_ta_get_session is given
	// back.
	tee_ta_put_session(called);
	(void)copy_to_user_private(ret_orig, &ret_o, sizeof(ret_o));
	return res;
}

TEE_Result syscall_check_access_rights(unsigned long flags, const void *buf, size_t len)
{
	return check_user_access((uint32_t)flags, buf, len);
}

// Cancellation

static struct tee_ta_session *current_ta_session(void)
{
	return to_ta_session(ts_get_current_session());
}

TEE_Result syscall_get_cancellation_flag(uint32_t *cancel)
{
	uint32_t c = tee_ta_session_is_cancelled(current_ta_session(), NULL);

	return copy_to_user(cancel, &c, sizeof(c));
}

// The old mask goes out before the new one is set: if that copy fails, the mask stays as it was
// and the TA sees an error.
static TEE_Result set_cancel_mask(uint32_t *old_mask, bool mask)
{
	struct tee_ta_session *s = current_ta_session();
	uint32_t m = __atomic_load_n(&s->cancel_mask, __ATOMIC_RELAXED);
	TEE_Result res = copy_to_user(old_mask, &m, sizeof(m));

	if (!res)
		__atomic_store_n(&s->cancel_mask, mask, __ATOMIC_RELAXED);
	return res;
}

TEE_Result syscall_unmask_cancellation(uint32_t *old_mask)
{
	return set_cancel_mask(old_mask, false);
}

TEE_Result syscall_mask_cancellation(uint32_t *old_mask)
{
	return set_cancel_mask(old_mask, true);
}

// Waiting and time

TEE_Result syscall_wait(unsigned long timeout)
{
	struct tee_ta_session *s = current_ta_session();
	uint32_t ms = (uint32_t)timeout;
	TEE_Time base = { };
	TEE_Time now = { };
	TEE_Result res = tee_time_get_sys_time(&base);

	if (res)
		return res;
	// The clock is read again after each wait, so a wait that ends early is followed by another.
	// Cancellation is tested before the elapsed time and wins if both apply, even for a timeout of
	// 0.
	while (true) {
		uint32_t elapsed = 0;

		res = tee_time_get_sys_time(&now);
		if (res)
			return res;
		if (tee_ta_session_is_cancelled(s, &now))
			return TEE_ERROR_CANCEL;
		// Unsigned arithmetic makes the borrow come out right: from 10 s 900 ms to 12 s 100 ms it
		// gives 2000 + 100 - 900 = 1200, and a timeout of 1500 then waits 300 more.
		elapsed = (now.seconds - base.seconds) * 1000 + now.millis - base.millis;
		if (elapsed >= ms)
			return TEE_SUCCESS;
		tee_time_wait(ms - elapsed);
	}
}

TEE_Result syscall_get_time(unsigned long cat, TEE_Time *mytime)
{
	struct ts_session *sess = ts_get_current_session();
	TEE_Time t = { };
	TEE_Result res = TEE_SUCCESS;
	TEE_Result res2 = TEE_SUCCESS;

	switch (cat) {
	case UTEE_TIME_CAT_SYSTEM:
		res = tee_time_get_sys_time(&t);
		break;
	case UTEE_TIME_CAT_TA_PERSISTENT:
		// Persistent time is looked up by the TA's UUID, the same key syscall_set_ta_time writes
		// under.
		res = tee_time_get_ta_time(&sess->ctx->uuid, &t);
		break;
	case UTEE_TIME_CAT_REE:
		res = tee_time_get_ree_time(&t);
		break;
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
	// TEE_ERROR_OVERFLOW does not stop the copy: the TA gets the time that was read and the error
	// with it.
	if (res != TEE_SUCCESS && res != TEE_ERROR_OVERFLOW)
		return res;
	res2 = copy_to_user_private(mytime, &t, sizeof(t));
	return res2 ? res2 : res;
}

TEE_Result syscall_set_ta_time(const TEE_Time *mytime)
{
	struct ts_session *sess = ts_get_current_session();
	TEE_Time t = { };
	TEE_Result res = copy_from_user_private(&t, mytime, sizeof(t));

	if (res)
		return res;
	return tee_time_set_ta_time(&sess->ctx->uuid, &t);
}
