// The kernel's memory map and translation tables.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <types_ext.h>

enum teecore_memtypes {
	MEM_AREA_END = 0,
	MEM_AREA_TEE_RAM = 1,
	MEM_AREA_IO_SEC = 15,
	MEM_AREA_IO_NSEC = 16,
	MEM_AREA_DDR_OVERALL = 27,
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
// Kernel virtual address of a physical address of the given area type.
// The user mapping of this core's translation tables.
struct core_mmu_user_map;
bool core_mmu_user_mapping_is_active(void);
void core_mmu_get_user_map(struct core_mmu_user_map *map);
void core_mmu_set_user_map(struct core_mmu_user_map *map);

void *phys_to_virt(paddr_t pa, enum teecore_memtypes m, size_t len);
paddr_t virt_to_phys(void *va);
}
