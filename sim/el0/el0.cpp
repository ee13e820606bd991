// The EL0 executor on Unicorn 2.0.1. What it relies on of that version, as
// measured: an SVC stops through UC_HOOK_INTR with intno 2 and the PC past
// it; writing PSTATE does not put the AArch64 guest at EL0, an EL1 ERET
// with SPSR_EL1 = 0 does, and EL0 survives a stop and restart (SP written
// before that ERET is SP_EL1: the user's goes to UC_ARM64_REG_SP_EL0); a privileged
// or undefined instruction stops with intno 1 at its own PC (AArch32: the
// run ends with UC_ERR_INSN_INVALID there); stopping in a block hook stops
// before the block runs; a memory fault reports the block's start as PC
// with the registers as the faulting instruction found them; CPACR_EL1.FPEN
// does not trap AArch64 FP instructions (AArch32's FPEXC.EN does); `until`
// splits a block only when the block is translated anew; translated code
// survives uc_emu_start, so code hooks and counts added later are not seen.
#include "el0.h"

#include "decode.h"
#include "../cpu/cpu.h"
#include "../memory/memory.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace sim {
namespace {

constexpr uint64_t page_size = 4096;
// The AArch64 engine's way into EL0: an ERET at EL1, above every address a
// 32-bit TTBR0 range gives user code.
constexpr uint64_t stub_va = 1ULL << 32;
constexpr uint32_t insn_eret = 0xd69f03e0;

constexpr uint32_t ec_unknown = 0x00;
constexpr uint32_t ec_fp = 0x07;
constexpr uint32_t ec_svc32 = 0x11;
constexpr uint32_t ec_svc64 = 0x15;
constexpr uint32_t ec_iabt_lower = 0x20;
constexpr uint32_t ec_dabt_lower = 0x24;
constexpr uint32_t ec_bkpt32 = 0x38;
constexpr uint32_t ec_brk64 = 0x3c;
constexpr uint32_t esr_ec_shift = 26;
constexpr uint32_t esr_il = 1u << 25;
constexpr uint32_t esr_wnr = 1u << 6;
// ISS of a trapped FP access: condition valid, always.
constexpr uint32_t esr_fp_iss = (1u << 24) | (0xeu << 20);
constexpr uint32_t fsc_translation_l3 = 0x07;
constexpr uint32_t fsc_permission_l3 = 0x0f;

constexpr uint64_t vec_lower_a64 = 0x400;
constexpr uint64_t vec_lower_a32 = 0x600;
constexpr uint64_t vec_sync = 0x000;
constexpr uint64_t vec_irq = 0x080;
constexpr uint64_t vec_fiq = 0x100;

constexpr uint64_t spsr_a32 = 1u << 4;
constexpr uint64_t spsr_t = 1u << 5;
constexpr uint64_t cpsr_mode_usr = 0x10;

// Descriptor bits the EL0 view reads.
constexpr uint64_t desc_valid = 1;
constexpr uint64_t desc_table = 2;
constexpr uint64_t desc_ap_el0 = 1ULL << 6;
constexpr uint64_t desc_ap_ro = 1ULL << 7;
constexpr uint64_t desc_af = 1ULL << 10;
constexpr uint64_t desc_uxn = 1ULL << 54;
constexpr uint64_t table_uxn = 1ULL << 60;
constexpr uint64_t table_ap_no_el0 = 1ULL << 61;
constexpr uint64_t table_ap_ro = 1ULL << 62;
constexpr uint64_t oa_mask = 0x0000fffffffff000ULL;

enum class stop { none, svc, intr, fp, fp_step, irq, fiq, mem };

struct region {
	uint64_t va;
	uint64_t len;
	uint64_t pa;
	uint32_t prot;
	uint8_t *host;
	// Of an executable region: its bytes when last checked.
	uint64_t hash;

