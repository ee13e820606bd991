// The boot memory map: an identity map of the secure DRAM and of the boot
// devices in real translation tables. The full memory map and translation
// tables (issue #9) replace this file.
#include <arm64.h>
#include <assert.h>
#include <conf.h>
#include <io.h>
#include <kernel/thread.h>
#include <kernel/panic.h>
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>
#include <platform_config.h>
#include <string.h>

// Builds static translation tables that map secure DRAM and the boot devices at their physical
// addresses, and hands the table base, TCR and MAIR values to the caller. core_init_mmu_map links
// one level-1 table to 4 KiB pages for DRAM, 2 MiB blocks for devices and the level-3 tables of a
// shared-memory window. core_mmu_map_pages and core_mmu_unmap_pages later fill and clear that
// window, so the links must exist first. The address conversions rely on the identity map, and
// core_pbuf_is classifies physical ranges, using the registered DDR list for non-secure ones.
#define XLAT_ENTRIES 512
#define DESC_TABLE 0x3ULL
#define DESC_PAGE 0x3ULL
#define DESC_BLOCK 0x1ULL
#define DESC_ATTR_IDX(n) ((uint64_t)(n) << 2)
#define DESC_AP_RO (1ULL << 7)
#define DESC_SH_INNER (3ULL << 8)
#define DESC_AF (1ULL << 10)
#define DESC_NS (1ULL << 5)
#define DESC_PXN (1ULL << 53)
#define DESC_UXN (1ULL << 54)

#define ATTR_DEVICE_IDX 0
#define ATTR_NORMAL_IDX 1
#define MAIR_DEVICE_NGNRE 0x04ULL
#define MAIR_NORMAL_WB 0xffULL

#define L1_SHIFT 30
#define L2_SHIFT 21
// One level-3 table covers 512 pages of 4 KiB, which is 2 MiB, so the DRAM size has to be a
// multiple of that: the shift drops any remainder.
#define TZDRAM_L3_TABLES (CFG_TZDRAM_SIZE >> L2_SHIFT)

// TCR_EL1: 4 GiB of VA through TTBR0 (T0SZ 32, walks start at level 1),
// 4 KiB granule, write-back walks, inner shareable; no TTBR1 walks.
#define TCR_T0SZ 32ULL
#define TCR_IRGN0_WB (1ULL << 8)
#define TCR_ORGN0_WB (1ULL << 10)
#define TCR_SH0_INNER (3ULL << 12)
#define TCR_EPD1 (1ULL << 23)

static uint64_t l1_table[XLAT_ENTRIES] __aligned(4096) __section(".bss.nozi.mmu.l1");
static uint64_t l2_dram[XLAT_ENTRIES] __aligned(4096) __section(".bss.nozi.mmu.l2");
static uint64_t l2_dev[XLAT_ENTRIES] __aligned(4096) __section(".bss.nozi.mmu.l2");
static uint64_t l3_tzdram[TZDRAM_L3_TABLES][XLAT_ENTRIES] __aligned(4096)
	__section(".bss.nozi.mmu.l3");

// The window where non-secure pages are mapped on demand.
#define SHM_VASPACE_VA 0xc0000000UL
#define SHM_VASPACE_SIZE 0x02000000UL
#define SHM_L3_TABLES (SHM_VASPACE_SIZE >> L2_SHIFT)

static uint64_t l2_shm[XLAT_ENTRIES] __aligned(4096) __section(".bss.nozi.mmu.l2");
static uint64_t l3_shm[SHM_L3_TABLES][XLAT_ENTRIES] __aligned(4096)
	__section(".bss.nozi.mmu.l3");
static struct tee_mmap_region shm_vaspace = {
	.type = MEM_AREA_SHM_VASPACE,
	.region_size = SMALL_PAGE_SIZE,
	.pa = 0,
	.va = SHM_VASPACE_VA,
	.size = SHM_VASPACE_SIZE,
	.attr = 0,
};

// Only the pointer is kept, so the array has to stay valid for as long as core_pbuf_is may read
// it.
static struct core_mmu_phys_mem *discovered_nsec_ddr_start;
static size_t discovered_nsec_ddr_nelems;

