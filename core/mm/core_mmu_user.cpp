// User maps: the thread's level-2 directory over the user slot, pointing at
// the level-3 tables that the page-table cache lends the context.
#include <assert.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <kernel/user_mode_ctx.h>
#include <kernel/user_mode_ctx_struct.h>
#include <mm/core_mmu.h>
#include <mm/pgt_cache.h>
#include <mm/vm.h>
#include <string.h>

#include "core_mmu_map.h"

// The user context whose map this core has installed, or null.
static struct user_mode_ctx *current_user_ctx(void)
{
	struct ts_ctx *ctx = NULL;

	// The thread id is tested first because a negative id means there is no thread whose data
	// could be read below.
	if (thread_get_id_may_fail() < 0 || !core_mmu_user_mapping_is_active())
		return NULL;
	ctx = thread_get_tsd()->ctx;
	return ctx && is_user_mode_ctx(ctx) ? to_user_mode_ctx(ctx) : NULL;
}

void *core_mmu_user_pa2va(paddr_t pa, size_t len)
{
	struct user_mode_ctx *uctx = current_user_ctx();

	return uctx ? vm_pa2va(uctx, pa, len) : NULL;
}

void core_mmu_check_user_pa(void *va, paddr_t pa)
{
	struct user_mode_ctx *uctx = current_user_ctx();
	paddr_t p = 0;

	// With no user map installed there is no context to compare with, so the call panics rather
	// than returning.
	if (!uctx)
		panic("issue in linear address space");
	if (vm_va2pa(uctx, va, &p))
		panic("false pa");
	if (p != pa)
		panic("bad pa");
}

void core_mmu_populate_user_map(struct core_mmu_table_info *dir_info,
				struct user_mode_ctx *uctx)
{
	struct core_mmu_table_info pg_info = { };
	struct pgt *pgt = NULL;
	struct pgt *p = NULL;
	struct vm_region *r = NULL;

	if (TAILQ_EMPTY(&uctx->vm_info.regions))
		return;
	// This can sleep until other contexts give tables back. It lends one table per 2 MiB piece in
	// region order, which lets the walk below go forward through the list once.
	pgt_get_all(uctx);
	pgt = SLIST_FIRST(&uctx->pgt_cache);

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		uint32_t dir_attr = (r->attr & TEE_MATTR_SECURE) | TEE_MATTR_TABLE;

		// Each step goes to the start of the next table, not by a fixed distance from va. A region
		// at 0x5ff000 of size 0x2000 is visited at 0x5ff000 and then at 0x600000, so both tables
		// get linked.
		for (vaddr_t va = r->va; va < r->va + r->size;
		     va = pg_info.va_base + CORE_MMU_PGDIR_SIZE) {
			unsigned int idx = core_mmu_va2idx(dir_info, va);

			// A region that begins in the table the previous one ended in reuses pg_info and the
			// directory entry already written.
			if (!pg_info.table || va >= pg_info.va_base + CORE_MMU_PGDIR_SIZE) {
				assert(va > pg_info.va_base);
				// Holes in the map skip tables of no region.
				while (pgt->vabase < core_mmu_idx2va(dir_info, idx)) {
					pgt = SLIST_NEXT(pgt, link);
					assert(pgt);
				}
				assert(pgt->vabase == core_mmu_idx2va(dir_info, idx));
				core_mmu_set_info_table(&pg_info, dir_info->level + 1, pgt->vabase,
							pgt->tbl);
				core_mmu_set_entry(dir_info, idx, virt_to_phys(pgt->tbl), dir_attr);
			}
			// A cached table that is still filled only needs linking into the directory.
			if (!pgt->populated)
				vm_set_reg_in_table(&pg_info, r);
		}
	}
	// The flag is set only after all regions are done. Set earlier, it would make a second region
	// sharing a table skip its entries.
	SLIST_FOREACH(p, &uctx->pgt_cache, link) {
		p->populated = true;
		if (p == pgt)
			break;
	}
	assert(p == pgt);
}

void core_mmu_create_user_map(struct user_mode_ctx *uctx, struct core_mmu_user_map *map)
{
	struct core_mmu_table_info dir_info = { };
	uint64_t desc = 0;

	core_mmu_get_user_pgdir(&dir_info);
	// Entries left by the previous user map would otherwise stay reachable, also when this context
	// has no regions.
	memset(dir_info.table, 0, dir_info.num_entries * sizeof(uint64_t));
	core_mmu_populate_user_map(&dir_info, uctx);
	// The descriptor is built in a local variable, treated as a one-entry table at index 0.
	// Nothing is installed here; the caller gets it in map.
	core_mmu_set_entry_primitive(&desc, CORE_MMU_BASE_TABLE_LEVEL, 0,
				     virt_to_phys(dir_info.table), TEE_MATTR_TABLE);
	map->user_map = desc;
	map->asid = uctx->vm_info.asid;
}