	bool operator<(const region &o) const
	{
		return va != o.va ? va < o.va : len != o.len ? len < o.len
			: pa != o.pa ? pa < o.pa : prot < o.prot;
	}
	bool operator==(const region &o) const
	{
		return va == o.va && len == o.len && pa == o.pa && prot == o.prot;
	}
};

struct engine {
	uc_engine *uc = nullptr;
	bool a32 = false;
	bool at_el0 = false;
	std::mutex run_lock;
	std::vector<region> regions;
	uint64_t synced_gen = UINT64_MAX;
	uint64_t synced_ttbr = 0;
	uint64_t synced_icache = 0;
	std::mutex pending_lock;
	std::vector<std::pair<uint64_t, uint64_t>> pending_code;
	// The core whose FP registers this engine's hold.
	core *vfp_core = nullptr;
	// The run under way.
	core *c = nullptr;
	uint64_t daif = 0;
	bool fp_on = false;
	stop why = stop::none;
	uint32_t intno = 0;
	uint64_t block = 0;
	uint32_t block_size = 0;
	uint64_t fp_at = 0;
	uint64_t fault_addr = 0;
	bool fault_write = false;
	bool fault_fetch = false;
	bool fault_unmapped = false;
	const region *last = nullptr;
	// Blocks already decoded for FP instructions (direct-mapped): a block
	// of user code runs many times while the unit is off.
	struct fp_scan {
		uint64_t addr;
		uint32_t size;
		uint64_t fp;	// the first FP instruction, or 0
	} fp_scans[512] = {};
	uc_hook hooks[3] = {};

	void forget_code()
	{
		for (fp_scan &f : fp_scans)
			f = {};
	}

	~engine()
	{
		if (uc)
			uc_close(uc);
	}
};

std::mutex engines_lock;
std::map<uint32_t, std::unique_ptr<engine>> engines;
std::atomic<uint64_t> tlb_gen{ 0 };
std::atomic<uint64_t> icache_gen{ 0 };
std::atomic<uint64_t> stat_engines{ 0 }, stat_maps{ 0 }, stat_unmaps{ 0 }, stat_fp{ 0 };

[[noreturn]] void uc_fail(const char *what, uc_err err)
{
	fprintf(stderr, "mirel-board: unicorn %s: %s\n", what, uc_strerror(err));
	abort();
}

// Host bytes behind user address va, or null.
const uint8_t *host_at(engine &e, uint64_t va, uint64_t len)
{
	const region *r = e.last;

	if (!r || va - r->va >= r->len || va - r->va + len > r->len) {
		r = nullptr;
		for (const region &q : e.regions)
			if (va - q.va < q.len && va - q.va + len <= q.len)
				r = &q;
		if (!r)
			return nullptr;
		e.last = r;
	}
	return r->host + (va - r->va);
}

bool fetch32(engine &e, uint64_t va, uint32_t *insn)
{
	const uint8_t *p = host_at(e, va, 4);

	if (!p)
		return false;
	memcpy(insn, p, 4);
	return true;
}

// The first instruction of the block that uses the FP unit, or 0.
uint64_t first_fp_insn(engine &e, uint64_t addr, uint32_t size)
{
	for (uint64_t va = addr; va < addr + size; va += 4) {
		uint32_t insn = 0;

		if (fetch32(e, va, &insn) && a64_uses_fp(insn))
			return va;
	}
	return 0;
}

void on_block(uc_engine *uc, uint64_t addr, uint32_t size, void *user)
{
	engine &e = *(engine *)user;
	core &c = *e.c;

	e.block = addr;
	e.block_size = size;
	// Interrupts are taken between blocks, as the user's PSTATE lets them.
	if (c.fiq_pending.load(std::memory_order_relaxed) && !(e.daif & DAIF_F)) {
		e.why = stop::fiq;
		uc_emu_stop(uc);
		return;
	}
	if (c.irq_pending.load(std::memory_order_relaxed) && !(e.daif & DAIF_I)) {
		e.why = stop::irq;
		uc_emu_stop(uc);
		return;
	}
	if (e.fp_on || e.a32)
		return;
	// The step up to an FP instruction found before: let it run.
	if (e.fp_at && e.fp_at - addr < size)
		return;
	engine::fp_scan &scan = e.fp_scans[(addr >> 2) % std::size(e.fp_scans)];
	if (scan.addr != addr || scan.size != size)
		scan = { addr, size, first_fp_insn(e, addr, size) };
	uint64_t fp = scan.fp;
	if (!fp)
		return;
	e.fp_at = fp;
	e.why = fp == addr ? stop::fp : stop::fp_step;
	uc_emu_stop(uc);
}

void on_intr(uc_engine *uc, uint32_t intno, void *user)
{
	engine &e = *(engine *)user;

	e.intno = intno;
	e.why = intno == 2 ? stop::svc : stop::intr;
	uc_emu_stop(uc);
}

bool on_fault(uc_engine *uc, uc_mem_type type, uint64_t addr, int size, int64_t value,
	      void *user)
{
	engine &e = *(engine *)user;

	e.why = stop::mem;
	e.fault_addr = addr;
	e.fault_write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
	e.fault_fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
	e.fault_unmapped = type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED ||
			   type == UC_MEM_FETCH_UNMAPPED;
	return false;
}

std::unique_ptr<engine> make_engine(bool a32)
{
	auto e = std::make_unique<engine>();
	uc_err err = uc_open(a32 ? UC_ARCH_ARM : UC_ARCH_ARM64, UC_MODE_ARM, &e->uc);

	if (err)
		uc_fail("open", err);
	e->a32 = a32;
	uc_hook_add(e->uc, &e->hooks[0], UC_HOOK_INTR, (void *)on_intr, e.get(), 1, 0);
	uc_hook_add(e->uc, &e->hooks[1], UC_HOOK_BLOCK, (void *)on_block, e.get(), 1, 0);
	uc_hook_add(e->uc, &e->hooks[2], UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
		    (void *)on_fault, e.get(), 1, 0);
	if (!a32) {
		static uint32_t stub[page_size / 4] __attribute__((aligned(4096))) = { insn_eret };

		err = uc_mem_map_ptr(e->uc, stub_va, page_size, UC_PROT_READ | UC_PROT_EXEC, stub);
		if (err)
			uc_fail("mapping the entry stub", err);
	}
	stat_engines++;
	return e;
}

engine &engine_for(const core &c, bool a32)
{
	// One engine per user context: the ASID pair and the instruction set.
	uint32_t asid = (c.sysreg[ARCH_TTBR0_EL1] >> TTBR_ASID_SHIFT) & TTBR_ASID_MASK;
	uint32_t key = (asid & ~1u) << 1 | a32;
	std::lock_guard<std::mutex> g(engines_lock);
	auto &slot = engines[key];

	if (!slot)
		slot = make_engine(a32);
	return *slot;
}

// The EL0 view of the tables at ttbr: runs of pages with the same rights,
// contiguous in both address spaces.
struct el0_walk {
	const core &c;
	uint64_t mair;
	bool wxn;
	std::vector<region> out;

