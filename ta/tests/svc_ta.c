// Raw system calls for the dispatcher's tests, and a seeded stream of
// random ones: numbers in and past the table, arguments that are small,
// huge, the TA's own memory, kernel or unmapped addresses.
#include <string.h>
#include <tee_internal_api.h>
#include <tee_syscall_numbers.h>
#include <test_ta.h>
#include <utee_syscalls.h>

#ifdef __aarch64__
typedef uint64_t reg_t;
#else
typedef uint32_t reg_t;
#endif

uint64_t svc_raw(reg_t nr, const reg_t *args, uint32_t nstack);

static uint8_t scratch[256];
static const uint8_t ro_data[64] = { 1 };

TEE_Result TA_OpenSessionEntryPoint(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS],
				    void **sess_ctx)
{
	return TEE_SUCCESS;
}

void TA_CloseSessionEntryPoint(void *sess_ctx)
{
}

static uint64_t next(uint64_t *s)
{
	*s ^= *s << 13;
	*s ^= *s >> 7;
	*s ^= *s << 17;
	return *s;
}

static reg_t random_arg(uint64_t *s)
{
	static const uint64_t special[] = { 0, 1, 16, 4096, 0xFFFFFFFF, 0x82000000,
					    0x82001000, 0x40000000, (uint64_t)-1, (uint64_t)-4096 };
	uint64_t r = next(s);

	switch (r % 5) {
	case 0:
		return (reg_t)special[(r >> 8) % (sizeof(special) / sizeof(special[0]))];
	case 1:
		return (reg_t)(uintptr_t)(scratch + (r >> 8) % sizeof(scratch));
	case 2:
		return (reg_t)((r >> 8) % 512);
	default:
		return (reg_t)(r >> 3);
	}
}

static bool ends_entry(reg_t nr)
{
	/* Return and panic leave user mode; a wait could sleep for days. */
	return nr == TEE_SCN_RETURN || nr == TEE_SCN_PANIC || nr == TEE_SCN_WAIT;
}

static TEE_Result fuzz(TEE_Param *p)
{
	uint64_t s = p[0].value.a | 0x9E3779B97F4A7C15ull;
	uint32_t n = 0;
	uint64_t res = 0;

	for (; n < p[0].value.b; n++) {
		reg_t args[SVC_TA_MAX_ARGS];
		reg_t nr = (reg_t)(next(&s) % (TEE_SCN_MAX + 4));

		if (ends_entry(nr))
			continue;
		for (int i = 0; i < SVC_TA_MAX_ARGS; i++)
			args[i] = random_arg(&s);
		res = svc_raw(nr, args, (uint32_t)(next(&s) % 11));
	}
	p[1].value.a = n;
	p[1].value.b = (uint32_t)res;
	return TEE_SUCCESS;
}

static TEE_Result raw(uint32_t types, TEE_Param *p)
{
	reg_t args[SVC_TA_MAX_ARGS] = { 0 };
	const uint64_t *in = p[1].memref.buffer;
	size_t n = p[1].memref.size / sizeof(uint64_t);

	if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
				     TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_NONE))
		return TEE_ERROR_BAD_PARAMETERS;
	for (size_t i = 0; i < n && i < SVC_TA_MAX_ARGS; i++)
		args[i] = (reg_t)in[i];
	p[2].value.a = (uint32_t)svc_raw(p[0].value.a, args, p[0].value.b);
	return TEE_SUCCESS;
}

static void put_addr(TEE_Param *p, const void *a)
{
	p->value.a = (uint32_t)(uintptr_t)a;
	p->value.b = (uint32_t)((uint64_t)(uintptr_t)a >> 32);
}

static TEE_Result call_ta(TEE_Param *p)
{
	uint8_t *client = p[1].memref.buffer;
	size_t half = p[1].memref.size / 2;
	uint8_t *own = TEE_Malloc(2 * half + 1, 0);
	TEE_Param q[TEE_NUM_PARAMS] = { 0 };
	TEE_TASessionHandle sess = NULL;
	TEE_UUID uuid;
	uint32_t origin = 0;
	uint32_t types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
					 TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
	uint32_t cmd = KIT_TA_CMD_MEMREF;
	uint32_t timeout = TEE_TIMEOUT_INFINITE;
	uint8_t *buf = client;
	TEE_Result res = TEE_SUCCESS;

	if (!own || p[3].memref.size != sizeof(TEE_UUID))
		return TEE_ERROR_BAD_PARAMETERS;
	if (p[0].value.a != SVC_TA_CALL_MEMREF_CLIENT && p[0].value.a != SVC_TA_CALL_CLIENT_ID) {
		memcpy(own, client, 2 * half);
		buf = own;
	}
	q[0].memref.buffer = buf;
	q[0].memref.size = half;
	q[1].memref.buffer = buf + half;
	q[1].memref.size = half;
	if (p[0].value.a == SVC_TA_CALL_PARAMS_OWN) {
		types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INOUT, TEE_PARAM_TYPE_NONE,
					TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
		cmd = 1; /* the invoke-tests pseudo-TA's PARAMS: the sum into byte 0 */
		q[0].memref.size = 2 * half;
	} else if (p[0].value.a == SVC_TA_CALL_WAIT) {
		types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_NONE,
					TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
		cmd = SVC_TA_CMD_WAIT;
		q[0].value.a = 300;
		q[0].value.b = 1;
		if (p[0].value.b)
			timeout = p[0].value.b;
	} else if (p[0].value.a == SVC_TA_CALL_CLIENT_ID) {
		types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
					TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT);
		cmd = SVC_TA_CMD_PROP;
		q[2] = q[1];
		q[1].memref.buffer = buf;
		q[1].memref.size = half;
		q[0].value.a = 0xFFFFFFFE;
		q[0].value.b = 0;
	}
	/* The kernel reads the UUID from the TA's own memory only. */
	memcpy(&uuid, p[3].memref.buffer, sizeof(uuid));
	res = TEE_OpenTASession(&uuid, TEE_TIMEOUT_INFINITE, 0, NULL, &sess, &origin);
	if (!res) {
		res = TEE_InvokeTACommand(sess, timeout, cmd, types, q, &origin);
		if (!res && cmd == SVC_TA_CMD_PROP)
			res = q[3].value.b;
		TEE_CloseTASession(sess);
	}
	if (buf == own)
		memcpy(client, own, 2 * half);
	TEE_Free(own);
	p[2].value.a = res;
	p[2].value.b = origin;
	return TEE_SUCCESS;
}

