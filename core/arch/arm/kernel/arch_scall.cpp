// System-call trampolines of user mode.
#include <arm64.h>
#include <assert.h>
#include <kernel/arch_scall.h>
#include <kernel/abort.h>
#include <kernel/thread.h>
#include <kernel/ts_manager.h>
#include <kernel/user_access.h>
#include <kernel/user_mode_ctx.h>
#include <mm/vm.h>
#include <string.h>
#include <tee_api_defines.h>
#include <trace.h>

// Runs a system-call function for user mode and lets that function end early from any call depth.
// scall_do_call collects the arguments, pushes a frame on the thread's list and enters call_func
// through arch_ctx_save_call. Both a normal return and scall_leave store the result in the frame
// and restore its context, which resumes scall_do_call to pop the frame. A panic also records the
// user's stack in the thread-specific data, where abort_print_current_ts finds it.
#define SCALL_MAX_ARGS (4 + TEE_SVC_MAX_ARGS)

typedef uint32_t (*syscall_args_t)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
				   uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

// One system-call function running on a thread, innermost first: the return
// and panic calls leave it through the saved context.
struct scall_frame {
	uintptr_t ctx_sp;
	struct thread_scall_regs *regs;
	syscall_t func;
	uint64_t a[SCALL_MAX_ARGS];
	uint32_t ret;
	struct scall_frame *prev;
};

static struct scall_frame *scall_frames[CFG_NUM_THREADS];

static bool is_aarch32(const struct thread_scall_regs *regs)
{
	return regs->spsr & SPSR_MODE_RW_32;
}

static void __noreturn call_func(void *arg)
{
	struct scall_frame *f = (struct scall_frame *)arg;
	const uint64_t *a = f->a;

	// All twelve slots are passed whatever the function declares; unused ones are zero.
	f->ret = ((syscall_args_t)(void (*)(void))f->func)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
					   a[9], a[10], a[11]);
	arch_ctx_restore(f->ctx_sp);
}

uint32_t scall_do_call(struct thread_scall_regs *regs, syscall_t func)
{
	struct scall_frame f = { };
	short int ct = thread_get_id();

	f.regs = regs;
	f.func = func;
	if (is_aarch32(regs)) {
		uint32_t stacked[TEE_SVC_MAX_ARGS] = { };
		// A 32-bit caller passes four arguments in registers and the count of further ones in x6,
		// with their user address in x5. With a count of 2, the words land in a[4] and a[5].
		size_t n = regs->x6;

		f.a[0] = (uint32_t)regs->x0;
		f.a[1] = (uint32_t)regs->x1;
		f.a[2] = (uint32_t)regs->x2;
		f.a[3] = (uint32_t)regs->x3;
		// Checked before the copy, since the count comes from user mode and stacked has a fixed
		// size.
		if (n > TEE_SVC_MAX_ARGS)
			return TEE_ERROR_GENERIC;
		if (n) {
			TEE_Result res = copy_from_user(stacked, (const void *)(uintptr_t)(uint32_t)regs->x5,
							n * sizeof(uint32_t));

			if (res)
				return res;
		}
		for (size_t i = 0; i < n; i++)
			f.a[4 + i] = stacked[i];
	} else {
		// Takes x0 to x8 in one go, which relies on their being consecutive in the register frame.
		memcpy(f.a, &regs->x0, 9 * sizeof(uint64_t));
	}
	f.prev = scall_frames[ct];
	scall_frames[ct] = &f;
	arch_ctx_save_call(&f.ctx_sp, 0, call_func, &f);
	// The frame lives on this stack, so it must leave the list before the function returns;
	// restoring prev keeps an outer call reachable.
	scall_frames[ct] = f.prev;
	return f.ret;
}

static void __noreturn scall_leave(uint32_t ret, bool panic, uint32_t code)
{
	struct scall_frame *f = scall_frames[thread_get_id()];

	assert(f);
	f->ret = scall_sys_return_helper(ret, panic, code, f->regs);
	arch_ctx_restore(f->ctx_sp);
}

void syscall_sys_return(unsigned long ret)
{
	scall_leave(ret, false, 0);
}

void syscall_panic(unsigned long code)
{
	scall_leave(TEE_ERROR_TARGET_DEAD, true, code);
}

uint32_t scall_sys_return_helper(uint32_t ret, bool panic, uint32_t panic_code,
				 struct thread_scall_regs *regs)
{
	if (panic) {
		EMSG_RAW("%s", "");
		EMSG_RAW("TA panicked with code 0x%x", panic_code);
		// Has to run before x1 is overwritten below, because on a panic x1 still holds the user
		// stack pointer.
		scall_save_panic_stack(regs);
	}
	regs->x1 = panic & 0xff;
	regs->x2 = panic_code;
	return ret;
}

static uint64_t read_user_word(uaddr_t va, size_t size)
{
	uint64_t v = 0;

	// A failed copy reads as zero, so a bad stack shortens the trace and raises no further error.
	// For a 4-byte read the upper half stays zero.
	if (copy_from_user(&v, (const void *)va, size))
		return 0;
	return v;
}

void scall_save_panic_stack(struct thread_scall_regs *regs)
{
	struct thread_specific_data *tsd = thread_get_tsd();
	struct ts_session *s = ts_get_current_session();
	bool a32 = is_aarch32(regs);
	uaddr_t sp = a32 ? (uint32_t)regs->x1 : regs->x1;
	struct thread_abort_regs *ar = &tsd->abort_regs;

	assert(is_user_mode_ctx(s->ctx));
	// Covers exactly what is read below: 14 words of 4 bytes, or two of 8 bytes.
	if (vm_check_access_rights(to_user_mode_ctx(s->ctx),
				   TEE_MEMORY_ACCESS_READ | TEE_MEMORY_ACCESS_WRITE, sp,
				   a32 ? 56 : 16)) {
		EMSG_RAW("%s", "");
		EMSG_RAW("Can't unwind invalid user stack 0x%lx", (unsigned long)sp);
		return;
	}
	tsd->abort_type = ABORT_TYPE_USER_MODE_PANIC;
	tsd->abort_descr = 0;
	tsd->abort_va = 0;
	*ar = { };
	if (!a32) {
		ar->x29 = read_user_word(sp, 8);
		ar->elr = read_user_word(sp + 8, 8);
		return;
	}
	uint64_t *x = &ar->x0;
	// Word 0 is the program counter, words 1 to 12 become x0 to x11 and word 13 becomes x14.
	ar->elr = read_user_word(sp, 4);
	for (size_t n = 0; n < 12; n++)
		x[n] = read_user_word(sp + 4 * (n + 1), 4);
	ar->x14 = read_user_word(sp + 4 * 13, 4);
	ar->x13 = sp;
	// Marks the saved state as 32-bit user mode, which abort_is_user_exception also recognises.
	ar->spsr = SPSR_32_MODE_USR;
}