	void add(uint64_t va, uint64_t pa, uint64_t len, uint32_t prot)
	{
		if (!out.empty()) {
			region &l = out.back();

			if (l.va + l.len == va && l.pa + l.len == pa && l.prot == prot &&
			    memory_phys(l.pa, l.len + len)) {
				l.len += len;
				return;
			}
		}
		uint8_t *host = memory_phys(pa, len);
		if (host)
			out.push_back(region{ va, len, pa, prot, host });
	}

	void walk(uint64_t table, int level, uint64_t va_base, unsigned entries, bool no_el0,
		  bool ro, bool uxn)
	{
		unsigned shift = 12 + 9 * (3 - level);

		for (unsigned i = 0; i < entries; i++) {
			uint8_t *p = memory_phys(table + 8 * i, 8);
			uint64_t va = va_base + ((uint64_t)i << shift);

			if (!p)
				return;
			uint64_t d = __atomic_load_n((uint64_t *)p, __ATOMIC_ACQUIRE);
			if (!(d & desc_valid))
				continue;
			if (level < 3 && (d & desc_table)) {
				walk(d & oa_mask, level + 1, va, 512, no_el0 || (d & table_ap_no_el0),
				     ro || (d & table_ap_ro), uxn || (d & table_uxn));
				continue;
			}
			if ((level == 3) != bool(d & desc_table) || level == 0 || !(d & desc_af))
				continue;
			uint8_t attr = (mair >> (8 * ((d >> 2) & 7))) & 0xff;
			if (!(attr & 0xf0) || no_el0 || !(d & desc_ap_el0))
				continue;
			uint32_t prot = UC_PROT_READ;
			if (!ro && !(d & desc_ap_ro))
				prot |= UC_PROT_WRITE;
			if (!uxn && !(d & desc_uxn) && !(wxn && (prot & UC_PROT_WRITE)))
				prot |= UC_PROT_EXEC;
			uint64_t len = 1ULL << shift;
			add(va, d & oa_mask & ~(len - 1), len, prot);
		}
	}
};

std::vector<region> walk_el0(const core &c, uint64_t ttbr)
{
	unsigned t0sz = c.sysreg[ARCH_TCR_EL1] & 0x3f;
	unsigned va_bits = 64 - (t0sz ? t0sz : 64);
	int level = va_bits > 39 ? 0 : va_bits > 30 ? 1 : 2;
	unsigned shift = 12 + 9 * (3 - level);
	unsigned entries = va_bits - shift < 9 ? 1u << (va_bits - shift) : 512;
	el0_walk w{ c, c.sysreg[ARCH_MAIR_EL1], (c.sysreg[ARCH_SCTLR_EL1] & SCTLR_WXN) != 0, {} };

	if (c.sysreg[ARCH_SCTLR_EL1] & SCTLR_M)
		w.walk(ttbr & 0x0000fffffffffffeULL, level, 0, entries, false, false, false);
	return std::move(w.out);
}

uint64_t code_hash(const uint8_t *p, uint64_t len)
{
	uint64_t h = 0xcbf29ce484222325ULL;

	for (uint64_t off = 0; off < len; off += 8) {
		uint64_t w = 0;

		memcpy(&w, p + off, 8);
		h = (h ^ w) * 0x100000001b3ULL;
	}
	return h;
}

void sync_map(engine &e, const core &c)
{
	uint64_t ttbr = c.sysreg[ARCH_TTBR0_EL1];
	uint64_t gen = tlb_gen.load(std::memory_order_acquire);

	if (e.synced_gen == gen && e.synced_ttbr == ttbr)
		return;
	std::vector<region> want = walk_el0(c, ttbr);
	std::vector<region> gone, added;

	std::set_difference(e.regions.begin(), e.regions.end(), want.begin(), want.end(),
			    std::back_inserter(gone));
	std::set_difference(want.begin(), want.end(), e.regions.begin(), e.regions.end(),
			    std::back_inserter(added));
	for (const region &r : gone) {
		uc_mem_unmap(e.uc, r.va, r.len);
		stat_unmaps++;
	}
	for (region &r : want)
		if (r.prot & UC_PROT_EXEC) {
			auto kept = std::lower_bound(e.regions.begin(), e.regions.end(), r);

			r.hash = kept != e.regions.end() && *kept == r ? kept->hash
								       : code_hash(r.host, r.len);
		}
	for (const region &r : added) {
		uc_err err = uc_mem_map_ptr(e.uc, r.va, r.len, r.prot, r.host);

		if (err)
			uc_fail("mapping a user region", err);
		// The engine's translations of these addresses belong to what
		// was there before.
		uc_ctl_remove_cache(e.uc, r.va, r.va + r.len);
		stat_maps++;
	}
	e.regions = std::move(want);
	e.last = nullptr;
	e.forget_code();
	e.synced_gen = gen;
	e.synced_ttbr = ttbr;
}

// After a whole-cache invalidation: the executable regions whose bytes
// changed lose their translations.
void check_code(engine &e)
{
	uint64_t gen = icache_gen.load(std::memory_order_acquire);

	if (gen == e.synced_icache)
		return;
	e.synced_icache = gen;
	for (region &r : e.regions) {
		if (!(r.prot & UC_PROT_EXEC))
			continue;
		uint64_t h = code_hash(r.host, r.len);
		if (h != r.hash) {
			uc_ctl_remove_cache(e.uc, r.va, r.va + r.len);
			e.forget_code();
			r.hash = h;
		}
	}
}

void apply_code_writes(engine &e)
{
	std::vector<std::pair<uint64_t, uint64_t>> todo;
	{
		std::lock_guard<std::mutex> g(e.pending_lock);
		todo.swap(e.pending_code);
	}
	if (!todo.empty())
		e.forget_code();
	for (auto [pa, len] : todo) {
		for (const region &r : e.regions) {
			uint64_t lo = std::max(pa, r.pa), hi = std::min(pa + len, r.pa + r.len);

			if (lo < hi)
				uc_ctl_remove_cache(e.uc, r.va + (lo - r.pa), r.va + (hi - r.pa));
		}
	}
}

// Register lists of the two engines, in the order of the core's file.
struct reg_lists {
	int a64[33];	// x0..x30, SP, TPIDR_EL0
	int a32[15];	// r0..r14
	reg_lists()
	{
		for (int i = 0; i <= 28; i++)
			a64[i] = UC_ARM64_REG_X0 + i;
		a64[29] = UC_ARM64_REG_X29;
		a64[30] = UC_ARM64_REG_X30;
		a64[31] = UC_ARM64_REG_SP;
		a64[32] = UC_ARM64_REG_TPIDR_EL0;
		for (int i = 0; i <= 12; i++)
			a32[i] = UC_ARM_REG_R0 + i;
		a32[13] = UC_ARM_REG_SP;
		a32[14] = UC_ARM_REG_LR;
	}
};
const reg_lists regs_of;

// The value pointers of a batch of registers.
template <typename T, size_t N> std::array<void *, N> pointers_to(T (&v)[N])
{
	std::array<void *, N> p;

	for (size_t i = 0; i < N; i++)
		p[i] = &v[i];
	return p;
}

void load_a64(engine &e, core &c)
{
	uint64_t v[33];

	memcpy(v, c.gpr, sizeof(c.gpr));
	v[31] = c.sysreg[ARCH_SP_EL0];
	v[32] = c.sysreg[ARCH_TPIDR_EL0];
	uc_reg_write_batch(e.uc, (int *)regs_of.a64, pointers_to(v).data(), 33);
	uint64_t spsr = c.sysreg[ARCH_SPSR_EL1];
	if (!e.at_el0) {
		uc_arm64_cp_reg elr = { 4, 0, 3, 0, 1, c.sysreg[ARCH_ELR_EL1] };
		uc_arm64_cp_reg sp = { 4, 0, 3, 0, 0, spsr & 0xf0000000 };

		uint64_t sp_el0 = c.sysreg[ARCH_SP_EL0];

		uc_reg_write(e.uc, UC_ARM64_REG_CP_REG, &elr);
		uc_reg_write(e.uc, UC_ARM64_REG_CP_REG, &sp);
		// At EL1 the SP in the list above was SP_EL1.
		uc_reg_write(e.uc, UC_ARM64_REG_SP_EL0, &sp_el0);
	} else {
		uint64_t nzcv = spsr & 0xf0000000;

		uc_reg_write(e.uc, UC_ARM64_REG_NZCV, &nzcv);
	}
}

void save_a64(engine &e, core &c, uint64_t *pstate)
{
	uint64_t v[33];

	uc_reg_read_batch(e.uc, (int *)regs_of.a64, pointers_to(v).data(), 33);
	memcpy(c.gpr, v, sizeof(c.gpr));
	c.sysreg[ARCH_SP_EL0] = v[31];
	c.sysreg[ARCH_TPIDR_EL0] = v[32];
	uint32_t ps = 0;
	uc_reg_read(e.uc, UC_ARM64_REG_PSTATE, &ps);
	e.at_el0 = !(ps & 0xc);
	*pstate = ps & 0xf0000000;
}

void load_a32(engine &e, core &c)
{
	uint32_t v[15];

	for (int i = 0; i < 15; i++)
		v[i] = (uint32_t)c.gpr[i];
	uint32_t cpsr = (uint32_t)(c.sysreg[ARCH_SPSR_EL1] & ~0x1fULL) | cpsr_mode_usr;
	uc_reg_write(e.uc, UC_ARM_REG_CPSR, &cpsr);
	uc_reg_write_batch(e.uc, (int *)regs_of.a32, pointers_to(v).data(), 15);
	uint32_t fpexc = e.fp_on ? 0x40000000 : 0;
	uc_reg_write(e.uc, UC_ARM_REG_FPEXC, &fpexc);
}

void save_a32(engine &e, core &c, uint64_t *cpsr_out)
{
	uint32_t v[15];

	uc_reg_read_batch(e.uc, (int *)regs_of.a32, pointers_to(v).data(), 15);
	for (int i = 0; i < 15; i++)
		c.gpr[i] = v[i];
	uint32_t cpsr = 0;
	uc_reg_read(e.uc, UC_ARM_REG_CPSR, &cpsr);
	*cpsr_out = cpsr;
}

void vfp_to_engine(engine &e, core &c)
{
	if (!e.a32) {
		for (int i = 0; i < 32; i++)
			uc_reg_write(e.uc, UC_ARM64_REG_Q0 + i, c.vfp_q[i]);
		uint64_t fpsr = c.fpsr, fpcr = c.fpcr;
		uc_reg_write(e.uc, UC_ARM64_REG_FPSR, &fpsr);
		uc_reg_write(e.uc, UC_ARM64_REG_FPCR, &fpcr);
	} else {
		for (int i = 0; i < 32; i++)
			uc_reg_write(e.uc, UC_ARM_REG_D0 + i, &c.vfp_q[i / 2][8 * (i % 2)]);
		uint32_t fpscr = c.fpsr | c.fpcr;
		uc_reg_write(e.uc, UC_ARM_REG_FPSCR, &fpscr);
	}
}

void vfp_from_engine(engine &e, core &c)
{
	if (!e.a32) {
		for (int i = 0; i < 32; i++)
			uc_reg_read(e.uc, UC_ARM64_REG_Q0 + i, c.vfp_q[i]);
		uint64_t fpsr = 0, fpcr = 0;
		uc_reg_read(e.uc, UC_ARM64_REG_FPSR, &fpsr);
		uc_reg_read(e.uc, UC_ARM64_REG_FPCR, &fpcr);
		c.fpsr = (uint32_t)fpsr;
		c.fpcr = (uint32_t)fpcr;
	} else {
		for (int i = 0; i < 32; i++)
			uc_reg_read(e.uc, UC_ARM_REG_D0 + i, &c.vfp_q[i / 2][8 * (i % 2)]);
		uint32_t fpscr = 0;
		uc_reg_read(e.uc, UC_ARM_REG_FPSCR, &fpscr);
		c.fpsr = fpscr & 0xf800009f;
		c.fpcr = fpscr & 0x07ff9f00;
	}
}

void vfp_claim(engine &e, core &c)
{
	if (c.vfp_engine == &e && e.vfp_core == &c)
		return;
	el0_vfp_pull(c);
	vfp_to_engine(e, c);
	c.vfp_engine = &e;
	e.vfp_core = &c;
}

// The instruction of the block at e.block that made the faulting access,
// found from the registers it ran with; the block's start if none matches.
uint64_t faulting_pc(engine &e, const core &c, uint64_t cpsr)
{
	uint64_t pc = e.block;
	uint64_t end = e.block + e.block_size;

	if (!e.a32) {
		a64_regs r;
		std::vector<uint32_t> insns;

		memcpy(r.x, c.gpr, sizeof(c.gpr));
		r.x[31] = c.sysreg[ARCH_SP_EL0];
		for (uint64_t va = pc; va < end; va += 4) {
			uint32_t insn = 0;

			if (!fetch32(e, va, &insn))
				break;
			insns.push_back(insn);
		}
		int i = a64_find_faulting(insns.data(), insns.size(), pc, r, e.fault_addr,
					  e.fault_write);
		return i < 0 ? pc : pc + 4 * i;
	}
	bool thumb = cpsr & spsr_t;
	a32_regs r;
	for (int i = 0; i < 15; i++)
		r.r[i] = (uint32_t)c.gpr[i];
	for (uint64_t va = pc; va < end;) {
		const uint8_t *p = host_at(e, va, 2);
		uint32_t insn = 0;
		unsigned len = 4;

		if (!p)
			break;
		if (thumb) {
			uint16_t hw1 = 0, hw2 = 0;

			memcpy(&hw1, p, 2);
			len = t32_insn_len(hw1);
			if (len == 4) {
				const uint8_t *q = host_at(e, va + 2, 2);

				if (!q)
					break;
				memcpy(&hw2, q, 2);
			}
			insn = len == 4 ? (uint32_t)hw1 << 16 | hw2 : hw1;
		} else if (!fetch32(e, va, &insn)) {
			break;
		}
		r.r[15] = (uint32_t)va;
		mem_access a = {};
		if (a32_decode_access(insn, thumb, len, r, &a) &&
		    (e.fault_write ? a.store : a.load) &&
		    (uint32_t)(e.fault_addr - a.addr) < a.len)
			return va;
		va += len;
	}
	return pc;
}

uint32_t a32_insn_at(engine &e, uint64_t pc, bool thumb, unsigned *len)
{
	uint32_t insn = 0;

	*len = 4;
	if (!thumb) {
		fetch32(e, pc, &insn);
		return insn;
	}
	const uint8_t *p = host_at(e, pc, 2);
	uint16_t hw1 = 0, hw2 = 0;
	if (!p)
		return 0;
	memcpy(&hw1, p, 2);
	*len = t32_insn_len(hw1);
	if (*len == 2)
		return hw1;
	if (const uint8_t *q = host_at(e, pc + 2, 2))
		memcpy(&hw2, q, 2);
	return (uint32_t)hw1 << 16 | hw2;
}

// An AArch32 instruction the engine refused: FP while the unit is off
// (FPEXC.EN clear), a breakpoint, or undefined.
uint64_t a32_undef_esr(engine &e, uint64_t pc, bool thumb)
{
	unsigned len = 0;
	uint32_t insn = a32_insn_at(e, pc, thumb, &len);
	uint32_t il = len == 4 ? esr_il : 0;

	if (!e.fp_on && a32_uses_fp(insn, thumb, len)) {
		stat_fp++;
		return (uint64_t)ec_fp << esr_ec_shift | il | esr_fp_iss;
	}
	if (!thumb && (insn & 0x0ff000f0) == 0x01200070)
		return (uint64_t)ec_bkpt32 << esr_ec_shift | il | ((insn >> 4) & 0xfff0) | (insn & 0xf);
	return (uint64_t)ec_unknown << esr_ec_shift | il;
}

} // namespace

