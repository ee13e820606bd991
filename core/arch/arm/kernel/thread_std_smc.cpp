// First-level handling of standard calls: resuming a suspended thread or
// starting the call on a free one, and the first function of that thread.
#include <arm64.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <kernel/thread_smc.h>
#include <mirel_smc.h>

uint32_t thread_handle_std_smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
			       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7)
{
	thread_check_canaries();
	if ((uint32_t)a0 == MIREL_SMC_CALL_RETURN_FROM_RPC) {
		thread_resume_from_rpc(a3, a1, a2, a4, a5);
		return MIREL_SMC_RETURN_ERESUME;
	}
	thread_alloc_and_run(a0, a1, a2, a3, 0, 0);
	return MIREL_SMC_RETURN_ETHREAD_LIMIT;
}

struct std_smc_done {
	uint32_t rv;
};

static void __noreturn std_smc_done_on_tmp_stack(void *arg)
{
	uint32_t rv = ((struct std_smc_done *)arg)->rv;

	thread_state_free();
	thread_smc(TEESMC_MIREL_RETURN_CALL_DONE, rv, 0, 0);
	__panic_at_smc_return();
}

void thread_std_smc_entry(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
			  uint32_t a5)
{
	struct std_smc_done done = { .rv = __thread_std_smc_entry(a0, a1, a2, a3, a4, a5) };

	thread_mask_exceptions(THREAD_EXCP_ALL);
	arch_call_on_stack(thread_get_tmp_sp(), std_smc_done_on_tmp_stack, &done);
	__panic_at_smc_return();
}
