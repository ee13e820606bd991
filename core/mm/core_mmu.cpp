// The kernel's static memory map: built at boot from the platform's ranges,
// then the translations, buffer classes and dynamic mappings over it.
#include <arm64.h>
#include <assert.h>
#include <conf.h>
#include <io.h>
#include <kernel/panic.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <limits.h>
#include <malloc.h>
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>
#include <mm/tee_mm.h>
#include <stdlib.h>
#include <string.h>
#include <trace.h>

#include "core_mmu_map.h"

// Builds the table of regions that describes the kernel's address space and answers questions from
// it. At boot core_init_mmu_map collects the ranges into a scratch array, gives them granules and
// virtual addresses, has the page tables written from it and then copies it into
// static_memory_map. Later lookups walk that array up to the entry of type MEM_AREA_END, and the
// buffer checks rest on them, on secure_only and on the discovered non-secure DDR. Dynamic
// mappings add and remove entries inside a reserved window, with dyn_map_refs kept index for index
// beside the map.
struct memaccess_area {
	paddr_t paddr;
	size_t size;
};

static const struct memaccess_area secure_only[] = {
	{ CFG_TZDRAM_START, CFG_TZDRAM_SIZE },
};

// The extra slot keeps room for the terminator: an all-zero entry reads as MEM_AREA_END, where the
// walks stop.
struct tee_mmap_region static_memory_map[CFG_MMAP_REGIONS + 1];
// Per region: 0 for a region of the boot map, else the number of users of
// a dynamic mapping.
static uint32_t dyn_map_refs[CFG_MMAP_REGIONS + 1];
// Serialises every change of the map and of the kernel's tables.
static unsigned int mmu_spinlock;

// Sorted by address, with secure memory cut out; set once by core_mmu_set_discovered_nsec_ddr.
static struct core_mmu_phys_mem *discovered_nsec_ddr_start;
static size_t discovered_nsec_ddr_nelems;

extern "C" uint8_t __text_start[], __rodata_start[], __data_start[];

static bool pa_is_in(paddr_t pa, size_t len, paddr_t start, size_t size)
{
	// The end is the last byte, not the one after it, and a sum that wraps is refused. A length of
	// 0 is tested as one byte, and an empty area contains nothing. In an area at 0x1000 of size
	// 0x1000, pa 0x1800 with len 0x800 ends at 0x1fff and fits; len 0x801 ends at 0x2000 and does
	// not.
	paddr_t end = 0;

	if (!len)
		len = 1;
	if (ADD_OVERFLOW(pa, len - 1, &end))
		return false;
	return pa >= start && end <= start + (size - 1) && size;
}

static bool pa_is_in_areas(paddr_t pa, size_t len, const struct memaccess_area *a, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (pa_is_in(pa, len, a[i].paddr, a[i].size))
			return true;
	return false;
}

// Maps a region type to its access rights and memory type. A result of 0 marks a bare address
// reservation: find_map_by_pa skips such regions, and the collection lets them have no physical
// address.
uint32_t core_mmu_type_to_attr(enum teecore_memtypes t)
{
	const uint32_t attr = TEE_MATTR_VALID_BLOCK;
	const uint32_t tagged = TEE_MATTR_MEM_TYPE_TAGGED << TEE_MATTR_MEM_TYPE_SHIFT;
	const uint32_t cached = TEE_MATTR_MEM_TYPE_CACHED << TEE_MATTR_MEM_TYPE_SHIFT;
	const uint32_t noncache = TEE_MATTR_MEM_TYPE_DEV << TEE_MATTR_MEM_TYPE_SHIFT;

	switch (t) {
	case MEM_AREA_TEE_RAM:
		return attr | TEE_MATTR_SECURE | TEE_MATTR_PRWX | tagged;
	case MEM_AREA_TEE_RAM_RX:
	case MEM_AREA_INIT_RAM_RX:
	case MEM_AREA_IDENTITY_MAP_RX:
		return attr | TEE_MATTR_SECURE | TEE_MATTR_PRX | tagged;
	case MEM_AREA_TEE_RAM_RO:
	case MEM_AREA_INIT_RAM_RO:
		return attr | TEE_MATTR_SECURE | TEE_MATTR_PR | tagged;
	case MEM_AREA_TEE_RAM_RW:
	case MEM_AREA_NEX_RAM_RO:
	case MEM_AREA_NEX_RAM_RW:
	case MEM_AREA_TEE_ASAN:
	case MEM_AREA_TA_RAM:
		return attr | TEE_MATTR_SECURE | TEE_MATTR_PRW | tagged;
	case MEM_AREA_TEE_COHERENT:
		return attr | TEE_MATTR_SECURE | TEE_MATTR_PRWX | noncache;
	case MEM_AREA_NSEC_SHM:
	case MEM_AREA_NEX_NSEC_SHM:
	case MEM_AREA_RAM_NSEC:
		return attr | TEE_MATTR_PRW | cached;
	case MEM_AREA_RAM_SEC:
	case MEM_AREA_SEC_RAM_OVERALL:
		return attr | TEE_MATTR_SECURE | TEE_MATTR_PRW | cached;
	case MEM_AREA_ROM_SEC:
	case MEM_AREA_MANIFEST_DT:
		return attr | TEE_MATTR_SECURE | TEE_MATTR_PR | cached;
	case MEM_AREA_IO_NSEC:
	case MEM_AREA_EXT_DT:
		return attr | TEE_MATTR_PRW | noncache;
	case MEM_AREA_IO_SEC:
		return attr | TEE_MATTR_SECURE | TEE_MATTR_PRW | noncache;
	case MEM_AREA_RES_VASPACE:
	case MEM_AREA_SHM_VASPACE:
		return 0;
	case MEM_AREA_PAGER_VASPACE:
		return TEE_MATTR_SECURE;
	default:
		panic("invalid type");
	}
}

// The kernel's own RAM, which is identity mapped in 4 KiB pages.
static bool is_kernel_ram_type(uint32_t t)
{
	// Relies on the order of the enum: the types from MEM_AREA_TEE_RAM to MEM_AREA_NEX_RAM_RW must
	// stay next to each other.
	return (t >= MEM_AREA_TEE_RAM && t <= MEM_AREA_NEX_RAM_RW) || t == MEM_AREA_TEE_ASAN;
}

