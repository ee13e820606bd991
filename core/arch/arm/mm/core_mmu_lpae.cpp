// Long-descriptor translation tables: the descriptor format, the kernel's
// tables written from the memory map, splitting entries, and the user slot.
#include <arm64.h>
#include <assert.h>
#include <conf.h>
#include <kernel/misc.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>
#include <string.h>
#include <trace.h>

// Converts between memory attributes and long-descriptor entries, and builds the kernel's tables
// from a list of regions. core_init_mmu resets the base tables, maps the regions through this
// core's level-1 table, copies that table to the other cores and picks a free level-1 slot for
// user space. Mapping walks down with core_mmu_find_table and adds tables from a fixed pool when a
// smaller granule is needed. The lower-level kernel tables are shared by the cores, while the user
// slot is switched per core by core_mmu_set_user_map, which needs the slot to have been picked.
#define DESC_TYPE_MASK 0x3ULL
#define DESC_INVALID 0x0ULL
#define DESC_BLOCK 0x1ULL
#define DESC_TABLE 0x3ULL
#define DESC_PAGE 0x3ULL
#define DESC_ATTR_INDEX(n) ((uint64_t)(n) << 2)
#define DESC_ATTR_INDEX_MASK (7ULL << 2)
#define DESC_NS BIT64(5)
#define DESC_AP_UNPRIV BIT64(6)
#define DESC_AP_RO BIT64(7)
#define DESC_SH_OUTER (2ULL << 8)
#define DESC_SH_INNER (3ULL << 8)
#define DESC_AF BIT64(10)
#define DESC_NG BIT64(11)
#define DESC_GP BIT64(50)
#define DESC_PXN BIT64(53)
#define DESC_UXN BIT64(54)
#define DESC_OA_MASK 0x0000fffffffff000ULL

#define ATTR_DEVICE_NGNRE_INDEX 0
#define ATTR_IWBWA_OWBWA_NTR_INDEX 1
#define ATTR_DEVICE_NGNRNE_INDEX 2
#define ATTR_TAGGED_NORMAL_MEM_INDEX 3

// Byte n holds the memory type for attribute index n: 0x04, 0xff, 0x00 and 0xff for indexes 0 to
// 3. Changing an index above means moving its byte here.
#define MAIR_VALUE 0xff00ff04ULL
// T0SZ 32, IRGN0/ORGN0 0b11, SH0 inner, TG0 4 KiB, EPD1, TG1 4 KiB, IPS 36 bits.
#define TCR_VALUE 0x180803f20ULL

#define XLAT_TABLE_SIZE (CORE_MMU_ENTRIES_PER_TABLE * sizeof(uint64_t))

typedef uint64_t xlat_tbl_t[CORE_MMU_ENTRIES_PER_TABLE];
typedef uint64_t base_xlat_tbls_t[CFG_TEE_CORE_NB_CORE][NUM_BASE_LEVEL_ENTRIES];

struct mmu_partition {
	base_xlat_tbls_t *base_tables;
	xlat_tbl_t *xlat_tables;
	xlat_tbl_t *l2_ta_tables;
	// Tables below this count are handed out. The count only grows until the partition is
	// initialised again, as single tables are not given back.
	unsigned int xlat_tables_used;
	unsigned int asid;
};

// Set 0 is the kernel's; set 1 is the one user code runs on. A core's
// set-1 table is 64 bytes after its set-0 table.
static base_xlat_tbls_t base_xlation_table[NUM_BASE_TABLES]
	__aligned(NUM_BASE_TABLES * sizeof(base_xlat_tbls_t)) __section(".bss.nozi.mmu.base");
static xlat_tbl_t xlat_tables[MAX_XLAT_TABLES] __aligned(XLAT_TABLE_SIZE)
	__section(".bss.nozi.mmu.xlat");
static xlat_tbl_t l2_ta_tables[CFG_NUM_THREADS] __aligned(XLAT_TABLE_SIZE)
	__section(".bss.nozi.mmu.l2ta");

static struct mmu_partition default_partition = {
	.base_tables = base_xlation_table,
	.xlat_tables = xlat_tables,
	.l2_ta_tables = l2_ta_tables,
	.xlat_tables_used = 0,
	.asid = 0,
};

