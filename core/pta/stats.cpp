// "stats.pta": heap and pool statistics, and the two clocks, for the
// normal world.
#include <kernel/pseudo_ta.h>
#include <kernel/tee_time.h>
#include <malloc.h>
#include <mm/tee_mm.h>
#include <pta_stats.h>
#include <string.h>
#include <strlcpy.h>
#include <trace.h>

// Serves commands from the normal world: invoke_command picks a handler by command id, and the
// handlers compare the parameter types before touching a parameter, because those types decide
// which member of the parameter union is valid. Heap and pool figures go out as an array of
// fixed-size records. The assertion ties the struct to STATS_ALLOC_RECORD_SIZE, so a changed
// layout stops the build instead of shifting what a client parses. The counters belong to the
// allocators; nothing is kept here between calls.
static_assert(sizeof(struct pta_stats_alloc) == STATS_ALLOC_RECORD_SIZE);

static TEE_Result get_alloc_stats(uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
	struct pta_stats_alloc *stats = NULL;
	uint32_t pool_id = 0;
	size_t needed = 0;

	if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
				     TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE))
		return TEE_ERROR_BAD_PARAMETERS;
	pool_id = params[0].value.a;
	// STATS_NB_POOLS is itself a valid id, the last one, and ALLOC_ID_ALL selects the whole range;
	// hence > and not >=.
	if (pool_id > STATS_NB_POOLS)
		return TEE_ERROR_BAD_PARAMETERS;
	needed = sizeof(*stats) * (pool_id == ALLOC_ID_ALL ? STATS_NB_POOLS : 1);
	if (params[1].memref.size < needed) {
		// The needed size goes back with the error, so a client can ask with a size of 0, allocate
		// what is reported and call again.
		params[1].memref.size = needed;
		return TEE_ERROR_SHORT_BUFFER;
	}
	params[1].memref.size = needed;
	stats = (struct pta_stats_alloc *)params[1].memref.buffer;

	for (uint32_t id = ALLOC_ID_HEAP; id <= STATS_NB_POOLS; id++) {
		struct pta_stats_alloc rec = { };

		if (pool_id != ALLOC_ID_ALL && id != pool_id)
			continue;
		switch (id) {
		case ALLOC_ID_HEAP:
			malloc_get_stats(&rec);
			strlcpy(rec.desc, "Heap", sizeof(rec.desc));
			// The reset comes after the read; the other order would report counters already
			// cleared. The pool branch below passes the same flag down.
			if (params[0].value.b)
				malloc_reset_stats();
			break;
		case ALLOC_ID_PUBLIC_DDR:
			EMSG("public DDR not managed by secure side anymore");
			// The slot is passed over without being written, so in a full listing the record of id
			// n still sits at index n - ALLOC_ID_HEAP.
			stats++;
			continue;
		case ALLOC_ID_TA_RAM:
			tee_mm_get_pool_stats(&tee_mm_sec_ddr, &rec, params[0].value.b);
			strlcpy(rec.desc, "Secure DDR", sizeof(rec.desc));
			break;
		default:
			EMSG("Wrong pool id");
			stats++;
			continue;
		}
		// Built in secure memory, then written out whole.
		memcpy(stats++, &rec, sizeof(rec));
	}
	return TEE_SUCCESS;
}

static TEE_Result get_pager_stats(uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
	if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
				     TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_NONE)) {
		EMSG("expect 3 output values as argument");
		return TEE_ERROR_BAD_PARAMETERS;
	}
	// No pager in this system.
	for (size_t n = 0; n < 3; n++)
		params[n].value = { };
	return TEE_SUCCESS;
}

static TEE_Result get_system_time(uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
	TEE_Time ree = { };
	TEE_Time sys = { };
	TEE_Result res = TEE_SUCCESS;

	if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
				     TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE))
		return TEE_ERROR_BAD_PARAMETERS;
	// Both clocks are read before a parameter is written, so a failure of either leaves the
	// outputs as they were.
	res = tee_time_get_ree_time(&ree);
	if (res)
		return res;
	res = tee_time_get_sys_time(&sys);
	if (res)
		return res;
	params[0].value.a = ree.seconds;
	params[0].value.b = ree.millis;
	params[1].value.a = sys.seconds;
	params[1].value.b = sys.millis;
	return TEE_SUCCESS;
}

// The clock and regulator frameworks print their trees here once they
// exist; until then there is no tree to print.
static TEE_Result print_driver_info(uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
	if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_NONE,
				     TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE))
		return TEE_ERROR_BAD_PARAMETERS;
	switch (params[0].value.a) {
	case STATS_DRIVER_TYPE_CLOCK:
	case STATS_DRIVER_TYPE_REGULATOR:
		return TEE_ERROR_NOT_SUPPORTED;
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
}

static TEE_Result invoke_command(void *, uint32_t cmd_id, uint32_t types,
				 TEE_Param params[TEE_NUM_PARAMS])
{
	switch (cmd_id) {
	case STATS_CMD_PAGER_STATS:
		return get_pager_stats(types, params);
	case STATS_CMD_ALLOC_STATS:
		return get_alloc_stats(types, params);
	case STATS_CMD_MEMLEAK_STATS:
		// A type word of 0 means four parameters of type none, the one layout accepted here.
		return types ? TEE_ERROR_BAD_PARAMETERS : TEE_SUCCESS;
	case STATS_CMD_TA_STATS:
		if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_NONE,
					     TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE))
			return TEE_ERROR_BAD_PARAMETERS;
		return TEE_ERROR_NOT_SUPPORTED;
	case STATS_CMD_GET_TIME:
		return get_system_time(types, params);
	case STATS_CMD_PRINT_DRIVER_INFO:
		return print_driver_info(types, params);
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
}

pseudo_ta_register(stats, .uuid = STATS_UUID, .name = "stats.pta",
		   .flags = PTA_DEFAULT_FLAGS, .invoke_command_entry_point = invoke_command);
