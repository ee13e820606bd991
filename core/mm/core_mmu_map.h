// The steps of building the boot memory map, for core_mmu.cpp and its tests,
// and what it asks of the user mapping.
#pragma once
#include <mm/core_mmu.h>

// Where the link put the kernel's text, read-only data and data.
struct core_mmu_kernel_layout {
	paddr_t text;
	paddr_t rodata;
	paddr_t data;
};

extern "C" {
// Adds a physical range to a map sorted by type, then address; a range that
// overlaps one of the same type merges into it. Panics when full.
void core_mmu_map_add_phys_mem(struct tee_mmap_region *mm, size_t alloc_count, size_t *last,
			       const char *name, enum teecore_memtypes type, paddr_t pa,
			       size_t size);
void core_mmu_map_add_va_space(struct tee_mmap_region *mm, size_t alloc_count, size_t *last,
			       enum teecore_memtypes type, size_t size);
// The kernel's RAM, the TA RAM, the platform's ranges [begin, end) and the
// two address windows; returns the number of regions.
size_t core_mmu_map_collect(struct tee_mmap_region *mm, size_t alloc_count,
			    const struct core_mmu_kernel_layout *k,
			    const struct core_mmu_phys_mem *begin,
			    const struct core_mmu_phys_mem *end);
// Granules, virtual addresses and attributes; sorts by virtual address.
size_t core_mmu_map_layout(struct tee_mmap_region *mm, size_t last);
// Cuts [pa, pa + size) out of the sorted ranges *mem; a partial overlap
// panics with the overlap line, naming type.
void core_mmu_carve_out_phys_mem(struct core_mmu_phys_mem **mem, size_t *nelems, paddr_t pa,
				 size_t size, uint32_t type);
// The current user mapping: the kernel address of a physical range in it,
// or null; and the check that the hardware translated va to pa as the
// user context says (panics otherwise).
void *core_mmu_user_pa2va(paddr_t pa, size_t len);
void core_mmu_check_user_pa(void *va, paddr_t pa);
}
