// Software walk of the kernel's LPAE translation tables, and the host
// mappings kept in line with them.
#pragma once
#include <cstdint>
#include <optional>

namespace sim {

struct core;

struct translation {
	uint64_t pa;
	bool device;		// device memory type in MAIR
	bool writable;		// AP[2] clear
	bool executable;	// PXN clear
};

// Stage-1 translation of a kernel VA through this core's TTBR0 and TCR.
std::optional<translation> mmu_translate(const core &c, uint64_t va);

// Brings the host's kernel window in line with the core's tables (or with
// the identity view when its MMU is off).
void mmu_sync(const core &c);
// The same for the one page at va (a TLB invalidation by address).
void mmu_sync_page(const core &c, uint64_t va);

// Forgets the host view: the next board starts from the identity view.
void mmu_reset();

} // namespace sim