static void insert_mmap(struct tee_mmap_region *mm, size_t alloc_count, size_t *last,
			size_t pos, const struct tee_mmap_region *r)
{
	if (*last >= alloc_count - 1) {
		EMSG("Out of entries (%zu) in memory_map", alloc_count);
		panic();
	}
	memmove(mm + pos + 1, mm + pos, (*last - pos) * sizeof(*mm));
	mm[pos] = *r;
	(*last)++;
}

// Inserts a range by type and then by address. A range that overlaps one of the same type widens
// that entry instead: 0x1000 to 0x3000 joined by 0x2000 to 0x5000 becomes pa 0x1000, size 0x4000.
// Ranges that merely touch stay separate, and one of size 0 is dropped, as when the text starts
// right at CFG_TZDRAM_START.
void core_mmu_map_add_phys_mem(struct tee_mmap_region *mm, size_t alloc_count, size_t *last,
			       const char *name, enum teecore_memtypes type, paddr_t pa,
			       size_t size)
{
	struct tee_mmap_region r = { .type = type, .region_size = 0, .pa = pa, .va = 0,
				     .size = size, .attr = 0 };
	size_t n = 0;

	if (!size)
		return;
	for (n = 0; n < *last; n++) {
		paddr_t s = 0;
		paddr_t e = 0;

		if (mm[n].type != type || pa + size <= mm[n].pa || mm[n].pa + mm[n].size <= pa)
			continue;
		s = MIN(pa, mm[n].pa);
		e = MAX(pa + size, mm[n].pa + mm[n].size);
		DMSG("Physical mem map overlaps %s, merged", name);
		mm[n].pa = s;
		mm[n].size = e - s;
		return;
	}
	for (n = 0; n < *last; n++)
		if (mm[n].type > type || (mm[n].type == type && mm[n].pa > pa))
			break;
	insert_mmap(mm, alloc_count, last, n, &r);
}

// A reservation has no physical address to compare, so it goes behind the entries of its own and
// lower types.
void core_mmu_map_add_va_space(struct tee_mmap_region *mm, size_t alloc_count, size_t *last,
			       enum teecore_memtypes type, size_t size)
{
	struct tee_mmap_region r = { .type = type, .region_size = 0, .pa = 0, .va = 0,
				     .size = size, .attr = 0 };
	size_t n = 0;

	while (n < *last && mm[n].type <= type)
		n++;
	insert_mmap(mm, alloc_count, last, n, &r);
}

// The qsort order of two addresses or sizes.
static int cmp_u64(uint64_t a, uint64_t b)
{
	// Gives -1, 0 or 1; the difference itself would lose its upper half when cut down to int.
	return (a > b) - (a < b);
}

// Small granules come first, so regions mapped in pages end up side by side instead of scattered
// among block mapped ones. Ordering by address within a granule also lines up the kernel's parts,
// which assign_va depends on.
static int cmp_granule_pa(const void *a, const void *b)
{
	const struct tee_mmap_region *x = (const struct tee_mmap_region *)a;
	const struct tee_mmap_region *y = (const struct tee_mmap_region *)b;
	int c = cmp_u64(x->region_size, y->region_size);

	return c ? c : cmp_u64(x->pa, y->pa);
}

static int cmp_va(const void *a, const void *b)
{
	return cmp_u64(((const struct tee_mmap_region *)a)->va,
		       ((const struct tee_mmap_region *)b)->va);
}

// Picks the largest unit a region can be mapped with. The kernel's RAM gets small pages whatever
// its alignment, so parts with different rights can meet at any page. Elsewhere address and size
// must both be multiples: with a 2 MiB directory, pa 0x40200000 and size 0x400000 take blocks,
// while size 0x401000 falls back to pages.
static void set_granules(struct tee_mmap_region *mm, size_t last)
{
	for (size_t n = 0; n < last; n++) {
		struct tee_mmap_region *r = mm + n;

		if (is_kernel_ram_type(r->type))
			r->region_size = SMALL_PAGE_SIZE;
		else if (IS_ALIGNED(r->pa, CORE_MMU_PGDIR_SIZE) &&
			 IS_ALIGNED(r->size, CORE_MMU_PGDIR_SIZE))
			r->region_size = CORE_MMU_PGDIR_SIZE;
		else if (IS_ALIGNED(r->pa, SMALL_PAGE_SIZE) && IS_ALIGNED(r->size, SMALL_PAGE_SIZE))
			r->region_size = SMALL_PAGE_SIZE;
		else
			panic("Impossible memory alignment");
	}
}

static bool places_first(const struct tee_mmap_region *r)
{
	return is_kernel_ram_type(r->type) || r->type == MEM_AREA_PAGER_VASPACE;
}

// Hands out virtual addresses in two passes. The first lays the kernel's RAM end to end from
// tee_ram_va in array order; as its parts are sorted and leave no gaps, virtual equals physical
// there. The second places the rest below or above that block.
static void assign_va(struct tee_mmap_region *mm, size_t last, vaddr_t tee_ram_va)
{
	const uint64_t space_end = BIT64(CFG_LPAE_ADDR_SPACE_BITS);
	vaddr_t va = tee_ram_va;
	// A start above 2 GiB, such as 0x8e100000, sends the remaining regions downwards; 0x0e100000
	// sends them upwards from the end of the kernel's RAM.
	bool downwards = tee_ram_va > BIT64(31);

	for (size_t n = 0; n < last; n++) {
		struct tee_mmap_region *r = mm + n;

		if (!places_first(r))
			continue;
		assert(!(va & (r->region_size - 1)));
		assert(!(r->size & (r->region_size - 1)));
		r->va = va;
		if (ADD_OVERFLOW(va, r->size, &va) || va > space_end)
			panic("Kernel RAM leaves the address space");
	}
	vaddr_t high = va;

	va = downwards ? tee_ram_va : high;
	for (size_t n = 0; n < last; n++) {
		struct tee_mmap_region *r = mm + n;

		if (places_first(r))
			continue;
		if (downwards) {
			if (SUB_OVERFLOW(va, r->size, &va))
				panic("Region below the address space");
			va = ROUNDDOWN(va, r->region_size);
			// A big region is moved until its virtual and physical addresses agree within a
			// directory, so that block entries can cover its middle. Stepping down one directory
			// first keeps the shift upwards from reaching the region above. With 2 MiB
			// directories, va 0x8e034000 and pa 0x40010000: va drops to 0x8de34000, the difference
			// masks to 0x1dc000, and va ends at 0x8e010000, which shares the low 21 bits of pa and
			// is still below 0x8e034000.
			if (r->size > CFG_TEE_RAM_VA_SIZE) {
				if (va < CORE_MMU_PGDIR_SIZE)
					panic("Region below the address space");
				va -= CORE_MMU_PGDIR_SIZE;
				va += (r->pa - va) & CORE_MMU_PGDIR_MASK;
			}
			r->va = va;
		} else {
			va = ROUNDUP(va, r->region_size);
			if (r->size > CFG_TEE_RAM_VA_SIZE)
				va += (r->pa - va) & CORE_MMU_PGDIR_MASK;
			r->va = va;
			if (ADD_OVERFLOW(va, r->size, &va) || va > space_end)
				panic("Region leaves the address space");
		}
		r->attr = core_mmu_type_to_attr(r->type);
	}
	for (size_t n = 0; n < last; n++)
		if (places_first(mm + n))
			mm[n].attr = core_mmu_type_to_attr(mm[n].type);
}