uint64_t el0_run(core &c)
{
	uint64_t spsr = c.sysreg[ARCH_SPSR_EL1];
	bool a32 = spsr & spsr_a32;
	engine &e = engine_for(c, a32);
	std::lock_guard<std::mutex> g(e.run_lock);
	uint64_t pc = c.sysreg[ARCH_ELR_EL1];

	e.c = &c;
	sync_map(e, c);
	apply_code_writes(e);
	check_code(e);
	e.daif = spsr & (DAIF_D | DAIF_AIF);
	e.fp_on = ((c.sysreg[ARCH_CPACR_EL1] >> CPACR_EL1_FPEN_SHIFT) & CPACR_EL1_FPEN_MASK) ==
		  CPACR_EL1_FPEN_MASK;
	e.fp_at = 0;
	if (e.fp_on)
		vfp_claim(e, c);

	uint64_t begin = 0;
	if (a32) {
		load_a32(e, c);
		begin = pc | ((spsr & spsr_t) ? 1 : 0);
	} else {
		load_a64(e, c);
		begin = e.at_el0 ? pc : stub_va;
	}

	uint64_t until = 0;
	uc_err err = UC_ERR_OK;
	uint64_t now = 0;
	for (;;) {
		e.why = stop::none;
		err = uc_emu_start(e.uc, begin, until, 0, 0);
		uc_reg_read(e.uc, a32 ? (int)UC_ARM_REG_PC : (int)UC_ARM64_REG_PC, &now);
		if (a32)
			now &= 0xffffffff;
		if (e.why == stop::fp_step) {
			// Run the block's instructions before the FP one: translated
			// anew, the block ends there.
			uc_ctl_remove_cache(e.uc, e.block, e.block + e.block_size);
			begin = e.block;
			until = e.fp_at;
			continue;
		}
		if (until && e.why == stop::none && !err && now == until)
			e.why = stop::fp;
		break;
	}

	uint64_t pstate = 0;
	if (a32) {
		save_a32(e, c, &pstate);
	} else {
		save_a64(e, c, &pstate);
		// Stopped in the entry stub, before its ERET: user code has not
		// started.
		if (!e.at_el0) {
			now = pc;
			pstate = spsr & 0xf0000000;
		}
	}
	if (e.fp_on) {
		c.vfp_engine = &e;
		e.vfp_core = &c;
	}

	uint64_t esr = 0, elr = now, far = c.sysreg[ARCH_FAR_EL1], vec = vec_sync;
	bool thumb = a32 && (pstate & spsr_t);
	switch (e.why) {
	case stop::svc:
		if (a32) {
			unsigned len = 0;
			uint64_t at = now - (thumb ? 2 : 4);
			uint32_t insn = a32_insn_at(e, at, thumb, &len);

			esr = (uint64_t)ec_svc32 << esr_ec_shift | (thumb ? 0 : esr_il) |
			      (insn & (thumb ? 0xff : 0xffff));
		} else {
			uint32_t insn = 0;

			fetch32(e, now - 4, &insn);
			esr = (uint64_t)ec_svc64 << esr_ec_shift | esr_il | ((insn >> 5) & 0xffff);
		}
		break;
	case stop::intr:
		if (a32 && e.intno == 1) {
			esr = a32_undef_esr(e, now, thumb);
		} else if (e.intno == 7 && !a32) {
			uint32_t insn = 0;

			fetch32(e, now, &insn);
			esr = (uint64_t)ec_brk64 << esr_ec_shift | esr_il | ((insn >> 5) & 0xffff);
		} else {
			esr = (uint64_t)ec_unknown << esr_ec_shift | esr_il;
		}
		break;
	case stop::fp:
		elr = e.fp_at ? e.fp_at : now;
		esr = (uint64_t)ec_fp << esr_ec_shift | esr_il | esr_fp_iss;
		stat_fp++;
		break;
	case stop::irq:
		vec = vec_irq;
		break;
	case stop::fiq:
		vec = vec_fiq;
		break;
	case stop::mem: {
		uint32_t fsc = e.fault_unmapped ? fsc_translation_l3 : fsc_permission_l3;

		far = e.fault_addr;
		if (e.fault_fetch) {
			elr = e.fault_addr;
			esr = (uint64_t)ec_iabt_lower << esr_ec_shift | esr_il | fsc;
		} else {
			elr = faulting_pc(e, c, pstate);
			esr = (uint64_t)ec_dabt_lower << esr_ec_shift | esr_il |
			      (e.fault_write ? esr_wnr : 0) | fsc;
		}
		break;
	}
	case stop::fp_step:
	case stop::none:
		if (err == UC_ERR_INSN_INVALID || err == UC_ERR_EXCEPTION) {
			esr = a32 ? a32_undef_esr(e, now, thumb)
				  : (uint64_t)ec_unknown << esr_ec_shift | esr_il;
			break;
		}
		// Ended without a hook's reason: user code reached address 0
		// (the `until` of an unbounded run) or fetched what it may not.
		far = elr = now;
		esr = (uint64_t)ec_iabt_lower << esr_ec_shift | esr_il | fsc_translation_l3;
		break;
	}

	// The exception entry: PSTATE into SPSR_EL1, everything masked.
	uint64_t user_spsr = a32 ? (pstate & ~(uint64_t)(DAIF_A | DAIF_I | DAIF_F)) | (spsr & (DAIF_A | DAIF_I | DAIF_F))
				  : pstate | (spsr & (DAIF_D | DAIF_AIF));
	c.sysreg[ARCH_SPSR_EL1] = user_spsr;
	c.sysreg[ARCH_ELR_EL1] = elr;
	if (vec == vec_sync) {
		c.sysreg[ARCH_ESR_EL1] = esr;
		c.sysreg[ARCH_FAR_EL1] = far;
	}
	c.sysreg[ARCH_DAIF] |= DAIF_D | DAIF_AIF;
	e.c = nullptr;
	return (a32 ? vec_lower_a32 : vec_lower_a64) + vec;
}