extern "C" uint8_t __text_start[], __text_end[], __rodata_start[], __data_start[];

static const struct {
	paddr_t pa;
	size_t size;
} boot_devices[] = {
	{ UART2_BASE, UART_REG_SIZE },
	{ GIC_BASE, GIC_REG_SIZE },
};

static uint64_t tzdram_page_attrs(vaddr_t va)
{
	uint64_t attr = DESC_PAGE | DESC_ATTR_IDX(ATTR_NORMAL_IDX) | DESC_SH_INNER |
			DESC_AF | DESC_UXN;

	// The map builder passes page starts, so a partly filled last code page still compares below
	// __text_end and stays read-only and executable.
	if (va >= (vaddr_t)__text_start && va < (vaddr_t)__text_end)
		return attr | DESC_AP_RO;
	if (va >= (vaddr_t)__rodata_start && va < (vaddr_t)__data_start)
		return attr | DESC_AP_RO | DESC_PXN;
	// The rest is writable and never executable at EL1, so no DRAM page is both.
	return attr | DESC_PXN;
}

void core_init_mmu_map(unsigned long seed, struct core_mmu_config *cfg)
{
	paddr_t pa = CFG_TZDRAM_START;

	for (size_t t = 0; t < TZDRAM_L3_TABLES; t++) {
		for (size_t n = 0; n < XLAT_ENTRIES; n++, pa += SMALL_PAGE_SIZE)
			l3_tzdram[t][n] = pa | tzdram_page_attrs(pa);
		l2_dram[(CFG_TZDRAM_START >> L2_SHIFT) % XLAT_ENTRIES + t] =
			(uintptr_t)l3_tzdram[t] | DESC_TABLE;
	}
	// One level-2 table spans 1 GiB, so the secure DRAM must not cross a 1 GiB boundary.
	l1_table[CFG_TZDRAM_START >> L1_SHIFT] = (uintptr_t)l2_dram | DESC_TABLE;

	for (const auto &dev : boot_devices) {
		paddr_t block = ROUNDDOWN(dev.pa, 1ULL << L2_SHIFT);

		// The devices share l2_dev, which is reached through the level-1 entry of GIC_BASE alone,
		// so a device in another GiB would get no mapping at its address.
		assert((dev.pa >> L1_SHIFT) == (GIC_BASE >> L1_SHIFT));
		l2_dev[(block >> L2_SHIFT) % XLAT_ENTRIES] =
			block | DESC_BLOCK | DESC_ATTR_IDX(ATTR_DEVICE_IDX) | DESC_AF |
			DESC_PXN | DESC_UXN;
	}
	l1_table[GIC_BASE >> L1_SHIFT] = (uintptr_t)l2_dev | DESC_TABLE;

	for (size_t t = 0; t < SHM_L3_TABLES; t++)
		l2_shm[(SHM_VASPACE_VA >> L2_SHIFT) % XLAT_ENTRIES + t] =
			(uintptr_t)l3_shm[t] | DESC_TABLE;
	l1_table[SHM_VASPACE_VA >> L1_SHIFT] = (uintptr_t)l2_shm | DESC_TABLE;

	cfg->tcr_el1 = TCR_T0SZ | TCR_IRGN0_WB | TCR_ORGN0_WB | TCR_SH0_INNER | TCR_EPD1;
	// Each index selects one byte: 0x04 lands in byte 0 and 0xff in byte 1, giving 0xff04. The
	// index in each descriptor must agree with this.
	cfg->mair_el1 = (MAIR_DEVICE_NGNRE << (8 * ATTR_DEVICE_IDX)) |
			(MAIR_NORMAL_WB << (8 * ATTR_NORMAL_IDX));
	cfg->ttbr0_el1_base = (uintptr_t)l1_table;
	cfg->ttbr0_core_offset = 0;
	cfg->map_offset = 0;
	arch_dcache_range(ARCH_DCACHE_CLEAN, (uintptr_t)l1_table, sizeof(l1_table));
}

void core_mmu_set_discovered_nsec_ddr(struct core_mmu_phys_mem *start, size_t nelems)
{
	discovered_nsec_ddr_start = start;
	discovered_nsec_ddr_nelems = nelems;
}