// Stops the boot when kernel or TA RAM lies outside secure memory, or when a type turns up that is
// not listed here.
static void check_mem_map(const struct tee_mmap_region *mm, size_t last)
{
	for (size_t n = 0; n < last; n++) {
		const struct tee_mmap_region *r = mm + n;

		switch (r->type) {
		case MEM_AREA_TEE_RAM:
		case MEM_AREA_TEE_RAM_RX:
		case MEM_AREA_TEE_RAM_RO:
		case MEM_AREA_TEE_RAM_RW:
		case MEM_AREA_INIT_RAM_RO:
		case MEM_AREA_INIT_RAM_RX:
		case MEM_AREA_NEX_RAM_RO:
		case MEM_AREA_NEX_RAM_RW:
		case MEM_AREA_IDENTITY_MAP_RX:
			if (!pa_is_in_areas(r->pa, r->size, secure_only, ARRAY_SIZE(secure_only)))
				panic("TEE_RAM can't fit in secure_only");
			break;
		case MEM_AREA_TA_RAM:
			if (!pa_is_in_areas(r->pa, r->size, secure_only, ARRAY_SIZE(secure_only)))
				panic("TA_RAM can't fit in secure_only");
			break;
		case MEM_AREA_NSEC_SHM:
			// No static shared memory in this build.
			panic("NS_SHM can't fit in nsec_shared");
		case MEM_AREA_TEE_COHERENT:
		case MEM_AREA_TEE_ASAN:
		case MEM_AREA_RAM_NSEC:
		case MEM_AREA_RAM_SEC:
		case MEM_AREA_ROM_SEC:
		case MEM_AREA_IO_NSEC:
		case MEM_AREA_IO_SEC:
		case MEM_AREA_EXT_DT:
		case MEM_AREA_MANIFEST_DT:
		case MEM_AREA_RES_VASPACE:
		case MEM_AREA_SHM_VASPACE:
		case MEM_AREA_PAGER_VASPACE:
		case MEM_AREA_SEC_RAM_OVERALL:
			break;
		default:
			EMSG("Uhandled memtype %d", r->type);
			panic();
		}
	}
}

// What follows the kernel's CFG_TEE_RAM_VA_SIZE bytes in the secure range is TA RAM. Either output
// may be null.
void core_mmu_get_ta_range(paddr_t *base, size_t *size)
{
	const size_t load_offs = 0;

	assert(CFG_TZDRAM_START >= secure_only[0].paddr);
	assert(secure_only[0].size > load_offs + CFG_TEE_RAM_VA_SIZE);
	if (base)
		*base = secure_only[0].paddr + load_offs + CFG_TEE_RAM_VA_SIZE;
	if (size)
		*size = secure_only[0].size - load_offs - CFG_TEE_RAM_VA_SIZE;
}

// Fills mm from the kernel's sections, the TA range, the platform's entries and the two address
// reservations, and returns the number of entries. The section addresses must ascend, since the
// sizes are unsigned differences and a wrong order would wrap to a huge one. The kernel's parts
// together cover CFG_TEE_RAM_VA_SIZE bytes without a gap.
size_t core_mmu_map_collect(struct tee_mmap_region *mm, size_t alloc_count,
			    const struct core_mmu_kernel_layout *k,
			    const struct core_mmu_phys_mem *begin,
			    const struct core_mmu_phys_mem *end)
{
	paddr_t ta_base = 0;
	size_t ta_size = 0;
	size_t last = 0;
	paddr_t text = k->text;
	paddr_t rodata = k->rodata;
	paddr_t data = k->data;
	paddr_t tee_ram_end = CFG_TZDRAM_START + CFG_TEE_RAM_VA_SIZE;

	memset(mm, 0, alloc_count * sizeof(*mm));
	core_mmu_map_add_phys_mem(mm, alloc_count, &last, "TEE_RAM_RO", MEM_AREA_TEE_RAM_RO,
				  CFG_TZDRAM_START, text - CFG_TZDRAM_START);
	core_mmu_map_add_phys_mem(mm, alloc_count, &last, "TEE_RAM_RX", MEM_AREA_TEE_RAM_RX,
				  text, rodata - text);
	core_mmu_map_add_phys_mem(mm, alloc_count, &last, "TEE_RAM_RO", MEM_AREA_TEE_RAM_RO,
				  rodata, data - rodata);
	core_mmu_map_add_phys_mem(mm, alloc_count, &last, "TEE_RAM_RW", MEM_AREA_TEE_RAM_RW,
				  data, tee_ram_end - data);
	core_mmu_get_ta_range(&ta_base, &ta_size);
	core_mmu_map_add_phys_mem(mm, alloc_count, &last, "TA_RAM", MEM_AREA_TA_RAM, ta_base,
				  ta_size);
	for (const struct core_mmu_phys_mem *m = begin; m < end; m++) {
		assert(m->addr || !core_mmu_type_to_attr(m->type));
		core_mmu_map_add_phys_mem(mm, alloc_count, &last, m->name, m->type, m->addr,
					  m->size);
	}
	core_mmu_map_add_va_space(mm, alloc_count, &last, MEM_AREA_RES_VASPACE,
				  CFG_RESERVED_VASPACE_SIZE);
	core_mmu_map_add_va_space(mm, alloc_count, &last, MEM_AREA_SHM_VASPACE,
				  CFG_SHMEM_VASPACE_SIZE);
	return last;
}

