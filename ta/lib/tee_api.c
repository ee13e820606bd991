// The Internal Core API functions of the kit, over the TA system calls.
#include <string.h>
#include <ta_kit.h>
#include <user_printf.h>
#include <utee_syscalls.h>

#define PROP_TYPE_BOOL 0
#define PROP_TYPE_U32 1
#define PROP_TYPE_UUID 2
#define PROP_TYPE_IDENTITY 3
#define PROP_TYPE_STRING 4
#define PROP_TYPE_BINARY_BLOCK 5
#define PROP_TYPE_U64 6

static int is_memref(uint32_t t)
{
	return t >= TEE_PARAM_TYPE_MEMREF_INPUT && t <= TEE_PARAM_TYPE_MEMREF_INOUT;
}

static int is_output(uint32_t t)
{
	return t == TEE_PARAM_TYPE_VALUE_OUTPUT || t == TEE_PARAM_TYPE_VALUE_INOUT ||
	       t == TEE_PARAM_TYPE_MEMREF_OUTPUT || t == TEE_PARAM_TYPE_MEMREF_INOUT;
}

void utee_params_from_ta(struct utee_params *up, uint32_t types, const TEE_Param *params)
{
	up->types = types;
	for (int n = 0; n < TEE_NUM_PARAMS; n++) {
		uint32_t t = TEE_PARAM_TYPE_GET(types, n);

		if (is_memref(t)) {
			up->vals[2 * n] = (uintptr_t)params[n].memref.buffer;
			up->vals[2 * n + 1] = params[n].memref.size;
		} else if (t != TEE_PARAM_TYPE_NONE) {
			up->vals[2 * n] = params[n].value.a;
			up->vals[2 * n + 1] = params[n].value.b;
		} else {
			up->vals[2 * n] = 0;
			up->vals[2 * n + 1] = 0;
		}
	}
}

void utee_params_to_ta(TEE_Param *params, uint32_t types, const struct utee_params *up,
		       int outputs_only)
{
	for (int n = 0; n < TEE_NUM_PARAMS; n++) {
		uint32_t t = TEE_PARAM_TYPE_GET(types, n);

		if (outputs_only && !is_output(t))
			continue;
		if (is_memref(t)) {
			if (!outputs_only)
				params[n].memref.buffer = (void *)(uintptr_t)up->vals[2 * n];
			params[n].memref.size = (size_t)up->vals[2 * n + 1];
		} else if (t != TEE_PARAM_TYPE_NONE) {
			params[n].value.a = (uint32_t)up->vals[2 * n];
			params[n].value.b = (uint32_t)up->vals[2 * n + 1];
		} else if (!outputs_only) {
			memset(&params[n], 0, sizeof(params[n]));
		}
	}
}

void *TEE_Malloc(size_t size, uint32_t hint)
{
	void *p;

	if (hint & ~(uint32_t)(TEE_MALLOC_NO_FILL | TEE_MALLOC_NO_SHARE))
		return NULL;
	p = malloc(size ? size : 1);
	if (p && !(hint & TEE_MALLOC_NO_FILL))
		memset(p, 0, size);
	return p;
}

void *TEE_Realloc(void *buffer, size_t new_size)
{
	return realloc(buffer, new_size);
}

void TEE_Free(void *buffer)
{
	free(buffer);
}

void *TEE_MemMove(void *dest, const void *src, size_t size)
{
	return memmove(dest, src, size);
}

int32_t TEE_MemCompare(const void *a, const void *b, size_t size)
{
	int r = memcmp(a, b, size);

	return r < 0 ? -1 : r > 0;
}

void TEE_MemFill(void *buffer, uint32_t x, size_t size)
{
	memset(buffer, (int)x, size);
}

TEE_Result TEE_CheckMemoryAccessRights(uint32_t flags, void *buffer, size_t size)
{
	return _utee_check_access_rights(flags, buffer, size);
}

void TEE_Panic(TEE_Result code)
{
	_utee_panic(code);
}

/*
 * A property enumerator: a handle that is no pseudo-handle points to one.
 * The kernel numbers each set's properties, so it walks the indices.
 */
struct prop_enum {
	uint32_t set;
	uint32_t index;
	bool started;
};

static bool is_pseudo_handle(TEE_PropSetHandle h)
{
	return h == TEE_PROPSET_TEE_IMPLEMENTATION || h == TEE_PROPSET_CURRENT_CLIENT ||
	       h == TEE_PROPSET_CURRENT_TA;
}

TEE_Result TEE_AllocatePropertyEnumerator(TEE_PropSetHandle *enumerator)
{
	struct prop_enum *e = TEE_Malloc(sizeof(*e), 0);

	if (!e)
		return TEE_ERROR_OUT_OF_MEMORY;
	*enumerator = (TEE_PropSetHandle)e;
	return TEE_SUCCESS;
}

void TEE_FreePropertyEnumerator(TEE_PropSetHandle enumerator)
{
	TEE_Free(enumerator);
}

