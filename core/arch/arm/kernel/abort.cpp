// The abort handler: user faults end the TA's run and are recorded for
// the report, a user's first floating-point instruction enables the unit,
// and the kernel's own faults panic after a register dump.
#include <arm64.h>
#include <assert.h>
#include <kernel/abort.h>
#include <kernel/misc.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <kernel/thread_private.h>
#include <kernel/ts_manager.h>
#include <kernel/user_mode_ctx.h>
#include <mm/core_mmu.h>
#include <tee_api_defines.h>
#include <trace.h>
#include <unwind.h>

// Sorts a synchronous fault by the exception class in ESR_EL1 and decides how execution goes on.
// abort_handler builds an abort_info that points at the saved register frame, so a write through
// ai.regs changes what the exception return restores. A user fault either enables the
// floating-point unit and resumes, or is copied to the thread-specific data before the frame is
// redirected to thread_unwind_user_mode. abort_print_current_ts later rebuilds an abort_info from
// that copy, so both paths share __print_abort_info.
extern "C" const uint8_t __text_start[];

#define USER_PANIC_CODE 0xdeadbeef

static void set_abort_info(struct thread_abort_regs *regs, struct abort_info *ai)
{
	ai->fault_descr = (uint32_t)read_esr_el1();
	switch ((ai->fault_descr >> ESR_EC_SHIFT) & ESR_EC_MASK) {
	case ESR_EC_IABT_EL0:
	case ESR_EC_IABT_EL1:
		ai->abort_type = ABORT_TYPE_PREFETCH;
		ai->va = read_far_el1();
		break;
	case ESR_EC_DABT_EL0:
	case ESR_EC_DABT_EL1:
	case ESR_EC_SP_ALIGN:
		ai->abort_type = ABORT_TYPE_DATA;
		ai->va = read_far_el1();
		break;
	default:
		ai->abort_type = ABORT_TYPE_UNDEF;
		// FAR_EL1 is not set for these classes, so the address of the instruction itself is
		// reported.
		ai->va = regs->elr;
		break;
	}
	ai->pc = regs->elr;
	ai->regs = regs;
}

bool abort_is_user_exception(struct abort_info *ai)
{
	uint64_t spsr = ai->regs->spsr;

	// SPSR holds the mode the exception was taken from. AArch32 state counts as user because the
	// kernel runs in AArch64; otherwise an exception level field of zero means EL0, while EL1t
	// (0x4) and EL1h (0x5) both leave it non-zero.
	return (spsr & SPSR_MODE_RW_32) || !(spsr & SPSR_64_EL_MASK);
}

static const char *abort_type_to_str(uint32_t abort_type)
{
	switch (abort_type) {
	case ABORT_TYPE_DATA:
		return "data";
	case ABORT_TYPE_PREFETCH:
		return "prefetch";
	default:
		return "undef";
	}
}

static const char *fault_to_str(uint32_t abort_type, uint32_t fault_descr)
{
	// Other abort types carry no memory fault status to decode. The empty string lets the caller
	// print it unconditionally, which is also why each text starts with a space.
	if (abort_type != ABORT_TYPE_DATA && abort_type != ABORT_TYPE_PREFETCH)
		return "";
	switch (core_mmu_get_fault_type(fault_descr)) {
	case CORE_MMU_FAULT_ALIGNMENT:
		return " (alignment fault)";
	case CORE_MMU_FAULT_TRANSLATION:
		return " (translation fault)";
	case CORE_MMU_FAULT_READ_PERMISSION:
		return " (read permission fault)";
	case CORE_MMU_FAULT_WRITE_PERMISSION:
		return " (write permission fault)";
	case CORE_MMU_FAULT_TAG_CHECK:
		return " (tag check fault)";
	default:
		return "";
	}
}

