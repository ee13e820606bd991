// The kernel's memory map and its translation tables (AArch64 long
// descriptors, 4 KiB granule, 32-bit virtual space through TTBR0).
#pragma once
#include <mm/core_memprot.h>
#include <scattered_array.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <types_ext.h>
#include <tee_api_types.h>

enum teecore_memtypes {
	MEM_AREA_END = 0,
	MEM_AREA_TEE_RAM,
	MEM_AREA_TEE_RAM_RX,
	MEM_AREA_TEE_RAM_RO,
	MEM_AREA_TEE_RAM_RW,
	MEM_AREA_INIT_RAM_RO,
	MEM_AREA_INIT_RAM_RX,
	MEM_AREA_NEX_RAM_RO,
	MEM_AREA_NEX_RAM_RW,
	MEM_AREA_TEE_COHERENT,
	MEM_AREA_TEE_ASAN,
	MEM_AREA_IDENTITY_MAP_RX,
	MEM_AREA_TA_RAM,
	MEM_AREA_NSEC_SHM,
	MEM_AREA_NEX_NSEC_SHM,
	MEM_AREA_RAM_NSEC,
	MEM_AREA_RAM_SEC,
	MEM_AREA_ROM_SEC,
	MEM_AREA_IO_NSEC,
	MEM_AREA_IO_SEC,
	MEM_AREA_EXT_DT,
	MEM_AREA_MANIFEST_DT,
	MEM_AREA_RES_VASPACE,
	MEM_AREA_SHM_VASPACE,
	MEM_AREA_TS_VASPACE,
	MEM_AREA_PAGER_VASPACE,
	MEM_AREA_SDP_MEM,
	MEM_AREA_DDR_OVERALL,
	MEM_AREA_SEC_RAM_OVERALL,
	MEM_AREA_MAXTYPE,
};

#define CFG_LPAE_ADDR_SPACE_BITS 32
#define CFG_CORE_ARM64_PA_BITS 34
#define CFG_MMAP_REGIONS 30
#define CFG_RESERVED_VASPACE_SIZE (32 * 1024 * 1024)
#define CFG_SHMEM_VASPACE_SIZE (32 * 1024 * 1024)

#define SMALL_PAGE_MASK (SMALL_PAGE_SIZE - 1)
#define CORE_MMU_PGDIR_SHIFT 21
#define CORE_MMU_PGDIR_SIZE (1UL << CORE_MMU_PGDIR_SHIFT)
#define CORE_MMU_PGDIR_MASK (CORE_MMU_PGDIR_SIZE - 1)
#define CORE_MMU_USER_CODE_SHIFT SMALL_PAGE_SHIFT
#define CORE_MMU_USER_PARAM_SHIFT SMALL_PAGE_SHIFT
#define CORE_MMU_USER_CODE_SIZE SMALL_PAGE_SIZE
#define CORE_MMU_USER_PARAM_SIZE SMALL_PAGE_SIZE

// Levels and their shifts: level 1 maps 1 GiB, level 2 2 MiB, level 3 4 KiB.
#define CORE_MMU_BASE_TABLE_LEVEL 1
#define CORE_MMU_BASE_TABLE_SHIFT 30
#define CORE_MMU_PGDIR_LEVEL 2
#define CORE_MMU_SHIFT_OF_LEVEL(level) (12 + 9 * (3 - (level)))
#define CORE_MMU_ENTRIES_PER_TABLE 512
#define NUM_BASE_LEVEL_ENTRIES 4
// The kernel's set and the set used while user code runs.
#define NUM_BASE_TABLES 2
// Spare 4 KiB tables for the kernel's own map: the boot map takes a few,
// the shared-memory window may take one per 2 MiB it maps.
#define MAX_XLAT_TABLES_BOOT 8
#define MAX_XLAT_TABLES (MAX_XLAT_TABLES_BOOT + CFG_SHMEM_VASPACE_SIZE / CORE_MMU_PGDIR_SIZE)
#define MMU_NUM_ASID_PAIRS 64

struct tee_mmap_region {
	enum teecore_memtypes type;
	size_t region_size;
	paddr_t pa;
	vaddr_t va;
	size_t size;
	uint32_t attr;
};

