// System-call trampolines: calling a system-call function with the user's
// arguments (AArch64 or AArch32 convention), the return and panic calls
// that end user mode, and the panicking TA's stack for the abort report.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <kernel/thread.h>

// At most this many arguments beyond the first four come from the stack of
// an AArch32 caller.
#define TEE_SVC_MAX_ARGS 8

// A system-call function; it takes up to twelve arguments.
typedef uint32_t (*syscall_t)(void);

struct syscall_entry {
	syscall_t fn;
};

// A table entry for a function of any system-call signature.
#define SYSCALL_ENTRY(f) { .fn = (syscall_t)(void (*)(void))(f) }

extern "C" {
// Calls func with the arguments of the caller regs describes and returns
// its result, or the error of fetching an AArch32 caller's stacked
// arguments (then func is not called).
uint32_t scall_do_call(struct thread_scall_regs *regs, syscall_t func);
// Called by system-call functions only: make the scall_do_call that runs
// them return at once, with the exit words set for leaving user mode.
__attribute__((noreturn)) void syscall_sys_return(unsigned long ret);
__attribute__((noreturn)) void syscall_panic(unsigned long code);
uint32_t scall_sys_return_helper(uint32_t ret, bool panic, uint32_t panic_code,
				 struct thread_scall_regs *regs);
// Records a panicking TA's stack (the address in x1) as its last abort.
void scall_save_panic_stack(struct thread_scall_regs *regs);

// Dispatches the system call regs names through table (num entries): its
// number in x8 (AArch64) or r7 (AArch32), the result in x0, after emptying
// the bounce buffer. A number past the table answers
// TEE_ERROR_NOT_SUPPORTED; an AArch32 caller with more than
// TEE_SVC_MAX_ARGS stacked arguments gets TEE_ERROR_GENERIC. Returns false
// when user mode is to be left (numbers 0, return, and 2, panic).
bool scall_dispatch(struct thread_scall_regs *regs, const struct syscall_entry *table,
		    size_t num);
}
