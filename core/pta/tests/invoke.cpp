// "invoke_tests.pta": entry points with which test programs of the normal
// world and of TAs exercise the kernel's parameter passing and locks.
#include <kernel/pseudo_ta.h>
#include <mm/core_mmu.h>
#include <pta_invoke_tests.h>
#include <string.h>
#include <trace.h>

#include "misc.h"

#define TA_NAME "invoke_tests.pta"

// The buffer must translate to a physical address and, where a reverse
// translation exists, back to itself.
static TEE_Result test_v2p2v(void *va, size_t size)
{
	static const enum teecore_memtypes areas[] = {
		MEM_AREA_NSEC_SHM, MEM_AREA_SDP_MEM, MEM_AREA_SHM_VASPACE,
	};
	struct ts_session *s = ts_get_current_session();
	paddr_t pa = 0;
	void *v = NULL;

	if (!va)
		return TEE_SUCCESS;
	pa = virt_to_phys(va);
	if (!pa)
		return TEE_ERROR_SECURITY;
	if (to_ta_session(s)->clnt_id.login == TEE_LOGIN_TRUSTED_APP)
		v = phys_to_virt(pa, MEM_AREA_TS_VASPACE, size);
	else
		for (size_t n = 0; n < ARRAY_SIZE(areas) && !v; n++)
			v = phys_to_virt(pa, areas[n], size);
	if (v && v != va) {
		EMSG("Failed to p2v/v2p on caller TA memref arguments");
		EMSG("va %p -> pa 0x%lx -> va %p", va, (unsigned long)pa, v);
		return TEE_ERROR_SECURITY;
	}
	return TEE_SUCCESS;
}

// The client may change its buffer meanwhile: each byte is read once,
// through a secure copy, and only the sum is written.
static TEE_Result sum_into_first_byte(TEE_Param *p)
{
	uint8_t *buf = (uint8_t *)p->memref.buffer;
	uint8_t chunk[256];
	uint8_t sum = 0;
	TEE_Result res = test_v2p2v(buf, p->memref.size);

	if (res || !p->memref.size)
		return res;
	for (size_t done = 0; done < p->memref.size; done += sizeof(chunk)) {
		size_t len = MIN(sizeof(chunk), p->memref.size - done);

		memcpy(chunk, buf + done, len);
		for (size_t n = 0; n < len; n++)
			sum += chunk[n];
	}
	buf[0] = sum;
	return TEE_SUCCESS;
}

// The parameter of the given type when it is the only one of the low
// 16 bits' nibbles that is not none; -1 otherwise.
static int single_param(uint32_t types, uint32_t type)
{
	for (int n = 0; n < TEE_NUM_PARAMS; n++)
		if ((types & 0xffff) == type << (4 * n))
			return n;
	return -1;
}

// Three value inputs and one value output, in any order.
static int sum_output_param(uint32_t types)
{
	int out = -1;

	for (int n = 0; n < TEE_NUM_PARAMS; n++) {
		uint32_t t = TEE_PARAM_TYPE_GET(types, n);

		if (t == TEE_PARAM_TYPE_VALUE_OUTPUT && out < 0)
			out = n;
		else if (t != TEE_PARAM_TYPE_VALUE_INPUT)
			return -1;
	}
	return out;
}

static TEE_Result test_entry_params(uint32_t types, TEE_Param p[TEE_NUM_PARAMS])
{
	int n = single_param(types, TEE_PARAM_TYPE_VALUE_INOUT);

	if (n >= 0) {
		p[n].value.a += p[n].value.b;
		return TEE_SUCCESS;
	}
	n = single_param(types, TEE_PARAM_TYPE_MEMREF_INOUT);
	if (n >= 0)
		return sum_into_first_byte(p + n);
	n = sum_output_param(types);
	if (n >= 0) {
		TEE_Param sum = { };

		for (int i = 0; i < TEE_NUM_PARAMS; i++) {
			if (i == n)
				continue;
			sum.value.a += p[i].value.a;
			sum.value.b += p[i].value.b;
		}
		p[n].value = sum.value;
		return TEE_SUCCESS;
	}
	EMSG("unexpected parameters");
	return TEE_ERROR_BAD_PARAMETERS;
}

static TEE_Result test_memref_null(uint32_t types, TEE_Param p[TEE_NUM_PARAMS])
{
	if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INOUT, TEE_PARAM_TYPE_NONE,
				     TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE) ||
	    p[0].memref.buffer || p[0].memref.size)
		return TEE_ERROR_BAD_PARAMETERS;
	return TEE_SUCCESS;
}

static TEE_Result invoke_command(void *, uint32_t cmd_id, uint32_t types,
				 TEE_Param params[TEE_NUM_PARAMS])
{
	switch (cmd_id) {
	case PTA_INVOKE_TESTS_CMD_TRACE:
		IMSG("pseudo TA \"%s\" says \"Hello world !\"", TA_NAME);
		return TEE_SUCCESS;
	case PTA_INVOKE_TESTS_CMD_PARAMS:
		return test_entry_params(types, params);
	case PTA_INVOKE_TESTS_CMD_SELF_TESTS:
		return core_self_tests(types, params);
	case PTA_INVOKE_TESTS_CMD_MUTEX:
		return test_mutex(types, params);
	case PTA_INVOKE_TESTS_CMD_LOCKDEP:
		return TEE_ERROR_NOT_SUPPORTED;
	case PTA_INVOKE_TESTS_CMD_MEMREF_NULL:
		return test_memref_null(types, params);
	case PTA_INVOKE_TESTS_CMD_DT_DRIVER_TESTS:
		IMSG("dt_driver tests are not embedded");
		return TEE_SUCCESS;
	// The secure data-path copies, the hash tree, the AES throughput test
	// and the mailbox bench come with their subsystems.
	case PTA_INVOKE_TESTS_CMD_COPY_NSEC_TO_SEC:
	case PTA_INVOKE_TESTS_CMD_READ_MODIFY_SEC:
	case PTA_INVOKE_TESTS_CMD_COPY_SEC_TO_NSEC:
	case PTA_INVOKE_TESTS_CMD_FS_HTREE:
	case PTA_INVOKE_TEST_CMD_AES_PERF:
	case PTA_INVOKE_TESTS_CMD_MBOX_TESTS:
		return TEE_ERROR_NOT_IMPLEMENTED;
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
}

static TEE_Result nothing_to_create(void)
{
	return TEE_SUCCESS;
}

static void nothing_to_destroy(void) {}

static TEE_Result open_session(uint32_t, TEE_Param *, void **)
{
	return TEE_SUCCESS;
}

static void close_session(void *) {}

pseudo_ta_register(invoke_tests, .uuid = PTA_INVOKE_TESTS_UUID, .name = TA_NAME,
		   .flags = PTA_DEFAULT_FLAGS | TA_FLAG_SECURE_DATA_PATH | TA_FLAG_CONCURRENT |
			    TA_FLAG_DEVICE_ENUM,
		   .create_entry_point = nothing_to_create,
		   .destroy_entry_point = nothing_to_destroy,
		   .open_session_entry_point = open_session,
		   .close_session_entry_point = close_session,
		   .invoke_command_entry_point = invoke_command);