// Level-1 index of the user slot, or -1 until core_init_mmu_prtn_tee has found a free one.
static int user_va_idx = -1;

static struct mmu_partition *get_prtn(void)
{
	return &default_partition;
}

static uint64_t *base_table(struct mmu_partition *prtn, size_t set, size_t core)
{
	return prtn->base_tables[set][core];
}

static bool cpu_has_bti(void)
{
	return (read_id_aa64pfr1_el1() & 0xf) == 1;
}

// Permissions are first completed, then encoded. A request for user write alone gains user read,
// privileged read and privileged write, so the entry gets DESC_AP_UNPRIV without DESC_AP_RO. An
// attribute without TEE_MATTR_VALID_BLOCK gives 0, an invalid entry.
static uint64_t mattr_to_desc(unsigned int level, uint32_t attr)
{
	uint32_t a = attr;
	uint64_t desc = 0;

	if (a & TEE_MATTR_TABLE)
		return DESC_TABLE;
	if (!(a & TEE_MATTR_VALID_BLOCK))
		return 0;
	if (a & (TEE_MATTR_PX | TEE_MATTR_PW))
		a |= TEE_MATTR_PR;
	if (a & (TEE_MATTR_UX | TEE_MATTR_UW))
		a |= TEE_MATTR_UR;
	if (a & TEE_MATTR_UR)
		a |= TEE_MATTR_PR;
	if (a & TEE_MATTR_UW)
		a |= TEE_MATTR_PW;

	// Pages and tables share the type value 0x3, and only the level tells them apart. That is why
	// the level is passed in both directions of the conversion.
	desc = level == 3 ? DESC_PAGE : DESC_BLOCK;
	if (!(a & (TEE_MATTR_PX | TEE_MATTR_UX)))
		desc |= DESC_UXN | DESC_PXN;
	else if ((a & TEE_MATTR_UX) && !(a & TEE_MATTR_PX))
		desc |= DESC_PXN;
	if (a & TEE_MATTR_UR)
		desc |= DESC_AP_UNPRIV;
	if (!(a & TEE_MATTR_PW))
		desc |= DESC_AP_RO;
	if ((a & TEE_MATTR_GUARDED) && cpu_has_bti())
		desc |= DESC_GP;

	switch ((a >> TEE_MATTR_MEM_TYPE_SHIFT) & TEE_MATTR_MEM_TYPE_MASK) {
	case TEE_MATTR_MEM_TYPE_DEV:
		desc |= DESC_ATTR_INDEX(ATTR_DEVICE_NGNRE_INDEX) | DESC_SH_OUTER;
		break;
	case TEE_MATTR_MEM_TYPE_CACHED:
		desc |= DESC_ATTR_INDEX(ATTR_IWBWA_OWBWA_NTR_INDEX) | DESC_SH_INNER;
		break;
	case TEE_MATTR_MEM_TYPE_STRONGLY_O:
		desc |= DESC_ATTR_INDEX(ATTR_DEVICE_NGNRNE_INDEX) | DESC_SH_OUTER;
		break;
	case TEE_MATTR_MEM_TYPE_TAGGED:
		desc |= DESC_ATTR_INDEX(ATTR_TAGGED_NORMAL_MEM_INDEX) | DESC_SH_INNER;
		break;
	default:
		panic("mattr_to_desc");
	}
	// With the access flag clear, the first access faults. A valid entry that grants no read
	// access is therefore kept in the table but cannot be used.
	if (a & (TEE_MATTR_PR | TEE_MATTR_UR))
		desc |= DESC_AF;
	// A non-global entry is matched by ASID in the TLB, while a global one applies whatever the
	// current ASID is.
	if (!(a & TEE_MATTR_GLOBAL))
		desc |= DESC_NG;
	if (!(a & TEE_MATTR_SECURE))
		desc |= DESC_NS;
	return desc;
}

