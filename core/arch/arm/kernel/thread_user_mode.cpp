// Entering and leaving user mode: the code window and data page that every
// user address space maps, the exception return to EL0 with the switch to
// the tables user mode runs on, the unwind back into the kernel, and the
// system-call and abort entries from user mode.
#include <arm64.h>
#include <assert.h>
#include <kernel/abort.h>
#include <kernel/misc.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <kernel/thread_private.h>
#include <kernel/ts_manager.h>
#include <mm/core_mmu.h>
#include <mm/mobj.h>
#include <string.h>

// The user-mode base table lies 64 bytes after the kernel's; the user-mode
// ASID is the kernel's with bit 0 set.
#define USER_TTBR_OFFSET 64
#define USER_TTBR_ASID_BIT BIT64(TTBR_ASID_SHIFT)

vaddr_t thread_user_kcode_va;
long thread_user_kcode_offset;
size_t thread_user_kcode_size;
long thread_user_kdata_sp_offset;

// The kernel side of each user-mode run of a thread, innermost first (a
// system call may enter another TA).
struct user_mode_frame {
	uintptr_t ctx_sp;		// the kernel's saved context: kern_sp
	struct thread_ctx_regs *regs;
	uint32_t *exit_status0;
	uint32_t *exit_status1;
	uint32_t ret;
	struct user_mode_frame *prev;
};

static struct user_mode_frame *user_frames[CFG_NUM_THREADS];

void thread_init_user_kcode(void)
{
	struct thread_core_local *rec = (struct thread_core_local *)thread_user_kdata_page;
	vaddr_t base = 0;
	size_t size = 0;

	static_assert(CFG_TEE_CORE_NB_CORE * sizeof(struct thread_core_local) <= SMALL_PAGE_SIZE);
	core_mmu_get_user_va_range(&base, &size);
	thread_user_kcode_va = (vaddr_t)thread_excp_vect;
	thread_user_kcode_size = thread_excp_vect_end - thread_excp_vect;
	thread_user_kcode_offset = thread_user_kcode_va - base;
	thread_user_kdata_sp_offset = (vaddr_t)thread_core_local - base - thread_user_kcode_size;
	for (size_t n = 0; n < CFG_TEE_CORE_NB_CORE; n++) {
		thread_core_local[n].kcode_offset = thread_user_kcode_offset;
		rec[n].kcode_offset = thread_user_kcode_offset;
	}
}

static size_t mobj_offset(struct mobj *mobj, vaddr_t va)
{
	return va - (vaddr_t)mobj_get_va(mobj, 0, 1);
}

void thread_get_user_kcode(struct mobj **mobj, size_t *offset, vaddr_t *va, size_t *sz)
{
	core_mmu_get_user_va_range(va, NULL);
	*mobj = mobj_tee_ram_rx;
	*offset = mobj_offset(mobj_tee_ram_rx, thread_user_kcode_va);
	*sz = thread_user_kcode_size;
}

void thread_get_user_kdata(struct mobj **mobj, size_t *offset, vaddr_t *va, size_t *sz)
{
	core_mmu_get_user_va_range(va, NULL);
	*va += thread_user_kcode_size;
	*mobj = mobj_tee_ram_rw;
	*offset = mobj_offset(mobj_tee_ram_rw, (vaddr_t)thread_user_kdata_page);
	*sz = SMALL_PAGE_SIZE;
}

// The first thing every exception from user mode does: the kernel's tables,
// vectors at their kernel address, SP_EL1 at the core's real record.
void thread_el0_enter_kernel_map(void)
{
	write_ttbr0_el1((read_ttbr0_el1() - USER_TTBR_OFFSET) & ~USER_TTBR_ASID_BIT);
	isb();
	write_vbar_el1(read_vbar_el1() + thread_user_kcode_offset);
	isb();
	write_sp_el1(read_sp_el1() + thread_user_kdata_sp_offset);
}

// In the kernel SP_EL0 is the core's temporary stack, where the monitor
// enters it; user mode leaves its own there.
void thread_el0_restore_kernel_sp(void)
{
	write_sp_el0(thread_get_core_local()->tmp_stack_va_end);
}