// The kernel's own RAM as the identity map above splits it: the code pages,
// and everything from the data on to the end of kernel RAM.
static struct tee_mmap_region tee_ram_rx = { .type = MEM_AREA_TEE_RAM_RX };
static struct tee_mmap_region tee_ram_rw = { .type = MEM_AREA_TEE_RAM_RW };

// Sets up one of two static regions from linker symbols and returns a pointer to it. Repeated
// calls store the same values, so earlier pointers stay correct.
static struct tee_mmap_region *tee_ram_region(enum teecore_memtypes type)
{
	paddr_t rx_end = ROUNDUP((paddr_t)(uintptr_t)__text_end, SMALL_PAGE_SIZE);
	struct tee_mmap_region *r = type == MEM_AREA_TEE_RAM_RX ? &tee_ram_rx : &tee_ram_rw;

	r->region_size = SMALL_PAGE_SIZE;
	if (type == MEM_AREA_TEE_RAM_RX) {
		r->pa = (uintptr_t)__text_start;
		r->size = rx_end - r->pa;
	} else {
		r->pa = (uintptr_t)__data_start;
		r->size = CFG_TZDRAM_START + CFG_TEE_RAM_VA_SIZE - r->pa;
	}
	r->va = r->pa;
	return r;
}

struct tee_mmap_region *core_mmu_find_mapping_exclusive(enum teecore_memtypes type, size_t len)
{
	struct tee_mmap_region *r = NULL;

	switch (type) {
	case MEM_AREA_SHM_VASPACE:
		r = &shm_vaspace;
		break;
	case MEM_AREA_TEE_RAM_RX:
	case MEM_AREA_TEE_RAM_RW:
		r = tee_ram_region(type);
		break;
	default:
		return NULL;
	}
	return len <= r->size ? r : NULL;
}

// Example: 0xc0201000 is page 513 of the window, so its entry is l3_shm[1][1]. The address must
// already be known to lie in the window.
static uint64_t *shm_l3_entry(vaddr_t va)
{
	size_t idx = (va - SHM_VASPACE_VA) / SMALL_PAGE_SIZE;

	return &l3_shm[idx / XLAT_ENTRIES][idx % XLAT_ENTRIES];
}

static bool in_shm_vaspace(vaddr_t va, size_t num_pages)
{
	size_t len = 0;

	// The offset is bounded before it is subtracted from the window size, so nothing wraps. At
	// 0xc1fff000 one page fits and two do not.
	return !MUL_OVERFLOW(num_pages, SMALL_PAGE_SIZE, &len) && va >= SHM_VASPACE_VA &&
	       va - SHM_VASPACE_VA <= SHM_VASPACE_SIZE &&
	       len <= SHM_VASPACE_SIZE - (va - SHM_VASPACE_VA);
}

// All or nothing: either every page is mapped or the entries written by this call are cleared
// again. Nothing is locked here; the shared-memory objects call it with their map lock held.
TEE_Result core_mmu_map_pages(vaddr_t vstart, paddr_t *pages, size_t num_pages,
			      enum teecore_memtypes memtype)
{
	if (memtype != MEM_AREA_NSEC_SHM || !IS_ALIGNED(vstart, SMALL_PAGE_SIZE) ||
	    !in_shm_vaspace(vstart, num_pages))
		return TEE_ERROR_GENERIC;
	for (size_t n = 0; n < num_pages; n++) {
		// A nonzero entry means that the address is in use, and it is refused rather than
		// replaced. The first n entries belong to this call, so only they are undone.
		if (!IS_ALIGNED(pages[n], SMALL_PAGE_SIZE) || *shm_l3_entry(vstart + n * SMALL_PAGE_SIZE)) {
			core_mmu_unmap_pages(vstart, n);
			return TEE_ERROR_GENERIC;
		}
		*shm_l3_entry(vstart + n * SMALL_PAGE_SIZE) =
			pages[n] | DESC_PAGE | DESC_ATTR_IDX(ATTR_NORMAL_IDX) | DESC_SH_INNER |
			DESC_AF | DESC_NS | DESC_PXN | DESC_UXN;
	}
	dsb_ish();
	for (size_t n = 0; n < num_pages; n++)
		tlbi_vaae1is((vstart + n * SMALL_PAGE_SIZE) >> SMALL_PAGE_SHIFT);
	dsb_ish();
	isb();
	return TEE_SUCCESS;
}

