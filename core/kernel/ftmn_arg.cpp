// Where the current fault-mitigation link lives: in the running thread's
// specific data, or in the core's local data while no thread runs (boot,
// entries from the monitor).
#include <fault_mitigation.h>
#include <kernel/thread.h>

void **__ftmn_get_tsd_func_arg_pp(void)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	struct thread_core_local *l = thread_get_core_local();
	void **pp = nullptr;

	if (l->curr_thread >= 0)
		pp = &threads[l->curr_thread].tsd.ftmn_arg;
	else
		pp = &l->ftmn_arg;
	thread_unmask_exceptions(exceptions);
	return pp;
}
