// SMCs issued by the kernel and the fast-call argument block.
#pragma once
#include <stdint.h>
#include <compiler.h>

struct thread_smc_args {
	uint64_t a0, a1, a2, a3, a4, a5, a6, a7;
};

extern "C" {
// SMC with four arguments; returns x0 of the answer.
uint64_t thread_smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3);
// SMC with eight arguments; the answer replaces them.
void thread_smccc(struct thread_smc_args *args);
void __noreturn __panic_at_smc_return(void);
void thread_handle_fast_smc(struct thread_smc_args *args);
void tee_entry_fast(struct thread_smc_args *args);
void __tee_entry_fast(struct thread_smc_args *args);
}