void TEE_StartPropertyEnumerator(TEE_PropSetHandle enumerator, TEE_PropSetHandle set)
{
	struct prop_enum *e = (struct prop_enum *)enumerator;

	e->set = (uint32_t)(uintptr_t)set;
	e->index = 0;
	e->started = true;
}

void TEE_ResetPropertyEnumerator(TEE_PropSetHandle enumerator)
{
	((struct prop_enum *)enumerator)->started = false;
}

/* The enumerator's current property: its name, value and type. */
static TEE_Result enum_prop(TEE_PropSetHandle enumerator, void *name, uint32_t *name_len,
			    void *buf, uint32_t *len, uint32_t *type)
{
	struct prop_enum *e = (struct prop_enum *)enumerator;

	if (!e->started)
		return TEE_ERROR_ITEM_NOT_FOUND;
	return _utee_get_property(e->set, e->index, name, name_len, buf, len, type);
}

TEE_Result TEE_GetPropertyName(TEE_PropSetHandle enumerator, void *name, size_t *name_len)
{
	uint32_t len = 0;
	TEE_Result res;

	if (!name_len)
		return TEE_ERROR_BAD_PARAMETERS;
	len = *name_len > UINT32_MAX ? UINT32_MAX : (uint32_t)*name_len;
	res = enum_prop(enumerator, name, &len, NULL, NULL, NULL);
	if (res == TEE_SUCCESS || res == TEE_ERROR_SHORT_BUFFER)
		*name_len = len;
	return res;
}

TEE_Result TEE_GetNextProperty(TEE_PropSetHandle enumerator)
{
	struct prop_enum *e = (struct prop_enum *)enumerator;
	uint32_t type = 0;
	TEE_Result res;

	if (!e->started)
		return TEE_ERROR_ITEM_NOT_FOUND;
	e->index++;
	res = enum_prop(enumerator, NULL, NULL, NULL, NULL, &type);
	if (res)
		e->started = false;
	return res;
}

/* Looks a property up by name (an enumerator: its current one): its type
 * and value (*len: in, the room). */
static TEE_Result get_prop(TEE_PropSetHandle set, const char *name, void *buf, uint32_t *len,
			   uint32_t *type)
{
	uint32_t index = 0;
	TEE_Result res;

	if (!is_pseudo_handle(set))
		return enum_prop(set, NULL, NULL, buf, len, type);
	if (!name)
		return TEE_ERROR_ITEM_NOT_FOUND;
	res = _utee_get_property_name_to_index((uintptr_t)set, name, strlen(name) + 1, &index);
	if (res)
		return res;
	return _utee_get_property((uintptr_t)set, index, NULL, NULL, buf, len, type);
}

/* A fixed-size property of one type. */
static TEE_Result get_fixed(TEE_PropSetHandle set, const char *name, uint32_t want, void *out,
			    uint32_t size)
{
	uint8_t buf[32] = { 0 };
	uint32_t len = sizeof(buf);
	uint32_t type = 0;
	TEE_Result res;

	res = get_prop(set, name, buf, &len, &type);
	if (res)
		return res;
	if (type != want || len > size)
		return TEE_ERROR_BAD_FORMAT;
	memcpy(out, buf, size);
	return TEE_SUCCESS;
}

/* A property of one type whose size the caller's room bounds: *value_len
 * gets the size, also with TEE_ERROR_SHORT_BUFFER. */
static TEE_Result get_sized(TEE_PropSetHandle set, const char *name, uint32_t want, void *value,
			    size_t *value_len)
{
	uint32_t len;
	uint32_t type = 0;
	TEE_Result res;

	if (!value_len)
		return TEE_ERROR_BAD_PARAMETERS;
	len = *value_len > UINT32_MAX ? UINT32_MAX : (uint32_t)*value_len;
	res = get_prop(set, name, value, &len, &type);
	if (res != TEE_SUCCESS && res != TEE_ERROR_SHORT_BUFFER)
		return res;
	if (type != want)
		return TEE_ERROR_BAD_FORMAT;
	*value_len = len;
	return res;
}

TEE_Result TEE_GetPropertyAsString(TEE_PropSetHandle set, const char *name, char *value,
				   size_t *value_len)
{
	return get_sized(set, name, PROP_TYPE_STRING, value, value_len);
}

TEE_Result TEE_GetPropertyAsBool(TEE_PropSetHandle set, const char *name, bool *value)
{
	uint32_t v = 0;
	TEE_Result res = get_fixed(set, name, PROP_TYPE_BOOL, &v, sizeof(v));

	if (!res)
		*value = v != 0;
	return res;
}

TEE_Result TEE_GetPropertyAsU32(TEE_PropSetHandle set, const char *name, uint32_t *value)
{
	return get_fixed(set, name, PROP_TYPE_U32, value, sizeof(*value));
}

TEE_Result TEE_GetPropertyAsU64(TEE_PropSetHandle set, const char *name, uint64_t *value)
{
	return get_fixed(set, name, PROP_TYPE_U64, value, sizeof(*value));
}

TEE_Result TEE_GetPropertyAsUUID(TEE_PropSetHandle set, const char *name, TEE_UUID *value)
{
	return get_fixed(set, name, PROP_TYPE_UUID, value, sizeof(*value));
}

