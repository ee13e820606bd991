// The core model behind the arch interface: system registers, barriers,
// TLB and cache maintenance, WFI, SMC and MMIO of the core that the calling
// host thread runs.
#include "cpu.h"

#include "mmu.h"
#include "../bus/bus.h"
#include "../el0/el0.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <mutex>
#include <ucontext.h>
#include <thread>

namespace sim {

std::function<void(unsigned, const std::string &)> on_core_stop;

namespace {

thread_local core *this_core;

uint8_t *alloc_stack(size_t size)
{
	void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
		       -1, 0);

	if (p == MAP_FAILED) {
		perror("mirel-board: allocating a core stack");
		abort();
	}
	return (uint8_t *)p;
}

uint64_t counter_now()
{
	using namespace std::chrono;
	static const steady_clock::time_point t0 = steady_clock::now();
	uint64_t ns = duration_cast<nanoseconds>(steady_clock::now() - t0).count();

	return (uint64_t)((unsigned __int128)ns * cntfrq_hz / 1000000000u);
}

[[noreturn]] void fault(const char *fmt, uint64_t a, uint64_t b = 0)
{
	char buf[160];

	snprintf(buf, sizeof(buf), fmt, (unsigned long long)a, (unsigned long long)b);
	core_stop(buf);
}

uintptr_t current_sp()
{
	return (uintptr_t)__builtin_frame_address(0);
}

constexpr uint64_t esr_ec_shift = 26;
constexpr uint64_t esr_il = 1ULL << 25;
constexpr uint64_t esr_wnr = 1ULL << 6;
constexpr uint64_t ec_iabt_cur = 0x21;
constexpr uint64_t ec_dabt_cur = 0x25;
constexpr uint64_t x86_pf_write = 2;
constexpr uint64_t x86_pf_fetch = 0x10;

// A kernel access that the host mapping refuses: the synchronous exception
// the core takes, through the vector at VBAR_EL1 + 0 (EL1 on SP_EL0). The
// vector's return is the exception return: the access is made again.
void segv_handler(int sig, siginfo_t *si, void *ctx)
{
	core *c = this_core;
	uintptr_t sp = current_sp();

	if (!c || (sp >= (uintptr_t)c->service_stack &&
		   sp < (uintptr_t)c->service_stack + service_stack_size)) {
		signal(sig, SIG_DFL);
		raise(sig);
		return;
	}
	auto *uc = (ucontext_t *)ctx;
	uint64_t rip = uc->uc_mcontext.gregs[REG_RIP];
	uint64_t err = uc->uc_mcontext.gregs[REG_ERR];
	uint64_t addr = (uint64_t)si->si_addr;
	if (!c->sysreg[ARCH_VBAR_EL1] || sig != SIGSEGV) {
		char buf[128];

		snprintf(buf, sizeof(buf), "kernel data abort at 0x%lx (signal %d)",
			 (unsigned long)addr, sig);
		core_stop(buf);
	}
	bool fetch = (err & x86_pf_fetch) || addr == rip;
	// The host view leaves what the tables do not map inaccessible: the
	// walk tells a translation fault from a permission one.
	walk_result w = mmu_walk(*c, addr);
	uint64_t fsc = w.fsc ? w.fsc : fsc_permission + w.t.level;
	uint64_t daif = c->sysreg[ARCH_DAIF] & (DAIF_D | DAIF_AIF);

	c->sysreg[ARCH_ESR_EL1] = (fetch ? ec_iabt_cur : ec_dabt_cur) << esr_ec_shift | esr_il |
				  (!fetch && (err & x86_pf_write) ? esr_wnr : 0) | fsc;
	c->sysreg[ARCH_FAR_EL1] = addr;
	c->sysreg[ARCH_ELR_EL1] = rip;
	// The frame chain of the faulting code, for the abort report's call
	// stack; the host's other registers have no AArch64 counterpart.
	memset(c->gpr, 0, sizeof(c->gpr));
	c->gpr[29] = uc->uc_mcontext.gregs[REG_RBP];
	c->sysreg[ARCH_SPSR_EL1] = daif | 0x4;
	c->sysreg[ARCH_DAIF] |= DAIF_D | DAIF_AIF;
	auto vector = (void (*)(void))(c->sysreg[ARCH_VBAR_EL1] + VBAR_CUR_SP0_SYNC);
	vector();
	this_core->sysreg[ARCH_DAIF] = this_core->sysreg[ARCH_SPSR_EL1] & (DAIF_D | DAIF_AIF);
}

// Faults are taken on each core thread's alternate stack (set_current_core).
void install_fault_handler()
{
	static std::once_flag once;

	std::call_once(once, [] {
		struct sigaction sa = {};

		sa.sa_sigaction = segv_handler;
		sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
		sigaction(SIGSEGV, &sa, nullptr);
		sigaction(SIGBUS, &sa, nullptr);
	});
}

void stop_trampoline(void *arg)
{
	core *c = this_core;

	c->stopped = true;
	c->stop_reason = *(const std::string *)arg;
	c->smc = nullptr;
	sim_ctx_switch(&c->kernel_sp, c->monitor_sp);
	abort();
}

} // namespace

