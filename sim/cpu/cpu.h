// The core model: a per-core register file behind the kernel's arch
// interface, the host context of the monitor, and the stacks that host
// code uses while a core runs kernel code.
#pragma once
#include <arm64.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

constexpr unsigned max_cores = 3;
constexpr uint64_t cntfrq_hz = 24000000;

struct core {
	unsigned index = 0;
	uint64_t sysreg[ARCH_NUM_SYSREGS] = {};
	// TTBR0_EL1 when the MMU was turned on: the kernel's own tables; and
	// the kernel TTBR0 (base and ASID) that the host view last followed.
	uint64_t kernel_ttbr = 0;
	uint64_t view_ttbr = 0;
	// Saved host stack pointers of the monitor and of the kernel code
	// that issued the pending SMC.
	void *monitor_sp = nullptr;
	void *kernel_sp = nullptr;
	// The kernel's registers of the pending SMC.
	arch_smc_regs *smc = nullptr;
	// Set when the core stops for good (idle with interrupts masked, or
	// a fault); the monitor then reports why.
	bool stopped = false;
	std::string stop_reason;
	uint8_t *reset_stack = nullptr;
	uint8_t *service_stack = nullptr;
	// Where exceptions from EL0 enter the kernel's vectors (the host's
	// SP_EL1).
	uint8_t *el1_stack = nullptr;
	// The general registers x0..x30 that an exception from EL0 leaves and
	// an exception return to EL0 loads.
	uint64_t gpr[31] = {};
	// The EL0 engine whose registers hold the FP registers below, after
	// user code ran with the unit on (sim/el0).
	void *vfp_engine = nullptr;
	// The GIC's outputs to the core: group 1 as IRQ (a normal-world
	// interrupt), group 0 as FIQ (a secure one).
	std::atomic<bool> irq_pending{ false };
	std::atomic<bool> fiq_pending{ false };
	// The SIMD and floating-point registers.
	uint8_t vfp_q[32][16] = {};
	uint32_t fpsr = 0;
	uint32_t fpcr = 0;
};

extern "C" void sim_ctx_switch(void **save_sp, void *new_sp);
extern "C" void sim_enter(void **save_sp, uint64_t pc, uint64_t sp, const uint64_t *x);

constexpr size_t reset_stack_size = 64 * 1024;
constexpr size_t service_stack_size = 1024 * 1024;
constexpr size_t el1_stack_size = 64 * 1024;

void core_init(core &c, unsigned index, uint64_t mpidr, uint64_t midr);
// Puts the core's registers in their reset state, as powering it on does.
void core_reset(core &c);
// The core this host thread runs, or null.
core *current_core();
void set_current_core(core *c);

// Enters kernel code at pc with x0..x7 on this core, on SP_EL0 (or the
// reset stack while SP_EL0 is unset). Returns when the kernel issues an SMC
// (c.smc then holds its registers) or the core stops.
void core_enter(core &c, uint64_t pc, const uint64_t x[8]);
// Resumes the kernel code that issued the pending SMC.
void core_resume(core &c);

// Runs fn on this core's service stack: host code needs more stack than a
// kernel stack holds.
void on_service_stack(const std::function<void()> &fn);

// Stops the calling core for good with a reason and returns to its
// monitor. Only from kernel context.
[[noreturn]] void core_stop(const std::string &reason);

// Takes a pending interrupt that the core's mask lets in, through the
// kernel's exception vector, as the core would at this point.
void take_interrupts();

// Called by the board when a core stops, to report it.
extern std::function<void(unsigned, const std::string &)> on_core_stop;

} // namespace sim