TEE_Result TEE_GetPropertyAsIdentity(TEE_PropSetHandle set, const char *name,
				     TEE_Identity *value)
{
	return get_fixed(set, name, PROP_TYPE_IDENTITY, value, sizeof(*value));
}

TEE_Result TEE_GetPropertyAsBinaryBlock(TEE_PropSetHandle set, const char *name, void *value,
					size_t *value_len)
{
	return get_sized(set, name, PROP_TYPE_BINARY_BLOCK, value, value_len);
}

TEE_Result TEE_OpenTASession(const TEE_UUID *destination, uint32_t cancellation_timeout,
			     uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS],
			     TEE_TASessionHandle *session, uint32_t *return_origin)
{
	TEE_Param none[TEE_NUM_PARAMS] = { 0 };
	struct utee_params up;
	uint32_t id = 0;
	uint32_t origin = TEE_ORIGIN_TEE;
	TEE_Result res;

	if (!params)
		params = none;
	utee_params_from_ta(&up, param_types, params);
	res = _utee_open_ta_session(destination, cancellation_timeout, &up, &id, &origin);
	utee_params_to_ta(params, param_types, &up, 1);
	/* Session ids are the kernel's references of its sessions: never 0. */
	*session = res ? TEE_HANDLE_NULL : (TEE_TASessionHandle)(uintptr_t)id;
	if (return_origin)
		*return_origin = origin;
	return res;
}

void TEE_CloseTASession(TEE_TASessionHandle session)
{
	if (session != TEE_HANDLE_NULL && _utee_close_ta_session((uintptr_t)session))
		TEE_Panic(TEE_ERROR_BAD_PARAMETERS);
}

TEE_Result TEE_InvokeTACommand(TEE_TASessionHandle session, uint32_t cancellation_timeout,
			       uint32_t command_id, uint32_t param_types,
			       TEE_Param params[TEE_NUM_PARAMS], uint32_t *return_origin)
{
	TEE_Param none[TEE_NUM_PARAMS] = { 0 };
	struct utee_params up;
	uint32_t origin = TEE_ORIGIN_TEE;
	TEE_Result res;

	if (!params)
		params = none;
	utee_params_from_ta(&up, param_types, params);
	res = _utee_invoke_ta_command((uintptr_t)session, cancellation_timeout, command_id, &up,
				      &origin);
	utee_params_to_ta(params, param_types, &up, 1);
	if (return_origin)
		*return_origin = origin;
	return res;
}

static bool get_flag(TEE_Result (*call)(uint32_t *))
{
	uint32_t v = 0;

	if (call(&v))
		TEE_Panic(TEE_ERROR_GENERIC);
	return v != 0;
}

bool TEE_GetCancellationFlag(void)
{
	return get_flag(_utee_get_cancellation_flag);
}

bool TEE_UnmaskCancellation(void)
{
	return get_flag(_utee_unmask_cancellation);
}

bool TEE_MaskCancellation(void)
{
	return get_flag(_utee_mask_cancellation);
}

TEE_Result TEE_Wait(uint32_t timeout)
{
	TEE_Result res = _utee_wait(timeout);

	if (res != TEE_SUCCESS && res != TEE_ERROR_CANCEL)
		TEE_Panic(res);
	return res;
}

void TEE_GetSystemTime(TEE_Time *time)
{
	TEE_Result res = _utee_get_time(UTEE_TIME_CAT_SYSTEM, time);

	if (res)
		TEE_Panic(res);
}

void TEE_GetREETime(TEE_Time *time)
{
	TEE_Result res = _utee_get_time(UTEE_TIME_CAT_REE, time);

	if (res)
		TEE_Panic(res);
}

TEE_Result TEE_GetTAPersistentTime(TEE_Time *time)
{
	TEE_Result res = _utee_get_time(UTEE_TIME_CAT_TA_PERSISTENT, time);

	if (res != TEE_SUCCESS && res != TEE_ERROR_TIME_NOT_SET && res != TEE_ERROR_OVERFLOW)
		TEE_Panic(res);
	return res;
}

TEE_Result TEE_SetTAPersistentTime(const TEE_Time *time)
{
	TEE_Result res = _utee_set_ta_time(time);

	if (res != TEE_SUCCESS && res != TEE_ERROR_OUT_OF_MEMORY &&
	    res != TEE_ERROR_STORAGE_NO_SPACE)
		TEE_Panic(res);
	return res;
}

void trace_printf(const char *prefix, const char *fmt, ...)
{
	char buf[256];
	va_list ap;
	size_t n = strnlen(prefix, 32);
	int m;

	memcpy(buf, prefix, n);
	va_start(ap, fmt);
	m = user_vsnprintf(buf + n, sizeof(buf) - n - 1, fmt, ap);
	va_end(ap);
	if (m < 0)
		m = 0;
	n += (size_t)m < sizeof(buf) - n - 2 ? (size_t)m : sizeof(buf) - n - 2;
	buf[n++] = '\n';
	_utee_log(buf, n);
}
