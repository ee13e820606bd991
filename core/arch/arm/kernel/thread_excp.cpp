// The kernel's exception vectors: interrupts taken while a thread runs.
// Synchronous exceptions and user-mode entries come with user mode; until
// then their slots park the core.
#include <arm64.h>
#include <assert.h>
#include <kernel/interrupt.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <kernel/thread_private.h>

ARCH_DEFINE_EXCP_VECTORS(thread_excp_vect,
	park, elx_irq, elx_fiq, park,		// current EL, SP_EL0
	park, park, park, park,			// current EL, SP_EL1
	park, park, park, park,			// lower EL, AArch64
	park, park, park, park);		// lower EL, AArch32

static void __noreturn foreign_intr_on_tmp_stack(void *arg)
{
	uint32_t spsr = *(const uint32_t *)arg;
	struct thread_core_local *l = NULL;
	int id = 0;

	// Whatever the normal world does with the caches while it handles
	// its interrupt must find this core's writes.
	arch_cache_all(ARCH_DCACHE_CLEAN_INV);
	icache_inv_all();
	id = thread_state_suspend(THREAD_FLAGS_EXIT_ON_FOREIGN_INTR, spsr,
				  (vaddr_t)arch_ctx_resume_point);
	l = thread_get_core_local();
	l->flags = (l->flags >> THREAD_CLF_SAVED_SHIFT) | THREAD_CLF_TMP;
	thread_foreign_intr_exit(id);
}

// A normal-world interrupt while a thread runs: the thread is suspended and
// the core returns to the normal world, which resumes the thread later,
// here, maybe on the other core.
void elx_irq(void)
{
	struct thread_core_local *l = thread_get_core_local();
	struct thread_ctx *thr = NULL;
	uint32_t spsr = read_spsr_el1();

	if (l->curr_thread == THREAD_ID_INVALID)
		panic("foreign interrupt outside a thread");
	l->flags = (l->flags << THREAD_CLF_SAVED_SHIFT) | THREAD_CLF_TMP | THREAD_CLF_IRQ;
	thr = &threads[l->curr_thread];
	thr->regs.tpidr_el0 = read_tpidr_el0();
	arch_ctx_save_call(&thr->regs.sp, l->tmp_stack_va_end, foreign_intr_on_tmp_stack, &spsr);
	write_tpidr_el0(thr->regs.tpidr_el0);
}

static void native_intr_on_tmp_stack(void *arg)
{
	thread_check_canaries();
	interrupt_main_handler();
}

// A secure interrupt while a thread runs: handled at once on the
// temporary stack; the thread stays active.
void elx_fiq(void)
{
	struct thread_core_local *l = thread_get_core_local();

	l->flags = (l->flags << THREAD_CLF_SAVED_SHIFT) | THREAD_CLF_FIQ | THREAD_CLF_TMP;
	arch_call_on_stack(l->tmp_stack_va_end, native_intr_on_tmp_stack, NULL);
	l = thread_get_core_local();
	l->flags >>= THREAD_CLF_SAVED_SHIFT;
}