// Reverses mattr_to_desc, with the implied permissions spelled out: an entry made from user write
// alone reads back with user and privileged read and write. Invalid entries give 0, which callers
// use as the sign of a free entry.
static uint32_t desc_to_mattr(unsigned int level, uint64_t desc)
{
	uint32_t a = 0;
	uint64_t type = desc & DESC_TYPE_MASK;

	if (level < 3 && type == DESC_TABLE)
		return TEE_MATTR_TABLE;
	if (!(level == 3 ? type == DESC_PAGE : type == DESC_BLOCK))
		return 0;

	a = TEE_MATTR_VALID_BLOCK;
	if (desc & DESC_AF) {
		a |= TEE_MATTR_PRX;
		if (desc & DESC_AP_UNPRIV)
			a |= TEE_MATTR_URX;
		if (!(desc & DESC_AP_RO)) {
			a |= TEE_MATTR_PW;
			if (desc & DESC_AP_UNPRIV)
				a |= TEE_MATTR_UW;
		}
	}
	// mattr_to_desc sets DESC_UXN only together with DESC_PXN, so dropping both execute rights
	// here matches what was encoded.
	if (desc & DESC_UXN)
		a &= ~(TEE_MATTR_PX | TEE_MATTR_UX);
	if (desc & DESC_PXN)
		a &= ~TEE_MATTR_PX;

	switch ((desc & DESC_ATTR_INDEX_MASK) >> 2) {
	case ATTR_DEVICE_NGNRE_INDEX:
		a |= TEE_MATTR_MEM_TYPE_DEV << TEE_MATTR_MEM_TYPE_SHIFT;
		break;
	case ATTR_IWBWA_OWBWA_NTR_INDEX:
		a |= TEE_MATTR_MEM_TYPE_CACHED << TEE_MATTR_MEM_TYPE_SHIFT;
		break;
	case ATTR_DEVICE_NGNRNE_INDEX:
		a |= TEE_MATTR_MEM_TYPE_STRONGLY_O << TEE_MATTR_MEM_TYPE_SHIFT;
		break;
	case ATTR_TAGGED_NORMAL_MEM_INDEX:
		a |= TEE_MATTR_MEM_TYPE_TAGGED << TEE_MATTR_MEM_TYPE_SHIFT;
		break;
	default:
		break;
	}
	if (!(desc & DESC_NG))
		a |= TEE_MATTR_GLOBAL;
	if (!(desc & DESC_NS))
		a |= TEE_MATTR_SECURE;
	if (desc & DESC_GP)
		a |= TEE_MATTR_GUARDED;
	return a;
}

// Attributes that encode to nothing store 0 and ignore pa. The TLB is not touched, so a caller
// that changes a live entry has to invalidate it.
void core_mmu_set_entry_primitive(void *table, size_t level, size_t idx, paddr_t pa,
				  uint32_t attr)
{
	uint64_t *tbl = (uint64_t *)table;
	uint64_t desc = mattr_to_desc(level, attr);

	tbl[idx] = desc ? desc | (pa & DESC_OA_MASK) : 0;
}

void core_mmu_get_entry_primitive(const void *table, size_t level, size_t idx, paddr_t *pa,
				  uint32_t *attr)
{
	const uint64_t *tbl = (const uint64_t *)table;

	// For a table entry these bits are the address of the next table, not of mapped memory.
	if (pa)
		*pa = tbl[idx] & DESC_OA_MASK;
	if (attr)
		*attr = desc_to_mattr(level, tbl[idx]);
}

void core_mmu_set_info_table(struct core_mmu_table_info *tbl_info, unsigned int level,
			     vaddr_t va_base, void *table)
{
	tbl_info->level = level;
	tbl_info->next_level = level + 1;
	tbl_info->table = table;
	tbl_info->va_base = va_base;
	tbl_info->shift = CORE_MMU_SHIFT_OF_LEVEL(level);
	assert(level <= 3);
	tbl_info->num_entries = level == CORE_MMU_BASE_TABLE_LEVEL ? NUM_BASE_LEVEL_ENTRIES
								   : CORE_MMU_ENTRIES_PER_TABLE;
}

void core_mmu_set_entry(struct core_mmu_table_info *tbl_info, unsigned int idx, paddr_t pa,
			uint32_t attr)
{
	assert(idx < tbl_info->num_entries);
	core_mmu_set_entry_primitive(tbl_info->table, tbl_info->level, idx, pa, attr);
}

