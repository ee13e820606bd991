// The kernel's exception vectors: the three tables (plain, and the two that
// harden the entry from user mode against branch-predictor attacks), their
// choice per core, and the exceptions taken from the kernel itself.
#include <arm64.h>
#include <assert.h>
#include <kernel/abort.h>
#include <kernel/interrupt.h>
#include <kernel/misc.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <kernel/thread_private.h>
#include <kernel/thread_smc.h>
#include <mirel_smc.h>

// The user-mode code window starts with the tables and is 8 KiB long.
__asm__(".pushsection .text.excp_vect, \"ax\"\n"
	".balign 8192\n"
	".popsection\n");

ARCH_DEFINE_EXCP_VECTORS(thread_excp_vect,
	el1_sync_abort, elx_irq, elx_fiq, park,		// current EL, SP_EL0
	park, park, park, park,				// current EL, SP_EL1
	el0_sync_a64, el0_irq, el0_fiq, park,		// lower EL, AArch64
	el0_sync_a32, el0_irq, el0_fiq, park);		// lower EL, AArch32

ARCH_DEFINE_EXCP_VECTORS(thread_excp_vect_wa_spectre_v2,
	el1_sync_abort, elx_irq, elx_fiq, park,
	park, park, park, park,
	el0_sync_a64_wa_v2, el0_irq_wa_v2, el0_fiq_wa_v2, park,
	el0_sync_a32_wa_v2, el0_irq_wa_v2, el0_fiq_wa_v2, park);

ARCH_DEFINE_EXCP_VECTORS(thread_excp_vect_wa_spectre_bhb,
	el1_sync_abort, elx_irq, elx_fiq, park,
	park, park, park, park,
	el0_sync_a64_wa_bhb, el0_irq_wa_bhb, el0_fiq_wa_bhb, park,
	el0_sync_a32_wa_bhb, el0_irq_wa_bhb, el0_fiq_wa_bhb, park);

__asm__(".pushsection .text.excp_vect, \"ax\"\n"
	".balign 8192\n"
	".globl thread_excp_vect_end\n"
	"thread_excp_vect_end:\n"
	".popsection\n");

// Branch-predictor invalidation by the monitor before anything else runs.
static void wa_spectre_v2(void)
{
	thread_smc(SMCCC_ARCH_WORKAROUND_1, 0, 0, 0);
}

// Overwrites the branch history with a loop of taken branches; the count
// is the one user mode's view of this core's record holds.
static void wa_spectre_bhb(void)
{
	const struct thread_core_local *rec =
		(const struct thread_core_local *)thread_user_kdata_page + __get_core_pos();

	for (unsigned int n = rec->bhb_loop_count; n; n--)
		__asm__ volatile("" ::: "memory");
	dsb();
	isb();
}

#define WA_ENTRY(wa, name) \
	extern "C" void name##_wa_##wa(void) \
	{ \
		wa_spectre_##wa(); \
		name(); \
	}
WA_ENTRY(v2, el0_sync_a64)
WA_ENTRY(v2, el0_sync_a32)
WA_ENTRY(v2, el0_irq)
WA_ENTRY(v2, el0_fiq)
WA_ENTRY(bhb, el0_sync_a64)
WA_ENTRY(bhb, el0_sync_a32)
WA_ENTRY(bhb, el0_irq)
WA_ENTRY(bhb, el0_fiq)

static bool smccc_offers_wa_v2(void)
{
	if ((int32_t)thread_smc(SMCCC_VERSION, 0, 0, 0) <= 0x10000)
		return false;
	return (int32_t)thread_smc(SMCCC_ARCH_FEATURES, SMCCC_ARCH_WORKAROUND_1, 0, 0) >= 0;
}

const uint8_t *select_vector_wa_spectre_v2(void)
{
	return smccc_offers_wa_v2() ? thread_excp_vect_wa_spectre_v2 : thread_excp_vect;
}

const uint8_t *select_vector_wa_spectre_bhb(uint8_t loop_count)
{
	struct thread_core_local *rec = (struct thread_core_local *)thread_user_kdata_page;
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	size_t pos = __get_core_pos();

	thread_get_core_local()->bhb_loop_count = loop_count;
	rec[pos].bhb_loop_count = loop_count;
	thread_unmask_exceptions(exceptions);
	return thread_excp_vect_wa_spectre_bhb;
}

static const uint8_t *select_vector(void)
{
	uint64_t midr = read_midr_el1();
	uint32_t part = (midr >> MIDR_PRIMARY_PART_NUM_SHIFT) & MIDR_PRIMARY_PART_NUM_MASK;
	uint32_t variant = (midr >> 20) & 0xf;

	if (((midr >> MIDR_IMPLEMENTER_SHIFT) & MIDR_IMPLEMENTER_MASK) != MIDR_IMPLEMENTER_ARM)
		return thread_excp_vect;
	switch (part) {
	case 0xd06: case 0xd07: case 0xd09: case 0xd0a: case 0xd43: case 0xd4a:
		return select_vector_wa_spectre_v2();
	case 0xd08:
		return variant ? select_vector_wa_spectre_bhb(8) : select_vector_wa_spectre_v2();
	case 0xd0b: case 0xd0c: case 0xd0d: case 0xd0e:
		return select_vector_wa_spectre_bhb(24);
	case 0xd40: case 0xd41: case 0xd42: case 0xd44:
	case 0xd47: case 0xd48: case 0xd49: case 0xd4b:
		return select_vector_wa_spectre_bhb(32);
	default:
		return thread_excp_vect;
	}
}

