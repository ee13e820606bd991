// The boot memory map: an identity map of the secure DRAM and of the boot
// devices in real translation tables. The full memory map and translation
// tables (issue #9) replace this file.
#include <arm64.h>
#include <assert.h>
#include <conf.h>
#include <io.h>
#include <kernel/thread.h>
#include <kernel/panic.h>
#include <mm/core_mmu.h>
#include <platform_config.h>
#include <string.h>

#define XLAT_ENTRIES 512
#define DESC_TABLE 0x3ULL
#define DESC_PAGE 0x3ULL
#define DESC_BLOCK 0x1ULL
#define DESC_ATTR_IDX(n) ((uint64_t)(n) << 2)
#define DESC_AP_RO (1ULL << 7)
#define DESC_SH_INNER (3ULL << 8)
#define DESC_AF (1ULL << 10)
#define DESC_PXN (1ULL << 53)
#define DESC_UXN (1ULL << 54)

#define ATTR_DEVICE_IDX 0
#define ATTR_NORMAL_IDX 1
#define MAIR_DEVICE_NGNRE 0x04ULL
#define MAIR_NORMAL_WB 0xffULL

#define L1_SHIFT 30
#define L2_SHIFT 21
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

	if (va >= (vaddr_t)__text_start && va < (vaddr_t)__text_end)
		return attr | DESC_AP_RO;
	if (va >= (vaddr_t)__rodata_start && va < (vaddr_t)__data_start)
		return attr | DESC_AP_RO | DESC_PXN;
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
	l1_table[CFG_TZDRAM_START >> L1_SHIFT] = (uintptr_t)l2_dram | DESC_TABLE;

	for (const auto &dev : boot_devices) {
		paddr_t block = ROUNDDOWN(dev.pa, 1ULL << L2_SHIFT);

		assert((dev.pa >> L1_SHIFT) == (GIC_BASE >> L1_SHIFT));
		l2_dev[(block >> L2_SHIFT) % XLAT_ENTRIES] =
			block | DESC_BLOCK | DESC_ATTR_IDX(ATTR_DEVICE_IDX) | DESC_AF |
			DESC_PXN | DESC_UXN;
	}
	l1_table[GIC_BASE >> L1_SHIFT] = (uintptr_t)l2_dev | DESC_TABLE;

	cfg->tcr_el1 = TCR_T0SZ | TCR_IRGN0_WB | TCR_ORGN0_WB | TCR_SH0_INNER | TCR_EPD1;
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
	if (!p->va)
		p->va = (vaddr_t)phys_to_virt(p->pa, MEM_AREA_IO_SEC, len);
	return p->va;
}

vaddr_t io_pa_or_va_secure(struct io_pa_va *p, size_t len)
{
	return io_pa_or_va(p, len);
}