void core_init(core &c, unsigned index, uint64_t mpidr, uint64_t midr)
{
	c.index = index;
	c.sysreg[ARCH_MPIDR_EL1] = mpidr;
	c.sysreg[ARCH_MIDR_EL1] = midr;
	core_reset(c);
	mmu_register_core(c);
	if (!c.reset_stack)
		c.reset_stack = alloc_stack(reset_stack_size);
	if (!c.service_stack)
		c.service_stack = alloc_stack(service_stack_size);
	if (!c.el1_stack)
		c.el1_stack = alloc_stack(el1_stack_size);
}

void core_reset(core &c)
{
	uint64_t mpidr = c.sysreg[ARCH_MPIDR_EL1];
	uint64_t midr = c.sysreg[ARCH_MIDR_EL1];

	for (uint64_t &r : c.sysreg)
		r = 0;
	c.sysreg[ARCH_MPIDR_EL1] = mpidr;
	c.sysreg[ARCH_MIDR_EL1] = midr;
	c.kernel_ttbr = 0;
	c.view_ttbr = 0;
	c.sysreg[ARCH_CNTFRQ_EL0] = cntfrq_hz;
	c.sysreg[ARCH_DAIF] = DAIF_D | DAIF_AIF;
	memset(c.vfp_q, 0, sizeof(c.vfp_q));
	memset(c.gpr, 0, sizeof(c.gpr));
	c.vfp_engine = nullptr;
	c.fpsr = 0;
	c.fpcr = 0;
}

static bool on_own_service_stack(const core *c)
{
	uintptr_t sp = current_sp();

	return sp >= (uintptr_t)c->service_stack &&
	       sp <= (uintptr_t)c->service_stack + service_stack_size;
}

void take_interrupts()
{
	core *c = this_core;

	if (!c || on_own_service_stack(c))
		return;
	uint64_t daif = c->sysreg[ARCH_DAIF];
	uint64_t slot = 0;

	// FIQ first: the secure group outranks every normal-world line.
	if (c->fiq_pending.load(std::memory_order_acquire) && !(daif & DAIF_F))
		slot = VBAR_CUR_SP0_FIQ;
	else if (c->irq_pending.load(std::memory_order_acquire) && !(daif & DAIF_I))
		slot = VBAR_CUR_SP0_IRQ;
	else
		return;
	// Exception entry: PSTATE to SPSR_EL1 (EL1 on SP_EL0), everything
	// masked, then the vector; its return is the exception return.
	uint64_t spsr = (daif & (DAIF_D | DAIF_AIF)) | 0x4;
	c->sysreg[ARCH_SPSR_EL1] = spsr;
	c->sysreg[ARCH_ELR_EL1] = (uint64_t)__builtin_return_address(0);
	c->sysreg[ARCH_DAIF] |= DAIF_D | DAIF_AIF;
	auto vector = (void (*)(void))(c->sysreg[ARCH_VBAR_EL1] + slot);
	vector();
	// The interrupted code may go on on another core.
	this_core->sysreg[ARCH_DAIF] = spsr & (DAIF_D | DAIF_AIF);
}

core *current_core()
{
	return this_core;
}

void set_current_core(core *c)
{
	this_core = c;
	install_fault_handler();
	if (c) {
		// Faults of kernel code are taken on an alternate stack of this
		// host thread.
		static thread_local uint8_t altstack[64 * 1024];
		stack_t ss = {};

		ss.ss_sp = altstack;
		ss.ss_size = sizeof(altstack);
		sigaltstack(&ss, nullptr);
	}
}

