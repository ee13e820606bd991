// Standard-call services of the test build over the memory map and the
// kernel's translation tables.
#include <arm64.h>
#include <kernel/std_call_test.h>
#include <kernel/thread.h>
#include <kernel/thread_rpc.h>
#include <limits.h>
#include <mirel_smc.h>
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>
#include <mm/tee_mm.h>
#include <string.h>

#include "mmu_services.h"
#include "std_call_services.h"

static void report_value(uint32_t v)
{
	uint32_t rv[THREAD_RPC_NUM_ARGS] = { MIREL_SMC_RETURN_RPC_OCALL2, TEST_REPORT_MAGIC, v, 0 };

	thread_rpc(rv);
}

static void report_map(void)
{
	vaddr_t base = 0;
	size_t size = 0;

	for (const struct tee_mmap_region *r = static_memory_map; r->type != MEM_AREA_END; r++) {
		report_value(r->type);
		report_value(r->region_size);
		report_value(r->pa);
		report_value(r->va);
		report_value(r->size);
		report_value(r->attr);
		report_value(r->attr ? virt_to_phys((void *)r->va) : 0);
	}
	report_value(core_mmu_xlat_tables_used());
	core_mmu_get_user_va_range(&base, &size);
	report_value(base);
}

static void spread_window(paddr_t pa)
{
	tee_mm_entry_t *mm[CFG_SHMEM_VASPACE_SIZE / CORE_MMU_PGDIR_SIZE] = { };
	unsigned int before = core_mmu_xlat_tables_used();
	uint32_t pieces = 0;

	for (auto &e : mm) {
		e = tee_mm_alloc(&tee_mm_shm, CORE_MMU_PGDIR_SIZE);
		if (e && core_mmu_map_pages(tee_mm_get_smem(e), &pa, 1, MEM_AREA_NSEC_SHM)) {
			tee_mm_free(e);
			e = NULL;
		}
		if (e)
			pieces++;
	}
	report_value(pieces);
	report_value(before);
	report_value(core_mmu_xlat_tables_used());
	for (auto &e : mm) {
		if (!e)
			continue;
		core_mmu_unmap_pages(tee_mm_get_smem(e), 1);
		tee_mm_free(e);
	}
}

static uint32_t split(vaddr_t va)
{
	struct core_mmu_table_info tbl = { };
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);
	bool ok = core_mmu_find_table(NULL, va, UINT_MAX, &tbl) && tbl.level == 2 &&
		  core_mmu_entry_to_finer_grained(&tbl, core_mmu_va2idx(&tbl, va), true);

	tlbi_vmalle1is();
	dsb_ish();
	isb();
	thread_unmask_exceptions(exceptions);
	return ok;
}

static void stale(paddr_t pa1, paddr_t pa2)
{
	tee_mm_entry_t *mm = tee_mm_alloc(&tee_mm_shm, SMALL_PAGE_SIZE);
	struct core_mmu_table_info tbl = { };
	vaddr_t va = 0;

	if (!mm || core_mmu_map_pages(tee_mm_get_smem(mm), &pa1, 1, MEM_AREA_NSEC_SHM)) {
		report_value(0);
		return;
	}
	va = tee_mm_get_smem(mm);
	report_value(*(volatile uint32_t *)va);
	if (!core_mmu_find_table(NULL, va, UINT_MAX, &tbl) || tbl.level != 3) {
		report_value(0);
		return;
	}
	core_mmu_set_entry(&tbl, core_mmu_va2idx(&tbl, va), pa2,
			   core_mmu_type_to_attr(MEM_AREA_NSEC_SHM));
	dsb_ish();
	report_value(*(volatile uint32_t *)va);
	tlbi_vaae1is(va >> SMALL_PAGE_SHIFT);
	dsb_ish();
	isb();
	report_value(*(volatile uint32_t *)va);
	core_mmu_unmap_pages(va, 1);
	tee_mm_free(mm);
}