void core_mmu_get_entry(struct core_mmu_table_info *tbl_info, unsigned int idx, paddr_t *pa,
			uint32_t *attr)
{
	assert(idx < tbl_info->num_entries);
	core_mmu_get_entry_primitive(tbl_info->table, tbl_info->level, idx, pa, attr);
}

// Walks this core's set-0 tables and returns the table that holds the entry for va, stopping at
// max_level, at level 3 or at an entry that is not a table. For 0xc0201000 the indexes are 3, 1
// and 1. An address beyond the level-1 table gives false.
bool core_mmu_find_table(struct mmu_partition *prtn, vaddr_t va, unsigned max_level,
			 struct core_mmu_table_info *tbl_info)
{
	// The walk starts from a per-core table, so the thread must not move to another core before it
	// ends. The old mask also shows whether the caller itself had foreign interrupts masked.
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);
	uint64_t *tbl = NULL;
	unsigned int level = CORE_MMU_BASE_TABLE_LEVEL;
	unsigned int num_entries = NUM_BASE_LEVEL_ENTRIES;
	vaddr_t va_base = 0;
	bool ret = false;

	if (!prtn)
		prtn = get_prtn();
	tbl = base_table(prtn, 0, get_core_pos());
	while (true) {
		unsigned int shift = CORE_MMU_SHIFT_OF_LEVEL(level);
		unsigned int n = (va - va_base) >> shift;

		if (n >= num_entries)
			break;
		if (level == max_level || level == 3 || (tbl[n] & DESC_TYPE_MASK) != DESC_TABLE) {
			// The level-1 table is this core's: only a caller that
			// cannot migrate may have it.
			if (level == CORE_MMU_BASE_TABLE_LEVEL &&
			    !(exceptions & THREAD_EXCP_FOREIGN_INTR))
				break;
			core_mmu_set_info_table(tbl_info, level, va_base, tbl);
			ret = true;
			break;
		}
		tbl = (uint64_t *)phys_to_virt(tbl[n] & DESC_OA_MASK, MEM_AREA_TEE_RAM_RW,
					       XLAT_TABLE_SIZE);
		if (!tbl)
			break;
		va_base += (vaddr_t)n << shift;
		level++;
		num_entries = CORE_MMU_ENTRIES_PER_TABLE;
	}
	thread_unmask_exceptions(exceptions);
	return ret;
}

static uint64_t *core_mmu_xlat_table_alloc(struct mmu_partition *prtn)
{
	if (prtn->xlat_tables_used >= MAX_XLAT_TABLES) {
		EMSG("%u xlat tables exhausted", (unsigned int)MAX_XLAT_TABLES);
		return NULL;
	}
	return prtn->xlat_tables[prtn->xlat_tables_used++];
}

// Makes sure that entry idx points to a next-level table without changing what is mapped. A 2 MiB
// block at 0x40000000 becomes 512 pages with the same attributes, page 3 at 0x40003000. An entry
// that is already a table succeeds at once; level 3 or an empty pool gives false.
bool core_mmu_entry_to_finer_grained(struct core_mmu_table_info *tbl_info, unsigned int idx,
				     bool secure)
{
	uint64_t *entry = NULL;
	uint64_t *new_table = NULL;
	paddr_t pa = 0;
	uint32_t attr = 0;
	unsigned int next = tbl_info->level + 1;

	if (tbl_info->level >= 3 || idx >= tbl_info->num_entries)
		return false;
	entry = (uint64_t *)tbl_info->table + idx;
	if ((*entry & DESC_TYPE_MASK) == DESC_TABLE)
		return true;
	new_table = core_mmu_xlat_table_alloc(get_prtn());
	if (!new_table)
		return false;
	if ((*entry & DESC_TYPE_MASK) == DESC_BLOCK) {
		size_t piece = (size_t)1 << CORE_MMU_SHIFT_OF_LEVEL(next);

		core_mmu_get_entry_primitive(tbl_info->table, tbl_info->level, idx, &pa, &attr);
		for (size_t n = 0; n < CORE_MMU_ENTRIES_PER_TABLE; n++)
			core_mmu_set_entry_primitive(new_table, next, n, pa + n * piece, attr);
	} else {
		// Pool tables are reused after a new initialisation without being cleared, so old entries
		// have to be wiped before the table is linked.
		memset(new_table, 0, XLAT_TABLE_SIZE);
	}
	// The contents of the new table must be visible before the entry that leads a table walk to
	// it.
	dsb_ish();
	*entry = virt_to_phys(new_table) | DESC_TABLE;
	dsb_ish();
	return true;
}

