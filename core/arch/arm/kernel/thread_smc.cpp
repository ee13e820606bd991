// SMCs from the kernel to the monitor.
#include <arm64.h>
#include <kernel/thread_smc.h>

uint64_t thread_smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3)
{
	struct arch_smc_regs regs = { };

	regs.x[0] = a0;
	regs.x[1] = a1;
	regs.x[2] = a2;
	regs.x[3] = a3;
	arch_smc(&regs);
	return regs.x[0];
}

void thread_smccc(struct thread_smc_args *args)
{
	struct arch_smc_regs regs = { };

	regs.x[0] = args->a0;
	regs.x[1] = args->a1;
	regs.x[2] = args->a2;
	regs.x[3] = args->a3;
	regs.x[4] = args->a4;
	regs.x[5] = args->a5;
	regs.x[6] = args->a6;
	regs.x[7] = args->a7;
	arch_smc(&regs);
	args->a0 = regs.x[0];
	args->a1 = regs.x[1];
	args->a2 = regs.x[2];
	args->a3 = regs.x[3];
	args->a4 = regs.x[4];
	args->a5 = regs.x[5];
	args->a6 = regs.x[6];
	args->a7 = regs.x[7];
}