void thread_init_vbar(vaddr_t addr)
{
	write_vbar_el1(addr);
	isb();
}

void thread_init_per_cpu(void)
{
	thread_init_vbar((vaddr_t)select_vector());
}

struct foreign_exit {
	uint32_t spsr;
	vaddr_t pc;
};

static void __noreturn foreign_intr_on_tmp_stack(void *arg)
{
	const struct foreign_exit *e = (const struct foreign_exit *)arg;
	struct thread_core_local *l = NULL;
	int id = 0;

	// Whatever the normal world does with the caches while it handles
	// its interrupt must find this core's writes.
	arch_cache_all(ARCH_DCACHE_CLEAN_INV);
	icache_inv_all();
	id = thread_state_suspend(THREAD_FLAGS_EXIT_ON_FOREIGN_INTR, e->spsr, e->pc);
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
	struct foreign_exit e = { .spsr = (uint32_t)read_spsr_el1(),
				  .pc = (vaddr_t)arch_ctx_resume_point };

	if (l->curr_thread == THREAD_ID_INVALID)
		panic("foreign interrupt outside a thread");
	l->flags = (l->flags << THREAD_CLF_SAVED_SHIFT) | THREAD_CLF_TMP | THREAD_CLF_IRQ;
	thr = &threads[l->curr_thread];
	thr->regs.tpidr_el0 = read_tpidr_el0();
	arch_ctx_save_call(&thr->regs.sp, l->tmp_stack_va_end, foreign_intr_on_tmp_stack, &e);
	write_tpidr_el0(thr->regs.tpidr_el0);
}

// The same from user mode: the thread's saved context is the user's, and
// resuming it returns to user mode.
void el0_irq(void)
{
	struct thread_core_local *l = NULL;
	struct thread_ctx *thr = NULL;
	struct foreign_exit e = { };

	thread_el0_enter_kernel_map();
	l = thread_get_core_local();
	assert(l->curr_thread != THREAD_ID_INVALID);
	l->flags = (l->flags << THREAD_CLF_SAVED_SHIFT) | THREAD_CLF_TMP | THREAD_CLF_IRQ;
	thr = &threads[l->curr_thread];
	arch_read_gprs(thr->regs.x);
	thr->regs.sp = read_sp_el0();
	thread_el0_restore_kernel_sp();
	thr->regs.tpidr_el0 = read_tpidr_el0();
	e.spsr = (uint32_t)read_spsr_el1();
	e.pc = read_elr_el1();
	arch_call_on_stack(l->tmp_stack_va_end, (void (*)(void *))foreign_intr_on_tmp_stack, &e);
	panic();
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

void el0_fiq(void)
{
	struct thread_abort_regs regs = { };

	thread_el0_enter_kernel_map();
	thread_abort_regs_from_core(&regs);
	thread_el0_restore_kernel_sp();
	elx_fiq();
	thread_abort_regs_to_core(&regs);
	eret_to_el0();
}

// The registers of a synchronous exception as the abort handler sees them.
void thread_abort_regs_from_core(struct thread_abort_regs *regs)
{
	arch_read_gprs(&regs->x0);
	regs->elr = read_elr_el1();
	regs->spsr = read_spsr_el1();
	regs->sp_el0 = read_sp_el0();
}

void thread_abort_regs_to_core(const struct thread_abort_regs *regs)
{
	arch_write_gprs(&regs->x0);
	write_elr_el1(regs->elr);
	write_spsr_el1(regs->spsr);
	write_sp_el0(regs->sp_el0);
}

static void el1_abort_on_stack(void *arg)
{
	struct thread_abort_regs regs = { };

	thread_abort_regs_from_core(&regs);
	abort_handler(0, &regs);
	thread_abort_regs_to_core(&regs);
}

// A synchronous exception of the kernel: on the abort stack, or on the
// temporary stack when it came while an abort was being handled.
void el1_sync_abort(void)
{
	struct thread_core_local *l = thread_get_core_local();
	vaddr_t sp = l->abt_stack_va_end;

	l->flags = (l->flags << THREAD_CLF_SAVED_SHIFT) | THREAD_CLF_ABORT;
	if ((l->flags >> THREAD_CLF_SAVED_SHIFT) & THREAD_CLF_ABORT) {
		l->flags |= THREAD_CLF_TMP;
		sp = l->tmp_stack_va_end;
	}
	arch_call_on_stack(sp, el1_abort_on_stack, NULL);
	l = thread_get_core_local();
	l->flags >>= THREAD_CLF_SAVED_SHIFT;
}
