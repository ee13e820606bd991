// What the message transport and the RPC layer share about a thread.
#pragma once
#include <kernel/thread.h>

extern "C" {
// The running thread's record (a thread must be running).
struct thread_ctx *thread_current(void);
// Gives the thread's allocated RPC argument area back to the normal world.
void thread_rpc_release_arg(struct thread_ctx *thr);
}