static void __print_abort_info(struct abort_info *ai, const char *ctx)
{
	// Indexes the frame as an array, so x0 to x29 must stay consecutive 64-bit members of
	// thread_abort_regs.
	const uint64_t *x = &ai->regs->x0;
	size_t core = 0;

	// A user abort may be printed long after it was taken and on another core, so the core number
	// comes from the saved data.
	if (abort_is_user_exception(ai))
		core = thread_get_tsd()->abort_core;
	else
		core = __get_core_pos();
	EMSG_RAW("%s", "");
	EMSG_RAW("%s %s-abort at address 0x%lx%s", ctx, abort_type_to_str(ai->abort_type),
		 (unsigned long)ai->va, fault_to_str(ai->abort_type, ai->fault_descr));
	EMSG_RAW(" esr 0x%08x  ttbr0 0x%08lx   ttbr1 0x%08lx   cidr 0x%X", ai->fault_descr,
		 (unsigned long)read_ttbr0_el1(), (unsigned long)read_ttbr1_el1(),
		 (unsigned int)read_contextidr_el1());
	EMSG_RAW(" cpu #%zu          cpsr 0x%08x", core, (uint32_t)ai->regs->spsr);
	for (int n = 0; n < 30; n += 2)
		EMSG_RAW(" x%-2d %016lx x%-2d %016lx", n, (unsigned long)x[n], n + 1,
			 (unsigned long)x[n + 1]);
	EMSG_RAW(" x30 %016lx elr %016lx", (unsigned long)ai->regs->x30,
		 (unsigned long)ai->regs->elr);
	EMSG_RAW(" sp_el0 %016lx", (unsigned long)ai->regs->sp_el0);
}

void abort_print(struct abort_info *ai)
{
	__print_abort_info(ai, abort_is_user_exception(ai) ? "User mode" : "Core");
}

void abort_print_error(struct abort_info *ai)
{
	struct unwind_state_arm64 state = { };

	abort_print(ai);
	EMSG_RAW("TEE load address @ %#lx", (unsigned long)(vaddr_t)__text_start);
	// Unwinding starts at the faulting frame, not at this handler's own frame.
	state.fp = ai->regs->x29;
	state.pc = ai->regs->elr;
	print_stack_arm64(&state, thread_stack_start(), thread_stack_size());
}

void abort_print_current_ts(void)
{
	struct thread_specific_data *tsd = thread_get_tsd();
	struct ts_session *s = ts_get_current_session_may_fail();
	struct abort_info ai = { };

	ai.abort_type = tsd->abort_type;
	ai.fault_descr = tsd->abort_descr;
	ai.va = tsd->abort_va;
	ai.pc = tsd->abort_regs.elr;
	ai.regs = &tsd->abort_regs;
	// After a TA panic the saved registers serve the stack dump and describe no fault, so just the
	// state dump below is wanted.
	if (ai.abort_type != ABORT_TYPE_USER_MODE_PANIC)
		__print_abort_info(&ai, "User mode");
	if (s && s->ctx && s->ctx->ops && s->ctx->ops->dump_state)
		s->ctx->ops->dump_state(s->ctx);
}

static void save_abort_info_in_tsd(struct abort_info *ai)
{
	struct thread_specific_data *tsd = thread_get_tsd();

	tsd->abort_type = ai->abort_type;
	tsd->abort_descr = ai->fault_descr;
	tsd->abort_va = ai->va;
	// Copies the frame by value: handle_user_mode_panic overwrites the original right afterwards,
	// so the save has to come first.
	tsd->abort_regs = *ai->regs;
	tsd->abort_core = __get_core_pos();
}

// The exception return ends the user-mode run: the unwind at EL1 gets the
// result and the two exit words.
static void handle_user_mode_panic(struct abort_info *ai)
{
	struct thread_abort_regs *regs = ai->regs;

	regs->x0 = TEE_ERROR_TARGET_DEAD;
	regs->x1 = true;
	regs->x2 = USER_PANIC_CODE;
	regs->elr = (uintptr_t)thread_unwind_user_mode;
	// The EL1t mode set below runs on SP_EL0, so the thread's saved kernel stack pointer goes
	// there and replaces the user's.
	regs->sp_el0 = thread_get_saved_thread_sp();
	regs->spsr = (regs->spsr & (DAIF_A | DAIF_I | DAIF_F)) | SPSR_64_MODE_EL1T;
}

