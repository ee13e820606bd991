// A TA that exercises the kit: parameters, heap, properties, time, panics
// and faults, and TA-to-TA calls.
#include <string.h>
#include <tee_internal_api.h>
#include <test_ta.h>

TEE_Result TA_OpenSessionEntryPoint(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS],
				    void **sess_ctx)
{
	*sess_ctx = NULL;
	return TEE_SUCCESS;
}

void TA_CloseSessionEntryPoint(void *sess_ctx)
{
}

static TEE_Result values(uint32_t types, TEE_Param *p)
{
	if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
				     TEE_PARAM_TYPE_VALUE_INOUT, TEE_PARAM_TYPE_NONE))
		return TEE_ERROR_BAD_PARAMETERS;
	p[1].value.a = p[0].value.a + p[0].value.b;
	p[1].value.b = p[0].value.a ^ p[0].value.b;
	p[2].value.a++;
	p[2].value.b++;
	return TEE_SUCCESS;
}

static TEE_Result memref(uint32_t types, TEE_Param *p)
{
	const uint8_t *in = p[0].memref.buffer;
	uint8_t *out = p[1].memref.buffer;
	size_t n = p[0].memref.size;

	if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
				     TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE))
		return TEE_ERROR_BAD_PARAMETERS;
	if (p[1].memref.size < n) {
		p[1].memref.size = n;
		return TEE_ERROR_SHORT_BUFFER;
	}
	for (size_t i = 0; i < n; i++)
		out[i] = in[n - 1 - i];
	p[1].memref.size = n;
	return TEE_SUCCESS;
}

static TEE_Result heap(TEE_Param *p)
{
	uint32_t count = p[0].value.a;
	uint32_t size = p[0].value.b;
	uint8_t **blocks;
	TEE_Result res = TEE_SUCCESS;

	blocks = TEE_Malloc(count * sizeof(*blocks), TEE_MALLOC_FILL_ZERO);
	if (!blocks)
		return TEE_ERROR_OUT_OF_MEMORY;
	for (uint32_t i = 0; i < count; i++) {
		blocks[i] = TEE_Malloc(size, TEE_MALLOC_NO_FILL);
		if (!blocks[i]) {
			res = TEE_ERROR_OUT_OF_MEMORY;
			break;
		}
		TEE_MemFill(blocks[i], i, size);
	}
	for (uint32_t i = 0; i < count && blocks[i]; i++)
		for (uint32_t j = 0; j < size; j++)
			if (blocks[i][j] != (uint8_t)i)
				res = TEE_ERROR_GENERIC;
	/* Every other one first, so that merging frees is exercised. */
	for (uint32_t i = 0; i < count; i += 2)
		TEE_Free(blocks[i]);
	for (uint32_t i = 1; i < count; i += 2)
		TEE_Free(blocks[i]);
	TEE_Free(blocks);
	return res;
}

static TEE_Result props(TEE_Param *p)
{
	size_t len = p[0].memref.size;
	bool ecc = false;
	TEE_Result res;

	res = TEE_GetPropertyAsString(TEE_PROPSET_TEE_IMPLEMENTATION, "gpd.tee.apiversion",
				      p[0].memref.buffer, &len);
	p[0].memref.size = len;
	if (res)
		return res;
	res = TEE_GetPropertyAsU32(TEE_PROPSET_TEE_IMPLEMENTATION, "gpd.tee.tui.session.timeout",
				   &p[1].value.a);
	if (!res)
		res = TEE_GetPropertyAsBool(TEE_PROPSET_TEE_IMPLEMENTATION,
					    "gpd.tee.cryptography.ecc", &ecc);
	p[1].value.b = ecc;
	return res;
}

static TEE_Result call(TEE_Param *p)
{
	uint32_t types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
					 TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
	TEE_Param q[TEE_NUM_PARAMS] = { 0 };
	TEE_TASessionHandle s = TEE_HANDLE_NULL;
	TEE_UUID self;
	uint32_t origin = 0;
	TEE_Result res;

	if (!p[0].value.a)
		return TEE_SUCCESS;
	res = TEE_GetPropertyAsUUID(TEE_PROPSET_CURRENT_TA, "gpd.ta.appID", &self);
	if (res)
		return res;
	res = TEE_OpenTASession(&self, TEE_TIMEOUT_INFINITE, 0, NULL, &s, &origin);
	if (!res) {
		q[0].value.a = p[0].value.a - 1;
		res = TEE_InvokeTACommand(s, TEE_TIMEOUT_INFINITE, KIT_TA_CMD_CALL, types, q,
					  &origin);
		TEE_CloseTASession(s);
	}
	p[1].value.a = origin;
	return res;
}

TEE_Result TA_InvokeCommandEntryPoint(void *sess_ctx, uint32_t cmd_id, uint32_t param_types,
				      TEE_Param params[TEE_NUM_PARAMS])
{
	TEE_Time t;

	switch (cmd_id) {
	case KIT_TA_CMD_VALUES:
		return values(param_types, params);
	case KIT_TA_CMD_MEMREF:
		return memref(param_types, params);
	case KIT_TA_CMD_PANIC:
		TEE_Panic(params[0].value.a);
	case KIT_TA_CMD_FAULT:
		*(volatile uint32_t *)(uintptr_t)params[0].value.a = 1;
		return TEE_ERROR_GENERIC;
	case KIT_TA_CMD_MALLOC:
		return heap(params);
	case KIT_TA_CMD_PROPS:
		return props(params);
	case KIT_TA_CMD_TIME:
		TEE_GetSystemTime(&t);
		params[0].value.a = t.seconds;
		params[0].value.b = t.millis;
		TEE_GetREETime(&t);
		params[1].value.a = t.seconds;
		params[1].value.b = t.millis;
		return TEE_SUCCESS;
	case KIT_TA_CMD_WAIT:
		return TEE_Wait(params[0].value.a);
	case KIT_TA_CMD_CALL:
		return call(params);
	case KIT_TA_CMD_LOG:
		IMSG("kit TA log %u", params[0].value.a);
		return TEE_SUCCESS;
	case KIT_TA_CMD_ARCH:
		params[0].value.a = sizeof(void *);
		return TEE_SUCCESS;
	default:
		return TEE_ERROR_NOT_SUPPORTED;
	}
}
