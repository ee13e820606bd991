// Stage-1 translation of the EL1&0 regime as VMSAv8-64 walks it (4 KiB
// granule, TTBR0 only), and the host view of the kernel window that
// follows the tables as a TLB would.
#pragma once
#include <cstdint>
#include <optional>

namespace sim {

struct core;

// Fault status codes (ESR/PAR FST) of a walk, by level.
constexpr uint8_t fsc_address_size = 0x00;
constexpr uint8_t fsc_translation = 0x04;
constexpr uint8_t fsc_access_flag = 0x08;
constexpr uint8_t fsc_permission = 0x0c;

struct translation {
	uint64_t pa;
	int level;		// of the leaf descriptor
	uint8_t mair_attr;	// the MAIR byte that AttrIndx selects
	bool device;		// device memory type in MAIR
	// EL1's rights, with SCTLR_EL1.WXN and the rule that EL1 never
	// executes what EL0 may write.
	bool writable;
	bool executable;
	// EL0's rights, for the user-mode executor.
	bool el0_read;
	bool el0_write;
	bool el0_exec;
	bool global;		// nG clear
	uint16_t asid;		// TTBR0's ASID, the tag of a non-global entry
	bool ns;
};

struct walk_result {
	uint8_t fsc;		// 0 when the walk gave a translation
	translation t;
};

// Walks va through the tables at ttbr (TTBR0_EL1 form: base and ASID) with
// the core's TCR, MAIR and SCTLR. A core whose MMU is off translates flat.
walk_result mmu_walk(const core &c, uint64_t va, uint64_t ttbr);
walk_result mmu_walk(const core &c, uint64_t va);
// The same, null on a fault.
std::optional<translation> mmu_translate(const core &c, uint64_t va);
// AT S1E1R: the walk's result in PAR_EL1 form.
uint64_t mmu_at_s1e1r(const core &c, uint64_t va);

// The host view of the window is one for all cores. Per 1 GiB slot of the
// tables it follows the core that last brought it in line while its entry
// was valid there; a core whose entry is invalid leaves another core's
// valid slot alone, so one core's user map survives the other core's
// maintenance. It follows the tables the core turned its MMU on with
// (its kernel base) and the current ASID: a TTBR0 elsewhere (the set user
// mode runs on) is walked for user mode but leaves the host view alone.
//
// Brings the whole window in line with the tables (TLBI of everything,
// TTBR0 writes, the MMU turned on).
void mmu_sync(const core &c);
// One page (TLBI by address); asid < 0 for every ASID.
void mmu_sync_page(const core &c, uint64_t va, int asid);
// Every non-global entry of one ASID.
void mmu_sync_asid(const core &c, uint16_t asid);
// Records the core so that the other cores' maintenance sees its tables.
void mmu_register_core(const core &c);
// Called when the core turns its MMU on: its TTBR0 base is its kernel base.
void mmu_enable(core &c);

// Forgets the host view: the next board starts from the identity view.
void mmu_reset();

} // namespace sim