static TEE_Result ta_time(TEE_Param *p)
{
	TEE_Time t = { p[0].value.a, p[0].value.b };
	TEE_Result set = TEE_SUCCESS;

	if (p[1].value.a)
		set = TEE_SetTAPersistentTime(&t);
	t.seconds = 0;
	t.millis = 0;
	p[3].value.b = TEE_GetTAPersistentTime(&t);
	p[3].value.a = set;
	p[2].value.a = t.seconds;
	p[2].value.b = t.millis;
	return TEE_SUCCESS;
}

static TEE_Result prop(TEE_Param *p)
{
	uint32_t blen = p[1].memref.size;
	uint32_t nlen = p[2].memref.size;
	uint32_t type = 0;

	p[3].value.b = _utee_get_property(p[0].value.a, p[0].value.b, p[2].memref.buffer, &nlen,
					  p[1].memref.buffer, &blen, &type);
	p[3].value.a = type;
	p[1].memref.size = blen;
	p[2].memref.size = nlen;
	return TEE_SUCCESS;
}

static TEE_Result enumerate(TEE_Param *p)
{
	TEE_PropSetHandle set = (TEE_PropSetHandle)(uintptr_t)p[0].value.a;
	TEE_PropSetHandle e = NULL;
	char *out = p[1].memref.buffer;
	size_t room = p[1].memref.size;
	size_t used = 0;
	char first[64] = { 0 };
	char val[64] = { 0 };
	size_t len = 0;
	uint32_t ok = 0;
	uint32_t count = 0;
	TEE_Result res = TEE_AllocatePropertyEnumerator(&e);

	if (res)
		return res;
	len = sizeof(first);
	ok |= TEE_GetNextProperty(e) == TEE_ERROR_ITEM_NOT_FOUND ? SVC_TA_ENUM_NEXT_UNSTARTED : 0;
	ok |= TEE_GetPropertyName(e, first, &len) == TEE_ERROR_ITEM_NOT_FOUND ?
		      SVC_TA_ENUM_NAME_UNSTARTED : 0;
	TEE_StartPropertyEnumerator(e, set);
	do {
		len = room - used;
		res = TEE_GetPropertyName(e, out + used, &len);
		if (res)
			break;
		used += len;
		count++;
	} while (!TEE_GetNextProperty(e));
	len = sizeof(first);
	ok |= TEE_GetPropertyName(e, first, &len) == TEE_ERROR_ITEM_NOT_FOUND ?
		      SVC_TA_ENUM_NAME_AT_END : 0;
	TEE_StartPropertyEnumerator(e, set);
	len = sizeof(first);
	if (!TEE_GetPropertyName(e, first, &len) && !strcmp(first, out))
		ok |= SVC_TA_ENUM_RESTART;
	len = sizeof(val);
	if (set == TEE_PROPSET_TEE_IMPLEMENTATION &&
	    !TEE_GetPropertyAsString(e, NULL, val, &len) && !strcmp(val, "GPD-1.1-dev"))
		ok |= SVC_TA_ENUM_VALUE;
	TEE_ResetPropertyEnumerator(e);
	ok |= TEE_GetNextProperty(e) == TEE_ERROR_ITEM_NOT_FOUND ? SVC_TA_ENUM_RESET : 0;
	TEE_FreePropertyEnumerator(e);
	p[1].memref.size = used;
	p[2].value.a = count;
	p[2].value.b = ok;
	return TEE_SUCCESS;
}

TEE_Result TA_InvokeCommandEntryPoint(void *sess_ctx, uint32_t cmd_id, uint32_t param_types,
				      TEE_Param params[TEE_NUM_PARAMS])
{
	switch (cmd_id) {
	case SVC_TA_CMD_RAW:
		return raw(param_types, params);
	case SVC_TA_CMD_FUZZ:
		if (param_types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT,
						   TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_NONE,
						   TEE_PARAM_TYPE_NONE))
			return TEE_ERROR_BAD_PARAMETERS;
		return fuzz(params);
	case SVC_TA_CMD_ADDRS:
		put_addr(params, scratch);
		put_addr(params + 1, ro_data);
		put_addr(params + 2, (const void *)svc_raw);
		return TEE_SUCCESS;
	case SVC_TA_CMD_CALL_TA:
		return call_ta(params);
	case SVC_TA_CMD_WAIT:
		if (params[0].value.b)
			TEE_UnmaskCancellation();
		return TEE_Wait(params[0].value.a);
	case SVC_TA_CMD_TA_TIME:
		return ta_time(params);
	case SVC_TA_CMD_PROP:
		return prop(params);
	case SVC_TA_CMD_ENUM:
		return enumerate(params);
	default:
		return TEE_ERROR_NOT_SUPPORTED;
	}
}
