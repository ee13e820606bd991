// Host stand-in for the user side of the translation tables, the ASID pairs
// and the user-mode kernel windows that address-space code calls. Entries of
// user page tables are kept in a form the tests decode (fake_entry_*).
#pragma once
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>
#include <kernel/thread.h>
#include <stdint.h>
#include <util.h>

// Until the translation-table interfaces exist in the kernel's headers.
#ifndef TEE_MATTR_VALID_BLOCK
#define TEE_MATTR_VALID_BLOCK BIT32(0)
#define TEE_MATTR_TABLE BIT32(3)
#define TEE_MATTR_PR BIT32(4)
#define TEE_MATTR_PW BIT32(5)
#define TEE_MATTR_PX BIT32(6)
#define TEE_MATTR_PRW (TEE_MATTR_PR | TEE_MATTR_PW)
#define TEE_MATTR_PRX (TEE_MATTR_PR | TEE_MATTR_PX)
#define TEE_MATTR_PRWX (TEE_MATTR_PRW | TEE_MATTR_PX)
#define TEE_MATTR_UR BIT32(7)
#define TEE_MATTR_UW BIT32(8)
#define TEE_MATTR_UX BIT32(9)
#define TEE_MATTR_URW (TEE_MATTR_UR | TEE_MATTR_UW)
#define TEE_MATTR_URX (TEE_MATTR_UR | TEE_MATTR_UX)
#define TEE_MATTR_URWX (TEE_MATTR_URW | TEE_MATTR_UX)
#define TEE_MATTR_PROT_MASK (TEE_MATTR_PRWX | TEE_MATTR_URWX | TEE_MATTR_GUARDED)
#define TEE_MATTR_GLOBAL BIT32(10)
#define TEE_MATTR_SECURE BIT32(11)
#define TEE_MATTR_MEM_TYPE_SHIFT 12
#define TEE_MATTR_GUARDED BIT32(15)

#define SMALL_PAGE_MASK (SMALL_PAGE_SIZE - 1)
#define CORE_MMU_PGDIR_SHIFT 21
#define CORE_MMU_PGDIR_SIZE (1UL << CORE_MMU_PGDIR_SHIFT)

struct core_mmu_table_info {
	void *table;
	vaddr_t va_base;
	unsigned int num_entries;
	uint8_t level;
	uint8_t shift;
	uint8_t next_level;
};

enum cache_op {
	DCACHE_CLEAN,
	DCACHE_AREA_CLEAN,
	DCACHE_INVALIDATE,
	DCACHE_AREA_INVALIDATE,
	ICACHE_INVALIDATE,
	ICACHE_AREA_INVALIDATE,
	DCACHE_CLEAN_INV,
	DCACHE_AREA_CLEAN_INV,
};

struct user_mode_ctx;

extern "C" {
void core_mmu_set_info_table(struct core_mmu_table_info *tbl_info, unsigned int level,
			     vaddr_t va_base, void *table);
void core_mmu_set_entry(struct core_mmu_table_info *tbl_info, unsigned int idx, paddr_t pa,
			uint32_t attr);
void core_mmu_get_user_va_range(vaddr_t *base, size_t *size);
void core_mmu_create_user_map(struct user_mode_ctx *uctx, struct core_mmu_user_map *map);
unsigned int asid_alloc(void);
void asid_free(unsigned int asid);
void tlbi_va_range_asid(vaddr_t va, size_t len, size_t granule, uint32_t asid);
TEE_Result cache_op_inner(enum cache_op op, void *va, size_t len);
}
#endif

struct mobj;
struct ts_ctx;
extern "C" {
void thread_get_user_kcode(struct mobj **mobj, size_t *offset, vaddr_t *va, size_t *sz);
void thread_get_user_kdata(struct mobj **mobj, size_t *offset, vaddr_t *va, size_t *sz);
}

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
	// Contexts for which is_user_mode_ctx holds.
	std::vector<std::pair<struct ts_ctx *, struct user_mode_ctx *>> user_ctxs;
};

state &get();
// Keeps the window objects; calls pgt_init the first time.
void reset();
void add_user_ctx(struct ts_ctx *ctx, struct user_mode_ctx *uctx);

} // namespace fake_mmu