void eret_to_el0(void)
{
	write_vbar_el1(read_vbar_el1() - thread_user_kcode_offset);
	isb();
	write_tpidr_el1(thread_user_kdata_sp_offset);
	write_ttbr0_el1((read_ttbr0_el1() + USER_TTBR_OFFSET) | USER_TTBR_ASID_BIT);
	isb();
	write_sp_el1(read_sp_el1() - thread_user_kdata_sp_offset);
	arch_eret();
}

static bool spsr_is_user(uint64_t spsr)
{
	return (spsr & SPSR_MODE_RW_32) || !(spsr & SPSR_64_EL_MASK);
}

void thread_resume_user(struct thread_ctx_regs *regs)
{
	write_sp_el0(regs->sp);
	write_elr_el1(regs->pc);
	write_spsr_el1(regs->cpsr);
	write_tpidr_el0(regs->tpidr_el0);
	arch_write_gprs(regs->x);
	eret_to_el0();
}

static struct thread_ctx *current_thread(void)
{
	struct thread_core_local *l = thread_get_core_local();

	assert(l->curr_thread != THREAD_ID_INVALID);
	return &threads[l->curr_thread];
}

static void __noreturn enter_user_mode(void *arg)
{
	struct user_mode_frame *f = (struct user_mode_frame *)arg;

	current_thread()->kern_sp = f->ctx_sp;
	thread_resume_user(f->regs);
}

uint32_t __thread_enter_user_mode(struct thread_ctx_regs *regs, uint32_t *exit_status0,
				  uint32_t *exit_status1)
{
	struct user_mode_frame f = { };
	short int ct = thread_get_core_local()->curr_thread;

	f.regs = regs;
	f.exit_status0 = exit_status0;
	f.exit_status1 = exit_status1;
	f.prev = user_frames[ct];
	user_frames[ct] = &f;
	arch_ctx_save_call(&f.ctx_sp, 0, enter_user_mode, &f);
	// Back from thread_unwind_user_mode, maybe on another core.
	user_frames[ct] = f.prev;
	threads[ct].kern_sp = f.prev ? f.prev->ctx_sp : 0;
	return f.ret;
}

void thread_unwind_user_mode(uint32_t ret, uint32_t exit_status0, uint32_t exit_status1)
{
	struct user_mode_frame *f = NULL;
	uint64_t x[31] = { };

	// thread_enter_user_mode restores its caller's mask.
	thread_mask_exceptions(THREAD_EXCP_ALL);
	thread_el0_restore_kernel_sp();
	f = user_frames[thread_get_core_local()->curr_thread];

	*f->exit_status0 = exit_status0;
	*f->exit_status1 = exit_status1;
	f->ret = ret;
	arch_read_gprs(x);
	for (size_t n = 19; n <= 30; n++)
		f->regs->x[n] = x[n];
	arch_ctx_restore(f->ctx_sp);
}

uint32_t thread_enter_user_mode(unsigned long a0, unsigned long a1, unsigned long a2,
				unsigned long a3, unsigned long user_sp,
				unsigned long entry_func, bool is_32bit,
				uint32_t *exit_status0, uint32_t *exit_status1)
{
	uint64_t daif = read_daif();
	uint64_t spsr = 0;
	uint32_t exceptions = 0;
	struct thread_ctx_regs *regs = NULL;
	uint32_t rc = 0;

	if (is_32bit) {
		spsr = (daif & DAIF_AIF) | SPSR_MODE_RW_32 | SPSR_32_MODE_USR;
		if (entry_func & 1)
			spsr |= SPSR_32_T;
	} else {
		spsr = (daif & (DAIF_D | DAIF_AIF)) | SPSR_64_MODE_EL0T;
	}
	exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);
	regs = thread_get_ctx_regs();
	*regs = { };
	regs->sp = user_sp;
	regs->pc = entry_func;
	regs->cpsr = spsr;
	regs->x[0] = a0;
	regs->x[1] = a1;
	regs->x[2] = a2;
	regs->x[3] = a3;
	regs->x[13] = user_sp;
	rc = __thread_enter_user_mode(regs, exit_status0, exit_status1);
	thread_unmask_exceptions(exceptions);
	return rc;
}

