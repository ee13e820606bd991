// Fast calls: short requests that run to completion with every exception
// masked, on the entry stack.
#include <assert.h>
#include <kernel/notif.h>
#include <kernel/thread.h>
#include <kernel/thread_smc.h>
#include <mirel_smc.h>
#include <util.h>
#include <mm/core_mmu.h>
#include <trace.h>

// Dispatches on the identifier in a0 and writes the answer into the same register structure, so a0
// is first the request and then the status or first result. Control enters at
// thread_handle_fast_smc and reaches the switch in __tee_entry_fast through tee_entry_fast. The
// count, UID and revision queries return bare values with no status, while the other cases put a
// return code in a0. No state is kept here; the cache and notification state lies behind the
// functions called.
#define THREAD_RPC_MAX_NUM_PARAMS 4

static void tee_entry_get_api_call_count(struct thread_smc_args *args)
{
	args->a0 = MIREL_FUNCS_COUNT;
}

static void tee_entry_get_api_uuid(struct thread_smc_args *args)
{
	args->a0 = MIREL_MSG_UID_0;
	args->a1 = MIREL_MSG_UID_1;
	args->a2 = MIREL_MSG_UID_2;
	args->a3 = MIREL_MSG_UID_3;
}

static void tee_entry_get_api_revision(struct thread_smc_args *args)
{
	args->a0 = MIREL_MSG_REVISION_MAJOR;
	args->a1 = MIREL_MSG_REVISION_MINOR;
}

static void tee_entry_get_os_uuid(struct thread_smc_args *args)
{
	args->a0 = MIREL_MSG_OS_MIREL_UUID_0;
	args->a1 = MIREL_MSG_OS_MIREL_UUID_1;
	args->a2 = MIREL_MSG_OS_MIREL_UUID_2;
	args->a3 = MIREL_MSG_OS_MIREL_UUID_3;
}

static void tee_entry_get_os_revision(struct thread_smc_args *args)
{
	args->a0 = CFG_MIREL_REVISION_MAJOR;
	args->a1 = CFG_MIREL_REVISION_MINOR;
	args->a2 = CFG_MIREL_BUILD_ID;
}

static void tee_entry_exchange_capabilities(struct thread_smc_args *args)
{
	// Widening before the complement makes the mask cover the upper half of a1 too. One bit
	// besides the uniprocessor one refuses the exchange, with a1 to a3 left as they came.
	if (args->a1 & ~(uint64_t)MIREL_SMC_NSEC_CAP_UNIPROCESSOR) {
		args->a0 = MIREL_SMC_RETURN_ENOTAVAIL;
		return;
	}

	args->a0 = MIREL_SMC_RETURN_OK;
	// a1 turns from the caller's capabilities into the reply's, so it is cleared after the check
	// above and before the first bit is set.
	args->a1 = 0;
	IMSG("Reserved shared memory is %sabled", "dis");
	if (core_mmu_nsec_ddr_is_defined()) {
		args->a1 |= MIREL_SMC_SEC_CAP_DYNAMIC_SHM;
		IMSG("Dynamic shared memory is %sabled", "en");
	} else {
		IMSG("Dynamic shared memory is %sabled", "dis");
	}
	IMSG("Normal World virtualization support is %sabled", "dis");
	args->a1 |= MIREL_SMC_SEC_CAP_MEMREF_NULL | MIREL_SMC_SEC_CAP_ASYNC_NOTIF;
	args->a2 = NOTIF_VALUE_MAX;
	IMSG("Asynchronous notifications are %sabled", "en");
	args->a1 |= MIREL_SMC_SEC_CAP_RPC_ARG;
	// Goes with the RPC argument bit, as a2 goes with the asynchronous notification bit.
	args->a3 = THREAD_RPC_MAX_NUM_PARAMS;
}

static void tee_entry_disable_shm_cache(struct thread_smc_args *args)
{
	uint64_t cookie = 0;

	if (!thread_disable_prealloc_rpc_cache(&cookie)) {
		args->a0 = MIREL_SMC_RETURN_EBUSY;
		return;
	}
	// The call succeeded but handed out no cookie: there is nothing to give back, which the caller
	// can tell from the busy case above.
	if (!cookie) {
		args->a0 = MIREL_SMC_RETURN_ENOTAVAIL;
		return;
	}
	args->a0 = MIREL_SMC_RETURN_OK;
	// The 64-bit cookie travels in two registers: 0x180000000 gives a1 = 1 and a2 = 0x80000000.
	args->a1 = reg_pair_high(cookie);
	args->a2 = reg_pair_low(cookie);
}

