// Aborts: synchronous exceptions of user code and of the kernel, the lazy
// enabling of the floating-point unit for user code, and their report.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <kernel/thread.h>
#include <types_ext.h>

#define ABORT_TYPE_UNDEF 0
#define ABORT_TYPE_PREFETCH 1
#define ABORT_TYPE_DATA 2
// Only in the thread-specific data: a TA's panic system call.
#define ABORT_TYPE_USER_MODE_PANIC 3

struct abort_info {
	uint32_t abort_type;
	uint32_t fault_descr;	// ESR_EL1
	vaddr_t va;
	vaddr_t pc;
	struct thread_abort_regs *regs;
};

extern "C" {
// Called by the synchronous-exception entries with the saved registers,
// which it may change for the exception return.
void abort_handler(uint32_t abort_type, struct thread_abort_regs *regs);

void abort_print(struct abort_info *ai);
// The same with the load address and the call stack.
void abort_print_error(struct abort_info *ai);
// The abort recorded for the current thread, then the context's state.
void abort_print_current_ts(void);
bool abort_is_user_exception(struct abort_info *ai);

// The platform's handling of an abort that is not fatal.
void plat_abort_handler(struct thread_abort_regs *regs);
}