struct core_mmu_config {
	uint64_t tcr_el1;
	uint64_t mair_el1;
	uint64_t ttbr0_el1_base;
	uint64_t ttbr0_core_offset;
	uint64_t map_offset;
};

struct core_mmu_phys_mem {
	const char *name;
	enum teecore_memtypes type;
	paddr_t addr;
	paddr_size_t size;
};

// A physical range of the platform, mapped by the boot memory map.
#define register_phys_mem(_type, _addr, _size) \
	SCATTERED_ARRAY_DEFINE_ITEM(phys_mem_map, struct core_mmu_phys_mem) = \
		{ .name = #_addr, .type = (_type), .addr = (_addr), .size = (_size) }
// The same, widened to whole page directories (2 MiB).
#define register_phys_mem_pgdir(_type, _addr, _size) \
	SCATTERED_ARRAY_DEFINE_ITEM(phys_mem_map, struct core_mmu_phys_mem) = \
		{ .name = #_addr, .type = (_type), \
		  .addr = ROUNDDOWN((paddr_t)(_addr), CORE_MMU_PGDIR_SIZE), \
		  .size = ROUNDUP((paddr_t)(_addr) + (_size), CORE_MMU_PGDIR_SIZE) - \
			  ROUNDDOWN((paddr_t)(_addr), CORE_MMU_PGDIR_SIZE) }

struct core_mmu_table_info {
	void *table;
	vaddr_t va_base;
	unsigned int num_entries;
	uint8_t level;
	uint8_t shift;
	uint8_t next_level;
};

// The user slot of a core's level-1 table and the ASID that goes with it
// (struct core_mmu_user_map is in kernel/thread.h, kept per thread).
struct core_mmu_user_map;
struct user_mode_ctx;
struct mmu_partition;

enum core_mmu_fault {
	CORE_MMU_FAULT_ALIGNMENT,
	CORE_MMU_FAULT_DEBUG_EVENT,
	CORE_MMU_FAULT_TRANSLATION,
	CORE_MMU_FAULT_WRITE_PERMISSION,
	CORE_MMU_FAULT_READ_PERMISSION,
	CORE_MMU_FAULT_ASYNC_EXTERNAL,
	CORE_MMU_FAULT_ACCESS_BIT,
	CORE_MMU_FAULT_TAG_CHECK,
	CORE_MMU_FAULT_OTHER,
};

// Operations of cache_op_inner.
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

extern "C" {
extern struct core_mmu_config boot_mmu_config;
extern struct tee_mmap_region static_memory_map[CFG_MMAP_REGIONS + 1];

// Boot, on the primary core with the MMU off.
void core_init_mmu_map(unsigned long seed, struct core_mmu_config *cfg);
void core_mmu_set_discovered_nsec_ddr(struct core_mmu_phys_mem *start, size_t nelems);
bool core_mmu_nsec_ddr_is_defined(void);
void core_mmu_init_ta_ram(void);
void core_mmu_get_ta_range(paddr_t *base, size_t *size);
bool cpu_mmu_enabled(void);

// Writes the kernel's tables from a finished map, and the register values.
void core_init_mmu(struct tee_mmap_region *mm);
void core_init_mmu_prtn_tee(struct mmu_partition *prtn, struct tee_mmap_region *mm);
void core_init_mmu_regs(struct core_mmu_config *cfg);

uint32_t core_mmu_type_to_attr(enum teecore_memtypes t);
// The first region of the type, or null; start and end virtual addresses.
void core_mmu_get_mem_by_type(enum teecore_memtypes type, vaddr_t *s, vaddr_t *e);
// The one region of this type, of at least len bytes (len > 0).
struct tee_mmap_region *core_mmu_find_mapping_exclusive(enum teecore_memtypes type, size_t len);
bool is_unpaged(const void *va);

// Dynamic device mappings carved from the reserved window; serialised, and a
// region of the boot map is never removed.
void *core_mmu_add_mapping(enum teecore_memtypes type, paddr_t addr, size_t len);
TEE_Result core_mmu_remove_mapping(enum teecore_memtypes type, void *addr, size_t len);
// Maps num_pages pages at vstart, inside one of the two address windows.
TEE_Result core_mmu_map_pages(vaddr_t vstart, paddr_t *pages, size_t num_pages,
			      enum teecore_memtypes memtype);
void core_mmu_unmap_pages(vaddr_t vstart, size_t num_pages);

// Kernel virtual address of a physical range of the given area type, or
// null; the physical address while the MMU is off for core_mmu_get_va.
void *phys_to_virt(paddr_t pa, enum teecore_memtypes m, size_t len);
void *phys_to_virt_io(paddr_t pa, size_t len);
vaddr_t core_mmu_get_va(paddr_t pa, enum teecore_memtypes type, size_t len);
// The hardware translation of va; 0 when it does not translate.
paddr_t virt_to_phys(void *va);

// Translation tables. Level-1 results need foreign interrupts masked: the
// level-1 table is per core.
bool core_mmu_find_table(struct mmu_partition *prtn, vaddr_t va, unsigned max_level,
			 struct core_mmu_table_info *tbl_info);
bool core_mmu_entry_to_finer_grained(struct core_mmu_table_info *tbl_info, unsigned int idx,
				     bool secure);
void core_mmu_set_info_table(struct core_mmu_table_info *tbl_info, unsigned int level,
			     vaddr_t va_base, void *table);
void core_mmu_set_entry(struct core_mmu_table_info *tbl_info, unsigned int idx, paddr_t pa,
			uint32_t attr);
void core_mmu_get_entry(struct core_mmu_table_info *tbl_info, unsigned int idx, paddr_t *pa,
			uint32_t *attr);
void core_mmu_set_entry_primitive(void *table, size_t level, size_t idx, paddr_t pa,
				  uint32_t attr);
void core_mmu_get_entry_primitive(const void *table, size_t level, size_t idx, paddr_t *pa,
				  uint32_t *attr);
void core_mmu_map_region(struct mmu_partition *prtn, struct tee_mmap_region *mm);
// Spare tables of the kernel's map in use.
unsigned int core_mmu_xlat_tables_used(void);

static inline unsigned int core_mmu_va2idx(const struct core_mmu_table_info *tbl_info,
					   vaddr_t va)
{
	return (va - tbl_info->va_base) >> tbl_info->shift;
}

static inline vaddr_t core_mmu_idx2va(const struct core_mmu_table_info *tbl_info,
				      unsigned int idx)
{
	return ((vaddr_t)idx << tbl_info->shift) + tbl_info->va_base;
}

static inline bool core_mmu_is_dynamic_vaspace(const struct tee_mmap_region *mm)
{
	return mm->type == MEM_AREA_RES_VASPACE || mm->type == MEM_AREA_SHM_VASPACE;
}

// The user slot: one level-1 entry of 1 GiB, a level-2 directory per thread.
bool core_mmu_user_va_range_is_defined(void);
void core_mmu_get_user_va_range(vaddr_t *base, size_t *size);
void core_mmu_get_user_pgdir(struct core_mmu_table_info *pgd_info);
void core_mmu_create_user_map(struct user_mode_ctx *uctx, struct core_mmu_user_map *map);
void core_mmu_populate_user_map(struct core_mmu_table_info *dir_info,
				struct user_mode_ctx *uctx);
bool core_mmu_user_mapping_is_active(void);
void core_mmu_get_user_map(struct core_mmu_user_map *map);
// Installs map in this core's user slot of both base-table sets with its
// ASID, or clears the slot (map null or empty); flushes the TLB.
void core_mmu_set_user_map(struct core_mmu_user_map *map);

// ASID pairs: the even ASID is returned, the odd one (bit 0) is its pair.
unsigned int asid_alloc(void);
void asid_free(unsigned int asid);

void tlbi_va_range_asid(vaddr_t va, size_t len, size_t granule, uint32_t asid);
TEE_Result cache_op_inner(enum cache_op op, void *va, size_t len);
bool arch_va2pa_helper(void *va, paddr_t *pa);
enum core_mmu_fault core_mmu_get_fault_type(uint32_t fault_descr);
}