// The steps depend on each other: granules feed the first sort, that order decides the addresses,
// and the second sort puts the finished map in order of virtual address.
size_t core_mmu_map_layout(struct tee_mmap_region *mm, size_t last)
{
	set_granules(mm, last);
	qsort(mm, last, sizeof(*mm), cmp_granule_pa);
	assert(!core_mmu_user_va_range_is_defined());
	assign_va(mm, last, CFG_TZDRAM_START);
	qsort(mm, last, sizeof(*mm), cmp_va);
	check_mem_map(mm, last);
	return last;
}

void core_init_mmu_map(unsigned long seed, struct core_mmu_config *cfg)
{
	static struct tee_mmap_region tmp_mmap[CFG_MMAP_REGIONS + 1];
	const struct core_mmu_kernel_layout k = {
		.text = (paddr_t)(uintptr_t)__text_start,
		.rodata = (paddr_t)(uintptr_t)__rodata_start,
		.data = (paddr_t)(uintptr_t)__data_start,
	};
	size_t last = 0;

	// Provisional: the kernel's RAM, so that the tables can be reached
	// through the map while they are written.
	static_memory_map[0] = (struct tee_mmap_region){
		.type = MEM_AREA_TEE_RAM, .region_size = SMALL_PAGE_SIZE,
		.pa = CFG_TZDRAM_START, .va = CFG_TZDRAM_START, .size = CFG_TEE_RAM_VA_SIZE,
		.attr = core_mmu_type_to_attr(MEM_AREA_TEE_RAM),
	};
	static_memory_map[1] = (struct tee_mmap_region){};

	last = core_mmu_map_collect(tmp_mmap, ARRAY_SIZE(tmp_mmap), &k,
				    SCATTERED_ARRAY_BEGIN(phys_mem_map, struct core_mmu_phys_mem),
				    SCATTERED_ARRAY_END(phys_mem_map, struct core_mmu_phys_mem));
	core_mmu_map_layout(tmp_mmap, last);
	core_init_mmu(tmp_mmap);
	core_init_mmu_regs(cfg);
	cfg->map_offset = 0;
	// The provisional map is replaced only once the tables are written. Both arrays have the same
	// length, so the zero terminator comes along.
	memcpy(static_memory_map, tmp_mmap, sizeof(static_memory_map));
}

// Lookups over the static map.

static struct tee_mmap_region *find_map_by_type(enum teecore_memtypes type)
{
	for (struct tee_mmap_region *r = static_memory_map; r->type != MEM_AREA_END; r++)
		if (r->type == type)
			return r;
	return NULL;
}

static struct tee_mmap_region *find_map_by_type_and_pa(enum teecore_memtypes type, paddr_t pa,
						       size_t len)
{
	for (struct tee_mmap_region *r = static_memory_map; r->type != MEM_AREA_END; r++)
		if (r->type == type && pa_is_in(pa, len, r->pa, r->size))
			return r;
	return NULL;
}

static struct tee_mmap_region *find_map_by_va(vaddr_t va)
{
	for (struct tee_mmap_region *r = static_memory_map; r->type != MEM_AREA_END; r++)
		if (va >= r->va && va - r->va < r->size)
			return r;
	return NULL;
}

static struct tee_mmap_region *find_map_by_pa(paddr_t pa)
{
	// Regions without attributes are skipped because a reservation carries pa 0 and would claim
	// low physical addresses it does not map.
	for (struct tee_mmap_region *r = static_memory_map; r->type != MEM_AREA_END; r++)
		if (r->attr && pa >= r->pa && pa - r->pa < r->size)
			return r;
	return NULL;
}

void core_mmu_get_mem_by_type(enum teecore_memtypes type, vaddr_t *s, vaddr_t *e)
{
	struct tee_mmap_region *r = find_map_by_type(type);

	*s = r ? r->va : 0;
	*e = r ? r->va + r->size : 0;
}

// Succeeds only when the type has exactly one region and it holds len bytes; with two of them the
// choice would be arbitrary, so the answer is NULL.
struct tee_mmap_region *core_mmu_find_mapping_exclusive(enum teecore_memtypes type, size_t len)
{
	struct tee_mmap_region *found = NULL;

	if (!len)
		return NULL;
	for (struct tee_mmap_region *r = static_memory_map; r->type != MEM_AREA_END; r++) {
		if (r->type != type)
			continue;
		if (found)
			return NULL;
		found = r;
	}
	return found && found->size >= len ? found : NULL;
}

bool is_unpaged(const void *va)
{
	return true;
}

static void *map_pa2va(const struct tee_mmap_region *r, paddr_t pa)
{
	return r ? (void *)(r->va + (pa - r->pa)) : NULL;
}

// Translates the result back as a cross-check, so a map that disagrees with the live tables stops
// the kernel instead of handing out a wrong pointer. A null va means not found and passes.
static void check_pa_matches_va(void *va, paddr_t pa)
{
	if (va && virt_to_phys(va) != pa)
		panic("va does not translate to pa");
}

void *phys_to_virt(paddr_t pa, enum teecore_memtypes m, size_t len)
{
	// A caller asking for one of the kernel RAM types gets whichever of these regions holds the
	// address: the provisional map has a single MEM_AREA_TEE_RAM entry, the final one splits the
	// same RAM by rights.
	static const enum teecore_memtypes tee_ram_types[] = {
		MEM_AREA_TEE_RAM, MEM_AREA_NEX_RAM_RW, MEM_AREA_NEX_RAM_RO,
		MEM_AREA_TEE_RAM_RW, MEM_AREA_TEE_RAM_RO, MEM_AREA_TEE_RAM_RX,
	};
	void *va = NULL;

	switch (m) {
	case MEM_AREA_TEE_RAM:
	case MEM_AREA_TEE_RAM_RX:
	case MEM_AREA_TEE_RAM_RO:
	case MEM_AREA_TEE_RAM_RW:
	case MEM_AREA_NEX_RAM_RO:
	case MEM_AREA_NEX_RAM_RW:
		for (enum teecore_memtypes t : tee_ram_types) {
			va = map_pa2va(find_map_by_type_and_pa(t, pa, len), pa);
			if (va)
				break;
		}
		break;
	case MEM_AREA_TS_VASPACE:
		// The current user mapping's, checked by its context.
		return core_mmu_user_pa2va(pa, len);
	// Pages there are mapped one at a time, so the region has no physical base to compute from.
	case MEM_AREA_SHM_VASPACE:
		return NULL;
	default:
		va = map_pa2va(find_map_by_type_and_pa(m, pa, len), pa);
		break;
	}
	if (m != MEM_AREA_SEC_RAM_OVERALL)
		check_pa_matches_va(va, pa);
	return va;
}