void core_enter(core &c, uint64_t pc, const uint64_t x[8])
{
	uint64_t sp = c.sysreg[ARCH_SP_EL0];

	if (!sp)
		sp = (uint64_t)c.reset_stack + reset_stack_size;
	c.smc = nullptr;
	// Entries are made with every exception masked.
	c.sysreg[ARCH_DAIF] |= DAIF_AIF | DAIF_D;
	sim_enter(&c.monitor_sp, pc, sp, x);
}

void core_resume(core &c)
{
	c.smc = nullptr;
	sim_ctx_switch(&c.monitor_sp, c.kernel_sp);
}

void on_service_stack(const std::function<void()> &fn)
{
	core *c = this_core;
	uintptr_t sp = current_sp();

	if (!c || (sp >= (uintptr_t)c->service_stack &&
		   sp <= (uintptr_t)c->service_stack + service_stack_size)) {
		fn();
		return;
	}
	arch_call_on_stack((uintptr_t)c->service_stack + service_stack_size,
			   [](void *arg) { (*(const std::function<void()> *)arg)(); },
			   (void *)&fn);
}

void core_stop(const std::string &reason)
{
	core *c = this_core;
	std::string r = reason;

	if (on_core_stop)
		on_service_stack([&] { on_core_stop(c->index, r); });
	// Leave the faulting stack before switching to the monitor; a core
	// that runs on its reset stack already (a parked core) would overwrite
	// its own frames there.
	uintptr_t sp = current_sp();
	if (sp >= (uintptr_t)c->reset_stack && sp < (uintptr_t)c->reset_stack + reset_stack_size)
		stop_trampoline(&r);
	arch_call_on_stack((uintptr_t)c->reset_stack + reset_stack_size, stop_trampoline, &r);
	abort();
}

} // namespace sim

