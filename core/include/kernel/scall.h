// System calls of user mode: the TA's and the loader's tables and their
// dispatch, entered from the session's system-call handler.
#pragma once
#include <stdbool.h>
#include <tee_api_types.h>

struct thread_scall_regs;

extern "C" {
// Serve the call regs describes from the TA table or the loader table;
// the result goes to x0. False when user mode is to be left (the return
// and panic calls).
bool scall_handle_user_ta(struct thread_scall_regs *regs);
bool scall_handle_ldelf(struct thread_scall_regs *regs);

// What every number without a service answers.
TEE_Result syscall_not_supported(void);
}
