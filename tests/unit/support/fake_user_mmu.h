// Host stand-in for the user side of the translation tables, the ASID pairs
// and the user-mode kernel windows that address-space code calls. Entries of
// user page tables are kept in a form the tests decode (fake_mmu::entry).
#pragma once
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>
#include <kernel/thread.h>
#include <stdint.h>
#include <util.h>
#include <vector>

namespace fake_mmu {

constexpr vaddr_t user_va_base = 0x40000000;
constexpr size_t user_va_size = 0x40000000;

// How core_mmu_set_entry stores a page: the attributes above the address.
static inline uint64_t entry(paddr_t pa, uint32_t attr)
{
	return attr & TEE_MATTR_VALID_BLOCK ? (uint64_t)attr << 48 | pa : 0;
}
static inline paddr_t entry_pa(uint64_t e) { return e & ((1ULL << 48) - 1); }
static inline uint32_t entry_attr(uint64_t e) { return (uint32_t)(e >> 48); }

struct cache_call {
	enum cache_op op;
	vaddr_t va;
	size_t len;
};

struct state {
	// The kernel's window objects and where they go in every space.
	struct mobj *kcode = nullptr;
	struct mobj *kdata = nullptr;
	// The thread's current context, as thread_get_tsd gives it.
	struct thread_specific_data tsd = { };
	// User map installs (with a map) since the last reset, and the last one.
	int installs = 0;
	struct core_mmu_user_map installed = { };
	std::vector<cache_call> cache_calls;
	size_t tlbi_calls = 0;
	uint64_t asid_bitmap = 0;
};

state &get();
// Keeps the window objects; calls pgt_init the first time.
void reset();

} // namespace fake_mmu