void el0_tlb_invalidated()
{
	tlb_gen.fetch_add(1, std::memory_order_acq_rel);
}

void el0_icache_invalidated()
{
	icache_gen.fetch_add(1, std::memory_order_acq_rel);
}

void el0_code_written(uint64_t pa, uint64_t len)
{
	std::lock_guard<std::mutex> g(engines_lock);

	for (auto &[key, e] : engines) {
		std::lock_guard<std::mutex> p(e->pending_lock);

		e->pending_code.emplace_back(pa, len);
	}
}

void el0_vfp_pull(core &c)
{
	auto *e = (engine *)c.vfp_engine;

	if (!e)
		return;
	if (e->vfp_core == &c) {
		vfp_from_engine(*e, c);
		e->vfp_core = nullptr;
	}
	c.vfp_engine = nullptr;
}

void el0_vfp_drop(core &c)
{
	auto *e = (engine *)c.vfp_engine;

	if (e && e->vfp_core == &c)
		e->vfp_core = nullptr;
	c.vfp_engine = nullptr;
}

el0_stats el0_get_stats()
{
	return el0_stats{ stat_engines.load(), stat_maps.load(), stat_unmaps.load(),
			  stat_fp.load() };
}

void el0_reset()
{
	std::lock_guard<std::mutex> g(engines_lock);

	engines.clear();
}

} // namespace sim