extern "C" {

uint64_t arch_read_sysreg(enum arch_sysreg reg)
{
	sim::core *c = sim::current_core();

	if (reg == ARCH_CNTPCT_EL0) {
		// Code that reads the counter waits for time to pass.
		sim::take_interrupts();
		return sim::counter_now();
	}
	return c->sysreg[reg];
}

void sim_set_daif_quiet(uint64_t daif)
{
	sim::current_core()->sysreg[ARCH_DAIF] = daif & (DAIF_D | DAIF_AIF);
}

static bool is_user_twin_switch(uint64_t old, uint64_t val)
{
	const uint64_t twin = 64 | (1ULL << TTBR_ASID_SHIFT);

	return (!(old & (1ULL << TTBR_ASID_SHIFT)) && val == old + twin) ||
	       (!(val & (1ULL << TTBR_ASID_SHIFT)) && old == val + twin);
}

void arch_write_sysreg(enum arch_sysreg reg, uint64_t val)
{
	sim::core *c = sim::current_core();
	uint64_t old = c->sysreg[reg];

	switch (reg) {
	case ARCH_MPIDR_EL1:
	case ARCH_MIDR_EL1:
	case ARCH_CNTPCT_EL0:
	case ARCH_CNTFRQ_EL0:
	case ARCH_ID_AA64PFR1_EL1:
	case ARCH_PAR_EL1:
		return;
	default:
		break;
	}
	c->sysreg[reg] = val;
	if (reg == ARCH_DAIF && (old & ~val & (DAIF_I | DAIF_F)))
		sim::take_interrupts();
	else if (reg == ARCH_SCTLR_EL1 && (~old & val & SCTLR_M))
		sim::on_service_stack([c] { sim::mmu_enable(*c); });
	else if (reg == ARCH_TTBR0_EL1 && is_user_twin_switch(old, val))
		// The kernel's tables and the set user mode runs on share the
		// user slot under the two ASIDs of a pair: nothing to follow.
		;
	else if (reg == ARCH_TTBR0_EL1 && (c->sysreg[ARCH_SCTLR_EL1] & SCTLR_M) &&
		 (val & ~(TTBR_ASID_MASK << TTBR_ASID_SHIFT)) ==
			 (c->kernel_ttbr & ~(TTBR_ASID_MASK << TTBR_ASID_SHIFT)) &&
		 val != c->view_ttbr) {
		// A new ASID selects other TLB entries; the same base and ASID
		// again keeps the ones there are, stale or not. A switch to the
		// tables user mode runs on leaves the host view alone.
		c->view_ttbr = val;
		sim::on_service_stack([c] { sim::mmu_sync(*c); });
	}
}

void arch_at(enum arch_at op, uint64_t va)
{
	sim::core *c = sim::current_core();

	sim::on_service_stack([c, va] { c->sysreg[ARCH_PAR_EL1] = sim::mmu_at_s1e1r(*c, va); });
}

void arch_barrier(enum arch_barrier b)
{
	std::atomic_thread_fence(std::memory_order_seq_cst);
}

void arch_tlbi(enum arch_tlbi op, uint64_t arg)
{
	sim::core *c = sim::current_core();

	if (op == ARCH_TLBI_VAAE1IS)
		sim::on_service_stack([c, arg] { sim::mmu_sync_page(*c, arg << 12, -1); });
	else if (op == ARCH_TLBI_VALE1IS)
		sim::on_service_stack([c, arg] {
			sim::mmu_sync_page(*c, (arg & ((1ULL << 44) - 1)) << 12,
					   (int)((arg >> TTBR_ASID_SHIFT) & TTBR_ASID_MASK));
		});
	else if (op == ARCH_TLBI_ASIDE1IS)
		sim::on_service_stack([c, arg] {
			sim::mmu_sync_asid(*c, (arg >> TTBR_ASID_SHIFT) & TTBR_ASID_MASK);
		});
	else
		sim::on_service_stack([c] { sim::mmu_sync(*c); });
	sim::el0_tlb_invalidated();
}

void arch_dcache_range(enum arch_cache_op op, uintptr_t va, size_t len)
{
	// The host's caches are coherent; the emulator's translated code is
	// the instruction cache of user mode.
	if (op != ARCH_ICACHE_INV || !len)
		return;
	sim::core *c = sim::current_core();
	sim::on_service_stack([c, va, len] {
		for (uint64_t p = va & ~0xfffULL; p < va + len; p += 0x1000)
			if (auto t = sim::mmu_translate(*c, p))
				sim::el0_code_written(t->pa & ~0xfffULL, 0x1000);
	});
}

void arch_cache_all(enum arch_cache_op op)
{
	if (op == ARCH_ICACHE_INV)
		sim::el0_icache_invalidated();
}

void arch_wfi(void)
{
	sim::core *c = sim::current_core();

	// With IRQ and FIQ masked nothing can wake the core: it has stopped.
	if ((c->sysreg[ARCH_DAIF] & (DAIF_I | DAIF_F)) == (DAIF_I | DAIF_F))
		sim::core_stop("core idle with interrupts masked");
	sim::take_interrupts();
	std::this_thread::yield();
}

void arch_smc(struct arch_smc_regs *regs)
{
	sim::core *c = sim::current_core();

	c->smc = regs;
	sim::sim_ctx_switch(&c->kernel_sp, c->monitor_sp);
}

static uint64_t mmio_pa(sim::core *c, uintptr_t va, unsigned size, bool write)
{
	sim::walk_result r = sim::mmu_walk(*c, va);

	if (r.fsc)
		sim::fault(write ? "MMIO write at unmapped address 0x%llx (fault status 0x%llx)"
				 : "MMIO read at unmapped address 0x%llx (fault status 0x%llx)",
			   va, r.fsc);
	if (!r.t.device && (c->sysreg[ARCH_SCTLR_EL1] & SCTLR_M))
		sim::fault("MMIO at 0x%llx through a normal-memory mapping", va);
	if (write && !r.t.writable)
		sim::fault("MMIO write at read-only address 0x%llx", va);
	return r.t.pa;
}

static bool vfp_enabled(const sim::core *c)
{
	return ((c->sysreg[ARCH_CPACR_EL1] >> CPACR_EL1_FPEN_SHIFT) & CPACR_EL1_FPEN_MASK) ==
	       CPACR_EL1_FPEN_MASK;
}

void arch_vfp_save(void *q_regs, uint32_t *fpsr, uint32_t *fpcr)
{
	sim::core *c = sim::current_core();

	if (!vfp_enabled(c))
		sim::core_stop("floating-point register access with the unit disabled");
	sim::on_service_stack([c] { sim::el0_vfp_pull(*c); });
	memcpy(q_regs, c->vfp_q, sizeof(c->vfp_q));
	*fpsr = c->fpsr;
	*fpcr = c->fpcr;
}

void arch_vfp_restore(const void *q_regs, uint32_t fpsr, uint32_t fpcr)
{
	sim::core *c = sim::current_core();

	if (!vfp_enabled(c))
		sim::core_stop("floating-point register access with the unit disabled");
	sim::el0_vfp_drop(*c);
	memcpy(c->vfp_q, q_regs, sizeof(c->vfp_q));
	c->fpsr = fpsr;
	c->fpcr = fpcr;
}

uint64_t arch_mmio_read(uintptr_t va, unsigned int size)
{
	sim::core *c = sim::current_core();
	uint64_t pa = mmio_pa(c, va, size, false);
	uint64_t val = 0;
	bool found = true;

	sim::take_interrupts();
	sim::on_service_stack([&] {
		sim::bus_target t = sim::bus_find(pa, size);

		if (!t.dev)
			found = false;
		else
			val = t.dev->read(t.offset, size);
	});
	if (!found)
		sim::fault("bus error reading physical address 0x%llx", pa);
	return val;
}

void arch_mmio_write(uintptr_t va, unsigned int size, uint64_t val)
{
	sim::core *c = sim::current_core();
	uint64_t pa = mmio_pa(c, va, size, true);
	bool found = true;

	sim::take_interrupts();
	sim::on_service_stack([&] {
		sim::bus_target t = sim::bus_find(pa, size);

		if (!t.dev)
			found = false;
		else
			t.dev->write(t.offset, size, val);
	});
	if (!found)
		sim::fault("bus error writing physical address 0x%llx", pa);
}

void arch_read_gprs(uint64_t x[31])
{
	memcpy(x, sim::current_core()->gpr, sizeof(sim::current_core()->gpr));
}

void arch_write_gprs(const uint64_t x[31])
{
	memcpy(sim::current_core()->gpr, x, sizeof(sim::current_core()->gpr));
}

namespace {

bool spsr_is_el0(uint64_t spsr)
{
	return (spsr & 0x10) || !(spsr & 0xc);
}

// Exceptions from EL0 enter here, on the core's SP_EL1 stack: user code
// runs on the service stack until it takes one, then the vector at
// VBAR_EL1 (an address of the current tables, like any fetch) is called.
// A vector that returns makes the exception return.
[[noreturn]] void el0_entry_loop(void *)
{
	for (;;) {
		sim::core *c = sim::current_core();
		uint64_t spsr = c->sysreg[ARCH_SPSR_EL1];

		if (!spsr_is_el0(spsr))
			arch_ctx_enter(c->sysreg[ARCH_SP_EL0], c->sysreg[ARCH_ELR_EL1], c->gpr,
				       spsr & (DAIF_D | DAIF_AIF));
		uint64_t vec = 0;
		uint64_t vbar = 0;
		sim::walk_result w = {};
		sim::on_service_stack([&] {
			vec = sim::el0_run(*c);
			vbar = c->sysreg[ARCH_VBAR_EL1];
			w = sim::mmu_walk(*c, vbar);
		});
		if (w.fsc || !w.t.executable)
			sim::fault("exception vector at 0x%llx not executable (fault status 0x%llx)",
				   vbar, w.fsc);
		auto vector = (void (*)(void))(w.t.pa + vec);
		vector();
	}
}

} // namespace

void arch_eret(void)
{
	sim::core *c = sim::current_core();
	uint64_t spsr = c->sysreg[ARCH_SPSR_EL1];

	if (!spsr_is_el0(spsr))
		arch_ctx_enter(c->sysreg[ARCH_SP_EL0], c->sysreg[ARCH_ELR_EL1], c->gpr,
			       spsr & (DAIF_D | DAIF_AIF));
	arch_call_on_stack((uintptr_t)c->el1_stack + sim::el1_stack_size, el0_entry_loop, nullptr);
	abort();
}

void sim_entry_returned_fault(void)
{
	sim::core_stop("an entry routine returned to the monitor without an SMC");
}

} // extern "C"
