// A pseudo-TA of the test build that shows what the framework does around
// the service (its create and destroy entries, the parameters it gets), and
// early-TA records for the device list.
#include <atomic.h>
#include <kernel/embedded_ts.h>
#include <kernel/pseudo_ta.h>

#include "test_tas.h"

#define PTA_ORDER_test 5000

static uint32_t creates;
static uint32_t destroys;

static TEE_Result create(void)
{
	atomic_inc32(&creates);
	return TEE_SUCCESS;
}

static void destroy(void)
{
	atomic_inc32(&destroys);
}

static TEE_Result invoke(void *, uint32_t cmd, uint32_t types, TEE_Param p[TEE_NUM_PARAMS])
{
	switch (cmd) {
	case TEST_PTA_CMD_COUNTS:
		if (TEE_PARAM_TYPE_GET(types, 0) != TEE_PARAM_TYPE_VALUE_OUTPUT)
			return TEE_ERROR_BAD_PARAMETERS;
		p[0].value.a = creates;
		p[0].value.b = destroys;
		return TEE_SUCCESS;
	case TEST_PTA_CMD_MEMREF:
		if (TEE_PARAM_TYPE_GET(types, 1) != TEE_PARAM_TYPE_VALUE_OUTPUT)
			return TEE_ERROR_BAD_PARAMETERS;
		p[1].value.a = !p[0].memref.buffer;
		p[1].value.b = (uint32_t)p[0].memref.size;
		return TEE_SUCCESS;
	default:
		return TEE_ERROR_NOT_IMPLEMENTED;
	}
}

pseudo_ta_register(test, .uuid = TEST_PTA_UUID, .name = "test.pta",
		   .flags = PTA_DEFAULT_FLAGS, .create_entry_point = create,
		   .destroy_entry_point = destroy, .invoke_command_entry_point = invoke);

// No image behind them: nothing opens these.
static const uint8_t no_image[1] = { };

EARLY_TA_DEFINE() = { .flags = TA_FLAG_DEVICE_ENUM, .uuid = TEST_EARLY_ENUM_UUID,
		      .size = 0, .uncompressed_size = 0, .ts = no_image };
EARLY_TA_DEFINE() = { .flags = TA_FLAG_DEVICE_ENUM_SUPP, .uuid = TEST_EARLY_ENUM_SUPP_UUID,
		      .size = 0, .uncompressed_size = 0, .ts = no_image };
EARLY_TA_DEFINE() = { .flags = TA_FLAG_DEVICE_ENUM | TA_FLAG_DEVICE_ENUM_SUPP,
		      .uuid = TEST_EARLY_ENUM_BOTH_UUID, .size = 0, .uncompressed_size = 0,
		      .ts = no_image };