void thread_scall_handler(struct thread_scall_regs *regs)
{
	struct ts_session *sess = NULL;

	thread_set_exceptions(thread_get_exceptions() & ~THREAD_EXCP_NATIVE_INTR);
	thread_user_save_vfp();
	sess = ts_get_current_session();
	thread_restore_foreign_intr();
	assert(sess && sess->handle_scall);
	if (!sess->handle_scall(regs)) {
		// Leave user mode: the exception return goes to the unwind at
		// EL1, x0..x2 being the result and the exit words.
		regs->elr = (uintptr_t)thread_unwind_user_mode;
		regs->spsr = (read_daif() & (DAIF_D | DAIF_AIF)) | SPSR_64_MODE_EL1T;
		uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);

		regs->sp_el0 = thread_get_saved_thread_sp();
		thread_unmask_exceptions(exceptions);
	}
}

static void __noreturn el0_svc_on_kern_stack(void *arg)
{
	struct thread_scall_regs regs = { };
	uint64_t x[31] = { };
	struct thread_ctx *thr = current_thread();
	vaddr_t kern_sp = thr->kern_sp;
	// A TA entered from this call reuses the thread's saved registers.
	uint64_t tpidr_el0 = thr->regs.tpidr_el0;

	arch_read_gprs(x);
	regs.elr = read_elr_el1();
	regs.spsr = read_spsr_el1();
	memcpy(&regs.x0, x, 15 * sizeof(uint64_t));
	regs.x30 = x[30];
	regs.sp_el0 = read_sp_el0();
	thread_el0_restore_kernel_sp();

	// Debug, SError and native interrupts in; foreign ones stay out.
	write_daif(DAIF_I);
	thread_scall_handler(&regs);
	write_daif(DAIF_D | DAIF_AIF);

	thr = current_thread();
	thr->kern_sp = kern_sp;
	write_tpidr_el0(tpidr_el0);
	memcpy(x, &regs.x0, 15 * sizeof(uint64_t));
	x[30] = regs.x30;
	arch_write_gprs(x);
	write_elr_el1(regs.elr);
	write_spsr_el1(regs.spsr);
	write_sp_el0(regs.sp_el0);
	if (spsr_is_user(regs.spsr))
		eret_to_el0();
	arch_eret();
}

// A system call: handled on the thread's kernel stack, below the frame of
// the user-mode run.
static void __noreturn el0_svc(void)
{
	struct thread_ctx *thr = current_thread();

	thr->regs.tpidr_el0 = read_tpidr_el0();
	arch_call_on_stack(thr->kern_sp, (void (*)(void *))el0_svc_on_kern_stack, NULL);
	panic();
}

static void __noreturn el0_abort_on_abt_stack(void *arg)
{
	struct thread_abort_regs regs = { };
	struct thread_core_local *l = NULL;

	thread_abort_regs_from_core(&regs);
	thread_el0_restore_kernel_sp();
	abort_handler(0, &regs);
	thread_abort_regs_to_core(&regs);
	l = thread_get_core_local();
	l->flags >>= THREAD_CLF_SAVED_SHIFT;
	if (spsr_is_user(regs.spsr))
		eret_to_el0();
	arch_eret();
}

static void __noreturn el0_sync_abort(void)
{
	struct thread_core_local *l = thread_get_core_local();

	l->flags = (l->flags << THREAD_CLF_SAVED_SHIFT) | THREAD_CLF_ABORT;
	arch_call_on_stack(l->abt_stack_va_end, (void (*)(void *))el0_abort_on_abt_stack, NULL);
	panic();
}

static void el0_sync(uint32_t svc_class)
{
	uint32_t ec = 0;

	thread_el0_enter_kernel_map();
	ec = (read_esr_el1() >> ESR_EC_SHIFT) & ESR_EC_MASK;
	if (ec == svc_class)
		el0_svc();
	el0_sync_abort();
}

void el0_sync_a64(void)
{
	el0_sync(ESR_EC_AARCH64_SVC);
}

void el0_sync_a32(void)
{
	el0_sync(ESR_EC_AARCH32_SVC);
}
