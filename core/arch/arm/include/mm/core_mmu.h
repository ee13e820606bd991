// The kernel's memory map and translation tables.
#pragma once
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

extern "C" {
extern struct core_mmu_config boot_mmu_config;

void core_init_mmu_map(unsigned long seed, struct core_mmu_config *cfg);
void core_mmu_set_discovered_nsec_ddr(struct core_mmu_phys_mem *start, size_t nelems);
bool core_mmu_nsec_ddr_is_defined(void);
void core_mmu_init_ta_ram(void);
bool cpu_mmu_enabled(void);
// The one region of the memory map of this type of at least len bytes.
struct tee_mmap_region *core_mmu_find_mapping_exclusive(enum teecore_memtypes type, size_t len);
// Maps num_pages pages at vstart, inside a region of type memtype.
TEE_Result core_mmu_map_pages(vaddr_t vstart, paddr_t *pages, size_t num_pages,
			      enum teecore_memtypes memtype);
void core_mmu_unmap_pages(vaddr_t vstart, size_t num_pages);

// Kernel virtual address of a physical address of the given area type.
// The user mapping of this core's translation tables.
struct core_mmu_user_map;
bool core_mmu_user_mapping_is_active(void);
void core_mmu_get_user_map(struct core_mmu_user_map *map);
void core_mmu_set_user_map(struct core_mmu_user_map *map);

void *phys_to_virt(paddr_t pa, enum teecore_memtypes m, size_t len);
paddr_t virt_to_phys(void *va);
}