unsigned int core_mmu_xlat_tables_used(void)
{
	return get_prtn()->xlat_tables_used;
}

// Foreign interrupts must be masked by the caller, because the search starts at level 1 and
// core_mmu_find_table refuses that table otherwise, which ends in a panic. The size must be a
// multiple of 4 KiB, or the rest fits no level and panics too.
void core_mmu_map_region(struct mmu_partition *prtn, struct tee_mmap_region *mm)
{
	struct core_mmu_table_info tbl = {};
	vaddr_t va = mm->va;
	paddr_t pa = mm->pa;
	size_t left = mm->size;
	// A region's granule bounds its blocks: kernel RAM keeps its pages.
	size_t max_block = mm->region_size ? mm->region_size : SMALL_PAGE_SIZE;

	assert(!((va | pa) & SMALL_PAGE_MASK));
	if (!prtn)
		prtn = get_prtn();
	while (left) {
		unsigned int level = CORE_MMU_BASE_TABLE_LEVEL;
		unsigned int idx = 0;
		size_t block = 0;
		uint32_t old_attr = 0;

		while (true) {
			if (!core_mmu_find_table(prtn, va, level, &tbl))
				panic("can't find table for mapping");
			idx = core_mmu_va2idx(&tbl, va);
			block = (size_t)1 << tbl.shift;
			// The largest block that fits wins. With a 2 MiB granule, 0x201000 bytes at 0x40200000
			// take one 2 MiB block and then one 4 KiB page at 0x40400000.
			if (block <= max_block && !((va | pa) & (block - 1)) && left >= block)
				break;
			if (!core_mmu_entry_to_finer_grained(&tbl, idx, mm->attr & TEE_MATTR_SECURE))
				panic("Can't divide MMU entry");
			level = tbl.next_level;
		}
		core_mmu_get_entry(&tbl, idx, NULL, &old_attr);
		// Catches overlapping regions. If a larger block already covers the address, the loop
		// above splits it and its pieces are then found here as mapped.
		if (old_attr)
			panic("Page is already mapped");
		core_mmu_set_entry(&tbl, idx, pa, mm->attr);
		va += block;
		pa += block;
		left -= block;
	}
}

// Rebuilds the whole partition and must run before any use of the user slot. All regions are
// checked before the old tables are wiped, so a misaligned one panics while they are still intact.
void core_init_mmu_prtn_tee(struct mmu_partition *prtn, struct tee_mmap_region *mm)
{
	size_t pos = get_core_pos();
	vaddr_t max_va = 0;

	for (struct tee_mmap_region *r = mm; r->type != MEM_AREA_END; r++)
		if ((r->pa | r->size) & SMALL_PAGE_MASK)
			panic("unaligned region");
	memset(prtn->base_tables, 0, sizeof(base_xlation_table));
	prtn->xlat_tables_used = 0;
	for (struct tee_mmap_region *r = mm; r->type != MEM_AREA_END; r++) {
		if (core_mmu_is_dynamic_vaspace(r))
			continue;
		core_mmu_map_region(prtn, r);
		max_va = MAX(max_va, r->va + r->size - 1);
	}
	// core_mmu_map_region wrote only this core's level-1 table. A copy is enough for the others,
	// since the entries point to the same lower-level tables.
	for (size_t n = 0; n < CFG_TEE_CORE_NB_CORE; n++)
		if (n != pos)
			memcpy(base_table(prtn, 0, n), base_table(prtn, 0, pos),
			       sizeof(base_xlat_tbls_t) / CFG_TEE_CORE_NB_CORE);
	// The search starts at 1, so slot 0 is never given to user space even when it is free.
	for (int n = 1; n < NUM_BASE_LEVEL_ENTRIES; n++) {
		if (!base_table(prtn, 0, pos)[n]) {
			user_va_idx = n;
			break;
		}
	}
	assert(user_va_idx != -1);
	assert(max_va < BIT64(CFG_LPAE_ADDR_SPACE_BITS));
}