// For callers that do not know which world a device belongs to: the secure regions are searched
// first, then the non-secure ones.
void *phys_to_virt_io(paddr_t pa, size_t len)
{
	void *va = map_pa2va(find_map_by_type_and_pa(MEM_AREA_IO_SEC, pa, len), pa);

	if (!va)
		va = map_pa2va(find_map_by_type_and_pa(MEM_AREA_IO_NSEC, pa, len), pa);
	check_pa_matches_va(va, pa);
	return va;
}

vaddr_t core_mmu_get_va(paddr_t pa, enum teecore_memtypes type, size_t len)
{
	if (!cpu_mmu_enabled())
		return pa;
	if (type == MEM_AREA_IO_SEC || type == MEM_AREA_IO_NSEC)
		return (vaddr_t)map_pa2va(find_map_by_type_and_pa(type, pa, len), pa);
	return (vaddr_t)phys_to_virt(pa, type, len);
}

// The answer comes from arch_va2pa_helper, with the map only as a check. It returns 0 when there
// is no translation, so physical address 0 cannot be told from a failure.
paddr_t virt_to_phys(void *va)
{
	paddr_t pa = 0;
	vaddr_t base = 0;
	size_t size = 0;
	const struct tee_mmap_region *r = NULL;

	if (!arch_va2pa_helper(va, &pa))
		return 0;
	if (core_mmu_user_va_range_is_defined()) {
		core_mmu_get_user_va_range(&base, &size);
		if ((vaddr_t)va >= base && (vaddr_t)va - base < size) {
			core_mmu_check_user_pa(va, pa);
			return pa;
		}
	}
	r = find_map_by_va((vaddr_t)va);
	// Only regions with a linear layout can be compared; in a dynamic space each page has its own
	// physical address.
	if (r && r->attr && !core_mmu_is_dynamic_vaspace(r) &&
	    pa != r->pa + ((vaddr_t)va - r->va))
		panic("virt_to_phys disagrees with the memory map");
	return pa;
}

// Returns the address a device is reachable at in the current state. The virtual one is looked up
// once and kept in p->va; the physical one returned while the MMU is off is not stored, so the
// first call after that does the lookup. A type of -1 means either world.
static vaddr_t io_pa_or_va_type(struct io_pa_va *p, size_t len, int type)
{
	assert(p->pa);
	if (!cpu_mmu_enabled())
		return p->pa;
	if (!p->va) {
		if (type < 0)
			p->va = (vaddr_t)phys_to_virt_io(p->pa, len);
		else
			p->va = core_mmu_get_va(p->pa, (enum teecore_memtypes)type, len);
	}
	assert(p->va);
	return p->va;
}

vaddr_t io_pa_or_va(struct io_pa_va *p, size_t len)
{
	return io_pa_or_va_type(p, len, -1);
}

vaddr_t io_pa_or_va_secure(struct io_pa_va *p, size_t len)
{
	return io_pa_or_va_type(p, len, MEM_AREA_IO_SEC);
}

vaddr_t io_pa_or_va_nsec(struct io_pa_va *p, size_t len)
{
	return io_pa_or_va_type(p, len, MEM_AREA_IO_NSEC);
}

// Buffer classes.

static bool pbuf_is_nsec_ddr(paddr_t pa, size_t len)
{
	// A buffer that spans two entries is refused even when they touch.
	for (size_t n = 0; n < discovered_nsec_ddr_nelems; n++) {
		const struct core_mmu_phys_mem *m = discovered_nsec_ddr_start + n;

		if (pa_is_in(pa, len, m->addr, m->size))
			return true;
	}
	return false;
}

bool core_pbuf_is(uint32_t attr, paddr_t pa, size_t len)
{
	const struct tee_mmap_region *r = NULL;
	paddr_t ta_base = 0;
	size_t ta_size = 0;
	uint32_t mt = 0;

	// An empty buffer belongs to every class, whatever its address.
	if (!len)
		return true;
	switch (attr) {
	case CORE_MEM_CACHED:
		r = find_map_by_pa(pa);
		// The end is checked against the same region, since the next one may have another memory
		// type.
		if (!r || !pa_is_in(pa, len, r->pa, r->size))
			return false;
		mt = (r->attr >> TEE_MATTR_MEM_TYPE_SHIFT) & TEE_MATTR_MEM_TYPE_MASK;
		return mt == TEE_MATTR_MEM_TYPE_CACHED || mt == TEE_MATTR_MEM_TYPE_TAGGED;
	case CORE_MEM_NON_SEC:
		return pbuf_is_nsec_ddr(pa, len);
	case CORE_MEM_SEC:
		return pa_is_in_areas(pa, len, secure_only, ARRAY_SIZE(secure_only));
	case CORE_MEM_TEE_RAM:
		return pa_is_in(pa, len, CFG_TZDRAM_START, CFG_TEE_RAM_VA_SIZE);
	case CORE_MEM_TA_RAM:
		core_mmu_get_ta_range(&ta_base, &ta_size);
		return pa_is_in(pa, len, ta_base, ta_size);
	default:
		return false;
	}
}

bool core_vbuf_is(uint32_t attr, const void *vbuf, size_t len)
{
	paddr_t pa = 0;

	if (!len)
		return true;
	pa = virt_to_phys((void *)vbuf);
	if (!pa)
		return false;
	return core_pbuf_is(attr, pa, len);
}

// Non-secure DDR from the device tree.

static int cmp_pmem(const void *a, const void *b)
{
	return cmp_u64(((const struct core_mmu_phys_mem *)a)->addr,
		       ((const struct core_mmu_phys_mem *)b)->addr);
}

static void __noreturn report_overlap(const struct core_mmu_phys_mem *m, uint32_t type,
				      paddr_t pa, size_t size)
{
	EMSG("Non-sec mem (%#lx:%#lx) overlaps map (type %d %#lx:%#zx)", (unsigned long)m->addr,
	     (unsigned long)m->size, (int)type, (unsigned long)pa, size);
	panic();
}