static bool is_vfp_fault(struct abort_info *ai)
{
	switch ((ai->fault_descr >> ESR_EC_SHIFT) & ESR_EC_MASK) {
	case ESR_EC_FP_ASIMD:
	case ESR_EC_AARCH32_FP:
	case ESR_EC_AARCH64_FP:
		return true;
	default:
		return false;
	}
}

static void handle_user_vfp(void)
{
	struct ts_session *s = ts_get_current_session();

	assert(is_user_mode_ctx(s->ctx));
	thread_user_enable_vfp(&to_user_mode_ctx(s->ctx)->vfp);
}

// Inside a thread: the faulting code ran on the thread's own stack, not in
// an interrupt or abort handler or an entry from the monitor.
static bool abort_in_thread(void)
{
	struct thread_core_local *l = thread_get_core_local();
	uint32_t prev = l->flags >> THREAD_CLF_SAVED_SHIFT;

	return l->curr_thread != THREAD_ID_INVALID && !(prev & THREAD_CLF_MASK);
}

#define fatal(ai, msg) \
	do { \
		abort_print_error(ai); \
		panic(msg); \
	} while (0)

void abort_handler(uint32_t abort_type, struct thread_abort_regs *regs)
{
	struct abort_info ai = { };

	set_abort_info(regs, &ai);
	if (abort_is_user_exception(&ai)) {
		if (is_vfp_fault(&ai)) {
			// The frame is left untouched, so the return runs the trapped instruction again, this
			// time with the unit enabled.
			handle_user_vfp();
			return;
		}
		save_abort_info_in_tsd(&ai);
		vfp_disable();
		handle_user_mode_panic(&ai);
		return;
	}

	// Tested before anything else about a kernel fault, since a fault inside the abort handler
	// could otherwise repeat without end.
	if (thread_is_from_abort_mode())
		fatal(&ai, "[abort] abort in abort handler (trap CPU)");
	// Must come before the switch: an undefined abort has no fault status for
	// core_mmu_get_fault_type to read.
	if (ai.abort_type == ABORT_TYPE_UNDEF)
		fatal(&ai, "[abort] undefined abort (trap CPU)");
	// The fatal cases need no break because panic does not return.
	switch (core_mmu_get_fault_type(ai.fault_descr)) {
	case CORE_MMU_FAULT_ALIGNMENT:
		fatal(&ai, "[abort] alignement fault!  (trap CPU)");
	case CORE_MMU_FAULT_ACCESS_BIT:
		fatal(&ai, "[abort] access bit fault!  (trap CPU)");
	case CORE_MMU_FAULT_TAG_CHECK:
		fatal(&ai, "[abort] Tag check fault! (trap CPU)");
	case CORE_MMU_FAULT_TRANSLATION:
	case CORE_MMU_FAULT_WRITE_PERMISSION:
	case CORE_MMU_FAULT_READ_PERMISSION:
		if (!abort_in_thread())
			fatal(&ai, "abort outside thread context");
		// There is no pager to resolve the fault.
		thread_kernel_save_vfp();
		thread_kernel_restore_vfp();
		fatal(&ai, "unhandled pageable abort");
	default:
		// Prints the registers without a stack trace; a platform can supply a strong
		// plat_abort_handler to act on the fault.
		abort_print(&ai);
		plat_abort_handler(regs);
		return;
	}
}

// The SoC's illegal-access reporting takes over here once it exists.
__attribute__((weak)) void plat_abort_handler(struct thread_abort_regs *regs)
{
}