void core_init_mmu(struct tee_mmap_region *mm)
{
	core_init_mmu_prtn_tee(get_prtn(), mm);
}

void core_init_mmu_regs(struct core_mmu_config *cfg)
{
	cfg->ttbr0_el1_base = virt_to_phys(base_table(get_prtn(), 0, 0));
	// The size of one core's level-1 table, which is the distance from one core's table to the
	// next.
	cfg->ttbr0_core_offset = sizeof(base_xlat_tbls_t) / CFG_TEE_CORE_NB_CORE;
	cfg->mair_el1 = MAIR_VALUE;
	cfg->tcr_el1 = TCR_VALUE;
}

// The user slot.

bool core_mmu_user_va_range_is_defined(void)
{
	return user_va_idx != -1;
}

void core_mmu_get_user_va_range(vaddr_t *base, size_t *size)
{
	assert(user_va_idx != -1);
	if (base)
		*base = (vaddr_t)user_va_idx << CORE_MMU_BASE_TABLE_SHIFT;
	if (size)
		*size = (size_t)1 << CORE_MMU_BASE_TABLE_SHIFT;
}

// Describes the current thread's own level-2 table, placed at the base of the user slot. The table
// is not cleared here. The caller must run on a thread, as its id is used as an index.
void core_mmu_get_user_pgdir(struct core_mmu_table_info *pgd_info)
{
	vaddr_t base = 0;
	short int thread_id = thread_get_id();

	core_mmu_get_user_va_range(&base, NULL);
	core_mmu_set_info_table(pgd_info, CORE_MMU_PGDIR_LEVEL, base,
				get_prtn()->l2_ta_tables[thread_id]);
}

bool core_mmu_user_mapping_is_active(void)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);
	bool ret = false;

	assert(user_va_idx != -1);
	ret = base_table(get_prtn(), 0, get_core_pos())[user_va_idx];
	thread_unmask_exceptions(exceptions);
	return ret;
}

// The result can be passed back to core_mmu_set_user_map to restore the mapping. The ASID is read
// only when a mapping exists and is 0 otherwise.
void core_mmu_get_user_map(struct core_mmu_user_map *map)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);

	assert(user_va_idx != -1);
	map->user_map = base_table(get_prtn(), 0, get_core_pos())[user_va_idx];
	map->asid = map->user_map ? (read_ttbr0_el1() >> TTBR_ASID_SHIFT) & TTBR_ASID_MASK : 0;
	thread_unmask_exceptions(exceptions);
}

// Installs a user mapping on this core, or removes it when map is null or its user_map is 0.
// Exceptions stay masked so that the table and TTBR0 changed belong to the same core.
void core_mmu_set_user_map(struct core_mmu_user_map *map)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);
	size_t pos = get_core_pos();
	uint64_t ttbr = read_ttbr0_el1() & ~(TTBR_ASID_MASK << TTBR_ASID_SHIFT);
	uint64_t entry = map ? map->user_map : 0;

	assert(user_va_idx != -1);
	// ASID 0 is in force while the slot changes, so that no translation from the old table is
	// tagged with the new ASID. The barrier after the slot update lets walks see the new entry
	// before its ASID is loaded.
	write_ttbr0_el1(ttbr);
	isb();
	for (size_t set = 0; set < NUM_BASE_TABLES; set++)
		base_table(get_prtn(), set, pos)[user_va_idx] = entry;
	if (entry) {
		dsb_ish();
		write_ttbr0_el1(ttbr | ((uint64_t)(map->asid & TTBR_ASID_MASK) << TTBR_ASID_SHIFT));
		isb();
	}
	tlbi_vmalle1();
	dsb_ish();
	isb();
	icache_inv_all();
	isb();
	thread_unmask_exceptions(exceptions);
}