// Cuts a range out of the array, which must come from the heap because a split reallocates it; the
// caller's pointer and count are updated. An entry equal to the range goes, a shared start or end
// shortens it, and a range inside splits it. A range that sticks out of the entry it meets panics;
// one that meets none changes nothing.
void core_mmu_carve_out_phys_mem(struct core_mmu_phys_mem **mem, size_t *nelems, paddr_t pa,
				 size_t size, uint32_t type)
{
	struct core_mmu_phys_mem *m = *mem;
	paddr_t end = pa + size;

	for (size_t n = 0; n < *nelems; n++) {
		paddr_t ms = m[n].addr;
		paddr_t me = m[n].addr + m[n].size;

		if (end <= ms || me <= pa)
			continue;
		if (pa <= ms && end >= me) {
			if (pa != ms || end != me)
				report_overlap(m + n, type, pa, size);
			memmove(m + n, m + n + 1, (*nelems - n - 1) * sizeof(*m));
			(*nelems)--;
			return;
		}
		if (pa == ms) {
			m[n].addr = end;
			m[n].size = me - end;
		} else if (end == me) {
			m[n].size = pa - ms;
		} else if (pa > ms && end < me) {
			// Cutting 0xf00000 bytes at 0x8e100000 from an entry at 0x80000000 of size 0x40000000
			// leaves 0x80000000 with size 0xe100000 and 0x8f000000 with size 0x31000000, still in
			// address order.
			m = (struct core_mmu_phys_mem *)realloc(m, (*nelems + 1) * sizeof(*m));
			if (!m)
				panic("Can't split non-secure memory");
			memmove(m + n + 1, m + n, (*nelems - n) * sizeof(*m));
			(*nelems)++;
			m[n].size = pa - ms;
			m[n + 1].addr = end;
			m[n + 1].size = me - end;
			*mem = m;
		} else {
			report_overlap(m + n, type, pa, size);
		}
		return;
	}
}

// Address reservations have no physical range to compare. The test relies on the enum order from
// MEM_AREA_EXT_DT to MEM_AREA_PAGER_VASPACE.
static bool map_type_may_overlap_nsec(uint32_t t)
{
	return t == MEM_AREA_RAM_NSEC || (t >= MEM_AREA_EXT_DT && t <= MEM_AREA_PAGER_VASPACE);
}

// Takes over start, a heap array the caller must not use afterwards, and accepts it only once.
// Secure memory is cut out before the check for overlaps, otherwise the kernel's own regions would
// be reported against a DDR range that spans them.
void core_mmu_set_discovered_nsec_ddr(struct core_mmu_phys_mem *start, size_t nelems)
{
	struct core_mmu_phys_mem *m = start;
	size_t num = nelems;
	paddr_t end = 0;

	assert(!discovered_nsec_ddr_start);
	assert(m && num);
	qsort(m, num, sizeof(*m), cmp_pmem);
	for (const auto &a : secure_only)
		core_mmu_carve_out_phys_mem(&m, &num, a.paddr, a.size, MEM_AREA_SEC_RAM_OVERALL);
	for (const struct tee_mmap_region *r = static_memory_map; r->type != MEM_AREA_END; r++)
		if (r->type == MEM_AREA_NSEC_SHM)
			core_mmu_carve_out_phys_mem(&m, &num, r->pa, r->size, r->type);
	for (const struct tee_mmap_region *r = static_memory_map; r->type != MEM_AREA_END; r++) {
		if (map_type_may_overlap_nsec(r->type) || r->type == MEM_AREA_NSEC_SHM)
			continue;
		for (size_t n = 0; n < num; n++)
			if (r->pa < m[n].addr + m[n].size && m[n].addr < r->pa + r->size)
				report_overlap(m + n, r->type, r->pa, r->size);
	}
	// The entries are sorted, so the last one starts highest. If the cuts left nothing, there is
	// nothing to test and core_mmu_nsec_ddr_is_defined reports false.
	if (num && (ADD_OVERFLOW(m[num - 1].addr, m[num - 1].size, &end) ||
		    end > BIT64(CFG_CORE_ARM64_PA_BITS)))
		panic("Non-secure memory beyond the physical address space");
	discovered_nsec_ddr_start = m;
	discovered_nsec_ddr_nelems = num;
}

bool core_mmu_nsec_ddr_is_defined(void)
{
	return discovered_nsec_ddr_nelems;
}

void core_mmu_init_ta_ram(void)
{
	vaddr_t s = 0;
	vaddr_t e = 0;
	paddr_t ps = 0;
	paddr_t pe = 0;

	core_mmu_get_mem_by_type(MEM_AREA_TA_RAM, &s, &e);
	ps = virt_to_phys((void *)s);
	// The last byte is translated, because e itself is already outside the region. Should that
	// translation fail, 0 + 1 gives 1, which the alignment test below rejects.
	pe = e > s ? virt_to_phys((void *)(e - 1)) + 1 : 0;
	if (!ps || !pe || (ps & SMALL_PAGE_MASK) || (pe & SMALL_PAGE_MASK) || pe <= ps)
		panic("invalid TA RAM");
	if (!core_pbuf_is(CORE_MEM_SEC, ps, pe - ps))
		panic("TA RAM is not secure");
	// Setting up a pool again over live allocations would hand the same memory out twice.
	if (!tee_mm_is_empty(&tee_mm_sec_ddr))
		panic("TA RAM pool is not empty");
	tee_mm_final(&tee_mm_sec_ddr);
	if (!tee_mm_init(&tee_mm_sec_ddr, ps, pe - ps, SMALL_PAGE_SHIFT, TEE_MM_POOL_NO_FLAGS))
		panic("Could not create TA RAM pool");
}

// Dynamic mappings.

static void set_region(struct core_mmu_table_info *tbl, const struct tee_mmap_region *r)
{
	// The entries must all lie in this one table, since idx simply counts on; core_mmu_add_mapping
	// checks the range against the table's end.
	unsigned int idx = core_mmu_va2idx(tbl, r->va);
	paddr_t pa = r->pa;

	assert(!((r->va | r->size | r->pa) & ((1UL << tbl->shift) - 1)));
	for (size_t off = 0; off < r->size; off += (size_t)1 << tbl->shift, idx++) {
		core_mmu_set_entry(tbl, idx, pa + off, r->attr);
	}
}