static uint32_t add_remove_loop(paddr_t pa, uint32_t rounds, size_t len)
{
	uint32_t failed = 0;

	for (uint32_t n = 0; n < rounds; n++) {
		void *va = core_mmu_add_mapping(MEM_AREA_IO_SEC, pa, len);

		if (!va || virt_to_phys(va) != pa ||
		    core_mmu_remove_mapping(MEM_AREA_IO_SEC, va, len) != TEE_SUCCESS)
			failed++;
	}
	return failed;
}

// The slot of this core's level-1 table in set 0 and set 1 (64 bytes on).
static void user_map_state(uint64_t desc, uint32_t out[5])
{
	struct core_mmu_user_map got = { };
	uint64_t ttbr = read_ttbr0_el1();
	const uint64_t *l1 = (const uint64_t *)(vaddr_t)(ttbr & 0xfffffffffe);
	vaddr_t base = 0;
	unsigned int idx = 0;

	core_mmu_get_user_va_range(&base, NULL);
	idx = base >> CORE_MMU_BASE_TABLE_SHIFT;
	core_mmu_get_user_map(&got);
	out[0] = (ttbr >> TTBR_ASID_SHIFT) & TTBR_ASID_MASK;
	out[1] = core_mmu_user_mapping_is_active();
	out[2] = got.user_map == desc && got.asid == (desc ? 4 : 0);
	out[3] = l1[idx] == desc;
	out[4] = l1[idx + 8] == desc;
}

static void user_map(void)
{
	struct core_mmu_table_info dir = { };
	struct core_mmu_user_map map = { };
	uint32_t state[2][5] = { };
	uint64_t desc = 0;
	uint32_t exceptions = 0;

	core_mmu_get_user_pgdir(&dir);
	memset(dir.table, 0, dir.num_entries * sizeof(uint64_t));
	core_mmu_set_entry_primitive(&desc, CORE_MMU_BASE_TABLE_LEVEL, 0,
				     virt_to_phys(dir.table), TEE_MATTR_TABLE);
	map.user_map = desc;
	map.asid = 4;
	exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	core_mmu_set_user_map(&map);
	user_map_state(desc, state[0]);
	core_mmu_set_user_map(NULL);
	user_map_state(0, state[1]);
	thread_unmask_exceptions(exceptions);
	for (auto &st : state)
		for (uint32_t v : st)
			report_value(v);
}

static uint32_t mmu_op(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	uint32_t arg = a1 >> 8;
	vaddr_t s = 0;
	vaddr_t e = 0;

	switch (a1 & 0xff) {
	case TEST_MMU_MAP:
		report_map();
		break;
	case TEST_MMU_NON_SEC:
		report_value(core_pbuf_is(CORE_MEM_NON_SEC, a2, a3));
		break;
	case TEST_MMU_XLAT:
		report_value(core_mmu_xlat_tables_used());
		break;
	case TEST_MMU_SPREAD_WINDOW:
		spread_window(a2);
		break;
	case TEST_MMU_SPLIT:
		report_value(split(a2));
		break;
	case TEST_MMU_STALE:
		stale(a2, a3);
		break;
	case TEST_MMU_ADD:
		report_value((vaddr_t)core_mmu_add_mapping((enum teecore_memtypes)arg, a2, a3));
		break;
	case TEST_MMU_REMOVE:
		report_value(core_mmu_remove_mapping((enum teecore_memtypes)arg, (void *)(vaddr_t)a2,
						     a3));
		break;
	case TEST_MMU_RES_WINDOW:
		core_mmu_get_mem_by_type(MEM_AREA_RES_VASPACE, &s, &e);
		report_value(s);
		report_value(e - s);
		break;
	case TEST_MMU_USER_MAP:
		user_map();
		break;
	case TEST_MMU_ADD_REMOVE_LOOP:
		report_value(add_remove_loop((paddr_t)a2 << 20, arg, a3));
		break;
	default:
		report_value(TEE_ERROR_BAD_PARAMETERS);
		break;
	}
	return MIREL_SMC_RETURN_OK;
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_MMU_OP, mmu_op);
