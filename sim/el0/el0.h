// The EL0 executor: user code of the kernel's user mode, real AArch64 or
// AArch32 machine code, run in Unicorn with the MMU off. The emulator sees
// exactly the pages the kernel's tables give EL0, at their user addresses,
// on the host pages of the board's memory; whatever makes the code leave
// (a system call, a fault, an instruction that needs the kernel, a pending
// interrupt) becomes the exception the core would take.
#pragma once
#include <cstdint>

namespace sim {

struct core;

// Runs user code on c from ELR_EL1, SPSR_EL1, SP_EL0, TPIDR_EL0 and c.gpr
// (the state an exception return to EL0 restores) until it takes an
// exception; takes it as the core would (ESR_EL1, FAR_EL1, ELR_EL1,
// SPSR_EL1, every exception masked, c.gpr and SP_EL0 as user code left
// them) and returns the offset of the vector from VBAR_EL1. Runs on the
// core's service stack.
uint64_t el0_run(core &c);

// Maintenance the emulator follows: any TLB invalidation (the mappings are
// walked again before user code next runs), and the instruction cache
// invalidated over physical [pa, pa + len) (translated code of those pages
// is dropped).
void el0_tlb_invalidated();
void el0_code_written(uint64_t pa, uint64_t len);
// The whole instruction cache invalidated: translated code of executable
// regions whose bytes changed since they were translated is dropped.
void el0_icache_invalidated();

// While user code ran with the floating-point unit on, the core's FP
// registers live in its engine. el0_vfp_pull brings them back into
// c.vfp_q before the kernel reads them; el0_vfp_drop forgets them before
// the kernel overwrites them.
void el0_vfp_pull(core &c);
void el0_vfp_drop(core &c);

// Statistics for tests and measurements.
struct el0_stats {
	uint64_t engines;	// engines created
	uint64_t maps;		// regions mapped into engines
	uint64_t unmaps;	// regions unmapped
	uint64_t fp_traps;	// floating-point accesses stopped while the unit was off
};
el0_stats el0_get_stats();

// Closes every engine: the next board starts afresh.
void el0_reset();

} // namespace sim