static void clear_region(struct core_mmu_table_info *tbl, const struct tee_mmap_region *r)
{
	unsigned int idx = core_mmu_va2idx(tbl, r->va);

	for (size_t off = 0; off < r->size; off += (size_t)1 << tbl->shift, idx++)
		core_mmu_set_entry(tbl, idx, 0, 0);
}

static size_t map_count(void)
{
	size_t n = 0;

	while (static_memory_map[n].type != MEM_AREA_END)
		n++;
	return n;
}

// The reserved window as the boot map left it: dynamic mappings take the
// lowest free space in it and give it back when they go, wherever they lie.
static vaddr_t res_window_start;
static vaddr_t res_window_end;

static bool in_res_window(const struct tee_mmap_region *r)
{
	return r->va >= res_window_start && r->va < res_window_end;
}

static bool res_window_range_is_free(vaddr_t va, size_t len)
{
	for (size_t n = 0; static_memory_map[n].type != MEM_AREA_END; n++) {
		const struct tee_mmap_region *r = static_memory_map + n;

		if (dyn_map_refs[n] && in_res_window(r) && va < r->va + r->size &&
		    r->va < va + len)
			return false;
	}
	return true;
}

// The window's own entry covers what lies above every dynamic mapping.
static void res_window_update(struct tee_mmap_region *res)
{
	// With mappings at window offsets 0x0 to 0x2000 and 0x5000 to 0x6000 the entry starts at
	// 0x6000. The hole at 0x2000 is still found, as the search walks the window and not this
	// entry.
	vaddr_t top = res_window_start;

	for (size_t n = 0; static_memory_map[n].type != MEM_AREA_END; n++) {
		const struct tee_mmap_region *r = static_memory_map + n;

		if (dyn_map_refs[n] && in_res_window(r))
			top = MAX(top, r->va + r->size);
	}
	res->va = top;
	res->size = res_window_end - top;
}

// Returns the virtual address for addr itself, or NULL when nothing fits. A range already covered
// by a region of this type is reused, and counted if that region is dynamic; otherwise a free
// place in the window is taken.
void *core_mmu_add_mapping(enum teecore_memtypes type, paddr_t addr, size_t len)
{
	struct core_mmu_table_info tbl = {};
	struct tee_mmap_region *map = NULL;
	struct tee_mmap_region *res = NULL;
	struct tee_mmap_region r = {};
	size_t granule = 0;
	vaddr_t tbl_end = 0;
	vaddr_t va = 0;
	paddr_t end = 0;
	size_t n = 0;
	uint32_t exceptions = 0;
	void *ret = NULL;

	if (!len || ADD_OVERFLOW(addr, len - 1, &end) || end >= BIT64(CFG_CORE_ARM64_PA_BITS))
		return NULL;
	exceptions = cpu_spin_lock_xsave(&mmu_spinlock);
	map = find_map_by_type_and_pa(type, addr, len);
	if (map) {
		if (dyn_map_refs[map - static_memory_map])
			dyn_map_refs[map - static_memory_map]++;
		ret = map_pa2va(map, addr);
		goto out;
	}
	res = find_map_by_type(MEM_AREA_RES_VASPACE);
	if (!res)
		goto out;
	// Recorded before the first mapping, because res_window_update later moves the start of the
	// window's entry.
	if (!res_window_end) {
		res_window_start = res->va;
		res_window_end = res->va + res->size;
	}
	// The lowest free place; the granule is the block size of the table
	// that covers it, and the mapping may not run past that table.
	for (va = res_window_start; va < res_window_end; va += granule) {
		if (!core_mmu_find_table(NULL, va, UINT_MAX, &tbl))
			goto out;
		granule = (size_t)1 << tbl.shift;
		tbl_end = tbl.va_base + ((vaddr_t)tbl.num_entries << tbl.shift);
		// Whole granules are mapped. For addr 0x9001080, len 0x1000 and 4 KiB granules, pa is
		// 0x9001000 and size is 0x1080 rounded up to 0x2000; the result then points 0x80 into the
		// mapping.
		r = (struct tee_mmap_region){
			.type = type, .region_size = granule, .pa = ROUNDDOWN(addr, granule), .va = va,
			.size = ROUNDUP(len + addr - ROUNDDOWN(addr, granule), granule),
			.attr = core_mmu_type_to_attr(type) };
		if (r.size > res_window_end - va)
			goto out;
		if (va + r.size <= tbl_end && res_window_range_is_free(va, r.size))
			break;
	}
	if (va >= res_window_end)
		goto out;
	n = map_count();
	// With the map full, the window's own entry becomes the mapping.
	map = n < CFG_MMAP_REGIONS ? static_memory_map + n : res;
	*map = r;
	// The new entry has overwritten the old terminator. n is below CFG_MMAP_REGIONS here, so slot
	// n + 1 exists.
	if (map != res)
		static_memory_map[n + 1].type = MEM_AREA_END;
	dyn_map_refs[map - static_memory_map] = 1;
	set_region(&tbl, map);
	dsb_ish();
	if (map != res)
		res_window_update(res);
	ret = map_pa2va(map, addr);
out:
	cpu_spin_unlock_xrestore(&mmu_spinlock, exceptions);
	return ret;
}