void core_mmu_unmap_pages(vaddr_t vstart, size_t num_pages)
{
	assert(in_shm_vaspace(vstart, num_pages));
	for (size_t n = 0; n < num_pages; n++)
		*shm_l3_entry(vstart + n * SMALL_PAGE_SIZE) = 0;
	// The cleared entries must be visible to table walks before the invalidation, or a walk could
	// load an old one again. The second barrier waits until the invalidation is complete.
	dsb_ish();
	for (size_t n = 0; n < num_pages; n++)
		tlbi_vaae1is((vstart + n * SMALL_PAGE_SIZE) >> SMALL_PAGE_SHIFT);
	dsb_ish();
	isb();
}

bool core_pbuf_is(uint32_t attr, paddr_t pa, size_t len)
{
	paddr_t end = 0;

	// end is the last byte, not the one after it, so a range that reaches the very top of the
	// address space does not count as overflow.
	if (!len || ADD_OVERFLOW(pa, len - 1, &end))
		return false;
	switch (attr) {
	case CORE_MEM_NON_SEC:
	case CORE_MEM_NSEC_SHM:
		for (size_t n = 0; n < discovered_nsec_ddr_nelems; n++) {
			const struct core_mmu_phys_mem *m = discovered_nsec_ddr_start + n;

			// The range must fit in one entry; a range that spans two adjacent entries is refused.
			if (pa >= m->addr && end <= m->addr + m->size - 1)
				return true;
		}
		return false;
	case CORE_MEM_SEC:
	case CORE_MEM_TEE_RAM:
		return pa >= CFG_TZDRAM_START && end <= CFG_TZDRAM_START + CFG_TZDRAM_SIZE - 1;
	default:
		return false;
	}
}

bool core_mmu_nsec_ddr_is_defined(void)
{
	return discovered_nsec_ddr_nelems;
}

void core_mmu_init_ta_ram(void)
{
	// The TA RAM pool comes with the address-range pools and the full
	// memory map.
}

// User address spaces come with the full translation tables: until then no
// user mapping is ever active.
bool core_mmu_user_mapping_is_active(void)
{
	return false;
}

void core_mmu_get_user_map(struct core_mmu_user_map *map)
{
	*map = {};
}

void core_mmu_set_user_map(struct core_mmu_user_map *map)
{
	assert(!map || !map->user_map);
}

bool cpu_mmu_enabled(void)
{
	return read_sctlr_el1() & SCTLR_M;
}

// Secure device addresses are accepted only inside a listed boot device. Every other memory type
// is checked against the secure DRAM alone, and a range outside gives NULL.
void *phys_to_virt(paddr_t pa, enum teecore_memtypes m, size_t len)
{
	if (m == MEM_AREA_IO_SEC) {
		for (const auto &dev : boot_devices)
			if (pa >= dev.pa && pa + len <= dev.pa + dev.size)
				return (void *)(uintptr_t)pa;
		return NULL;
	}
	if (pa >= CFG_TZDRAM_START && pa + len <= CFG_TZDRAM_START + CFG_TZDRAM_SIZE)
		return (void *)(uintptr_t)pa;
	return NULL;
}

paddr_t virt_to_phys(void *va)
{
	return (paddr_t)(uintptr_t)va;
}

vaddr_t io_pa_or_va(struct io_pa_va *p, size_t len)
{
	if (!cpu_mmu_enabled())
		return (vaddr_t)p->pa;
	// The address is stored only once the MMU is on. A failed lookup leaves zero, which is
	// returned and looked up again on the next call.
	if (!p->va)
		p->va = (vaddr_t)phys_to_virt(p->pa, MEM_AREA_IO_SEC, len);
	return p->va;
}

vaddr_t io_pa_or_va_secure(struct io_pa_va *p, size_t len)
{
	return io_pa_or_va(p, len);
}