static void tee_entry_enable_shm_cache(struct thread_smc_args *args)
{
	if (thread_enable_prealloc_rpc_cache())
		args->a0 = MIREL_SMC_RETURN_OK;
	else
		args->a0 = MIREL_SMC_RETURN_EBUSY;
}

static void get_async_notif_value(struct thread_smc_args *args)
{
	bool value_valid = false;
	bool value_pending = false;
	uint32_t value = 0;

	notif_get_value(&value, &value_valid, &value_pending);
	// The status is OK even when there was no value, so a caller has to test the VALID bit in a2
	// before it uses a1.
	args->a0 = MIREL_SMC_RETURN_OK;
	args->a1 = value;
	args->a2 = 0;
	if (value_valid)
		args->a2 |= MIREL_SMC_ASYNC_NOTIF_VALID;
	if (value_pending)
		args->a2 |= MIREL_SMC_ASYNC_NOTIF_PENDING;
}

static void get_it_notif_value(struct thread_smc_args *args)
{
	bool it_valid = false;
	bool it_pending = false;
	uint32_t it_value = 0;

	// Same register layout as get_async_notif_value, but from the interrupt source and with its
	// own flag bits.
	it_get_value(&it_value, &it_valid, &it_pending);
	args->a0 = MIREL_SMC_RETURN_OK;
	args->a1 = it_value;
	args->a2 = 0;
	if (it_valid)
		args->a2 |= MIREL_SMC_IT_NOTIF_VALID;
	if (it_pending)
		args->a2 |= MIREL_SMC_IT_NOTIF_PENDING;
}

void __tee_entry_fast(struct thread_smc_args *args)
{
	switch (args->a0) {
	case MIREL_SMC_CALLS_COUNT:
		tee_entry_get_api_call_count(args);
		break;
	case MIREL_SMC_CALLS_UID:
		tee_entry_get_api_uuid(args);
		break;
	case MIREL_SMC_CALLS_REVISION:
		tee_entry_get_api_revision(args);
		break;
	case MIREL_SMC_CALL_GET_OS_UUID:
		tee_entry_get_os_uuid(args);
		break;
	case MIREL_SMC_CALL_GET_OS_REVISION:
		tee_entry_get_os_revision(args);
		break;
	case MIREL_SMC_EXCHANGE_CAPABILITIES:
		tee_entry_exchange_capabilities(args);
		break;
	case MIREL_SMC_DISABLE_SHM_CACHE:
		tee_entry_disable_shm_cache(args);
		break;
	case MIREL_SMC_ENABLE_SHM_CACHE:
		tee_entry_enable_shm_cache(args);
		break;
	case MIREL_SMC_BOOT_SECONDARY:
		// The identifier is known but the service is not offered, hence a different code from the
		// default case.
		args->a0 = MIREL_SMC_RETURN_ENOTAVAIL;
		break;
	case MIREL_SMC_GET_THREAD_COUNT:
		args->a0 = MIREL_SMC_RETURN_OK;
		args->a1 = CFG_NUM_THREADS;
		break;
	case MIREL_SMC_ENABLE_ASYNC_NOTIF:
		notif_deliver_atomic_event(NOTIF_EVENT_STARTED);
		args->a0 = MIREL_SMC_RETURN_OK;
		break;
	case MIREL_SMC_GET_ASYNC_NOTIF_VALUE:
		get_async_notif_value(args);
		break;
	case MIREL_SMC_GET_IT_NOTIF_VALUE:
		get_it_notif_value(args);
		break;
	case MIREL_SMC_SET_IT_NOTIF_MASK:
		args->a0 = MIREL_SMC_RETURN_OK;
		// Overwriting a0 first costs nothing, since the arguments are in a1 and a2. Each non-zero
		// a2 counts as true, 1 and 0x100 alike.
		it_set_mask(args->a1, args->a2 != 0);
		break;
	default:
		// The watchdog service's identifiers join this table with the
		// watchdog driver.
		args->a0 = MIREL_SMC_RETURN_UNKNOWN_FUNCTION;
		break;
	}
}

void tee_entry_fast(struct thread_smc_args *args)
{
	__tee_entry_fast(args);
}

void thread_handle_fast_smc(struct thread_smc_args *args)
{
	thread_check_canaries();
	tee_entry_fast(args);
	// A handler that unmasks exceptions has to mask them all again before it returns.
	assert(thread_get_exceptions() == THREAD_EXCP_ALL);
}