// Drops one use of a dynamic mapping and tears it down with the last. The range must round to
// exactly the extent of the mapping; a boot region, an untranslated address or a different extent
// gives TEE_ERROR_GENERIC and changes nothing.
TEE_Result core_mmu_remove_mapping(enum teecore_memtypes type, void *addr, size_t len)
{
	struct core_mmu_table_info tbl = {};
	struct tee_mmap_region *map = NULL;
	struct tee_mmap_region *res = NULL;
	TEE_Result ret = TEE_ERROR_GENERIC;
	paddr_t pa = 0;
	size_t granule = 0;
	size_t i = 0;
	size_t n = 0;
	uint32_t exceptions = 0;

	pa = virt_to_phys(addr);
	if (!pa || !len)
		return TEE_ERROR_GENERIC;
	exceptions = cpu_spin_lock_xsave(&mmu_spinlock);
	map = find_map_by_type_and_pa(type, pa, len);
	if (!map || !core_mmu_find_table(NULL, map->va, UINT_MAX, &tbl))
		goto out;
	i = map - static_memory_map;
	// A region of the boot map stays; a shared dynamic one stays for its
	// other users.
	if (!dyn_map_refs[i])
		goto out;
	granule = (size_t)1 << tbl.shift;
	if (map->pa != ROUNDDOWN(pa, granule) ||
	    map->size != ROUNDUP(len + pa - ROUNDDOWN(pa, granule), granule))
		goto out;
	ret = TEE_SUCCESS;
	if (--dyn_map_refs[i])
		goto out;
	clear_region(&tbl, map);
	tlbi_vmalle1is();
	dsb_ish();
	isb();
	res = find_map_by_type(MEM_AREA_RES_VASPACE);
	if (!res) {
		// It was the window's own entry: the window comes back.
		*map = (struct tee_mmap_region){ .type = MEM_AREA_RES_VASPACE,
						 .region_size = granule, .pa = 0, .va = 0,
						 .size = 0, .attr = 0 };
		// The count at this index has just dropped to 0, so the entry does not take itself for a
		// mapping while the window is computed.
		res_window_update(map);
		goto out;
	}
	n = map_count();
	// Moving n - i entries takes the terminator along, and both arrays shift together so that
	// counts stay with their regions. The window's entry may have moved too, which is why it is
	// looked up again.
	memmove(map, map + 1, (n - i) * sizeof(*map));
	memmove(dyn_map_refs + i, dyn_map_refs + i + 1, (n - i) * sizeof(dyn_map_refs[0]));
	res_window_update(find_map_by_type(MEM_AREA_RES_VASPACE));
out:
	cpu_spin_unlock_xrestore(&mmu_spinlock, exceptions);
	return ret;
}

// Finds the region that holds all of the pages and panics otherwise. The length is compared with
// what is left behind vstart, so no end address is formed that could wrap.
static struct tee_mmap_region *find_window(vaddr_t vstart, size_t num_pages)
{
	struct tee_mmap_region *r = find_map_by_va(vstart);
	size_t len = 0;

	if (!r || MUL_OVERFLOW(num_pages, SMALL_PAGE_SIZE, &len) ||
	    len > r->size - (vstart - r->va))
		panic("VA does not belong to any known mm region");
	return r;
}

// The pages must lie in a dynamic address space. The function takes mmu_spinlock itself, so a
// caller must not hold it.
void core_mmu_unmap_pages(vaddr_t vstart, size_t num_pages)
{
	struct core_mmu_table_info tbl = {};
	struct tee_mmap_region *r = NULL;
	uint32_t exceptions = cpu_spin_lock_xsave(&mmu_spinlock);

	r = find_window(vstart, num_pages);
	if (!core_mmu_is_dynamic_vaspace(r))
		panic("Trying to unmap static region");
	for (size_t n = 0; n < num_pages; n++) {
		vaddr_t va = vstart + n * SMALL_PAGE_SIZE;

		if (!core_mmu_find_table(NULL, va, UINT_MAX, &tbl))
			panic("Can't find pagetable");
		// Level 3 entries map 4 KiB each; clearing an entry of a higher level would take away
		// neighbouring pages too.
		if (tbl.level != 3)
			panic("Invalid pagetable level");
		core_mmu_set_entry(&tbl, core_mmu_va2idx(&tbl, va), 0, 0);
	}
	// The pages go one by one: far cheaper than a flush of every entry,
	// and what the architecture needs for entries of the last level.
	dsb_ish();
	for (size_t n = 0; n < num_pages; n++)
		tlbi_vaae1is((vstart + n * SMALL_PAGE_SIZE) >> SMALL_PAGE_SHIFT);
	dsb_ish();
	isb();
	cpu_spin_unlock_xrestore(&mmu_spinlock, exceptions);
}

// Maps separate physical pages at consecutive virtual addresses. When a page is misaligned, the
// ones before it are unmapped again and an error is returned; a virtual page already in use panics
// instead.
TEE_Result core_mmu_map_pages(vaddr_t vstart, paddr_t *pages, size_t num_pages,
			      enum teecore_memtypes memtype)
{
	struct core_mmu_table_info tbl = {};
	struct tee_mmap_region *r = NULL;
	uint32_t attr = core_mmu_type_to_attr(memtype);
	uint32_t exceptions = 0;
	size_t n = 0;

	assert(!(core_mmu_type_to_attr(memtype) & TEE_MATTR_PX));
	if (vstart & SMALL_PAGE_MASK)
		return TEE_ERROR_BAD_PARAMETERS;
	exceptions = cpu_spin_lock_xsave(&mmu_spinlock);
	r = find_window(vstart, num_pages);
	if (!core_mmu_is_dynamic_vaspace(r))
		panic("Trying to map into static region");
	for (n = 0; n < num_pages; n++) {
		vaddr_t va = vstart + n * SMALL_PAGE_SIZE;
		unsigned int idx = 0;
		paddr_t old_pa = 0;
		uint32_t old_attr = 0;

		if (pages[n] & SMALL_PAGE_MASK)
			break;
		// The table found may still cover this address with a large block. Each round splits that
		// entry into a finer table, until a 4 KiB entry is reached.
		while (true) {
			if (!core_mmu_find_table(NULL, va, UINT_MAX, &tbl))
				panic("Can't find pagetable for vaddr ");
			idx = core_mmu_va2idx(&tbl, va);
			if (tbl.shift == SMALL_PAGE_SHIFT)
				break;
			if (!core_mmu_entry_to_finer_grained(&tbl, idx, attr & TEE_MATTR_SECURE))
				panic("Failed to spread pgdir on small tables");
		}
		core_mmu_get_entry(&tbl, idx, &old_pa, &old_attr);
		if (old_attr)
			panic("Page is already mapped");
		core_mmu_set_entry(&tbl, idx, pages[n], attr);
	}
	dsb_ish();
	cpu_spin_unlock_xrestore(&mmu_spinlock, exceptions);
	if (n < num_pages) {
		// The lock has been released first because core_mmu_unmap_pages takes it. n is the index
		// of the misaligned page, so exactly the pages before it go.
		core_mmu_unmap_pages(vstart, n);
		return TEE_ERROR_BAD_PARAMETERS;
	}
	// The entries were invalid before, which no TLB holds; the board's
	// host view follows the tables on the same invalidation.
	for (n = 0; n < num_pages; n++)
		tlbi_vaae1is((vstart + n * SMALL_PAGE_SIZE) >> SMALL_PAGE_SHIFT);
	dsb_ish();
	isb();
	return TEE_SUCCESS;
}
