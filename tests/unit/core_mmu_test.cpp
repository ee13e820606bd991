// The memory map's construction, the descriptor format, splitting entries,
// ASIDs, TLB maintenance and abort classes, on host tables.
#include <arm64.h>
#include <assert.h>
#include <kernel/misc.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>

#include "../../core/mm/core_mmu_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint64_t sysregs[ARCH_NUM_SYSREGS];
// Starts with everything masked, because looking up the level 1 table is refused while foreign
// interrupts are open.
uint32_t exceptions = THREAD_EXCP_ALL;
// Operations with their raw arguments, in the order issued.
std::vector<std::pair<enum arch_tlbi, uint64_t>> tlbis;
std::vector<enum arch_cache_op> dcache_ops;

} // namespace

// Stand-ins for the core: a register file whose AT translates flat.
extern "C" {
// The link symbols the boot path reads (the C runtime has its own __data_start).
uint8_t __text_start[1], __rodata_start[1];

uint64_t arch_read_sysreg(enum arch_sysreg r) { return sysregs[r]; }
void arch_write_sysreg(enum arch_sysreg r, uint64_t v) { sysregs[r] = v; }
void arch_barrier(enum arch_barrier) {}
void arch_tlbi(enum arch_tlbi op, uint64_t arg) { tlbis.push_back({ op, arg }); }
// Every translation succeeds with the physical address equal to the virtual one. Clearing the low
// 12 bits also clears PAR's fault bit, so 0x82001234 gives 0x82001000. Tests rely on this when
// they use a table's physical address as a pointer.
void arch_at(enum arch_at, uint64_t va) { sysregs[ARCH_PAR_EL1] = va & ~0xfffULL; }
void arch_cache_all(enum arch_cache_op op) { dcache_ops.push_back(op); }
// Range operations go in the same log as whole-cache ones, without their address or size.
void arch_dcache_range(enum arch_cache_op op, uintptr_t, size_t) { dcache_ops.push_back(op); }
// Adds to the mask and returns the earlier state, which the caller hands back to
// thread_unmask_exceptions().
uint32_t thread_mask_exceptions(uint32_t e)
{
	uint32_t old = exceptions;

	exceptions |= e;
	return old;
}
void thread_unmask_exceptions(uint32_t state) { exceptions = state; }
short int thread_get_id(void) { return 0; }
size_t get_core_pos(void) { return 0; }
// The tests run on one thread, so the locks do nothing. The returned state is ignored by the
// matching unlock.
uint32_t cpu_spin_lock_xsave_dldetect(const char *, int, unsigned int *) { return 0; }
void cpu_spin_unlock_xrestore(unsigned int *, uint32_t) {}
void cpu_spin_lock_dldetect(const char *, int, unsigned int *) {}
void cpu_spin_unlock(unsigned int *) {}
void *core_mmu_user_pa2va(paddr_t, size_t) { return nullptr; }
void core_mmu_check_user_pa(void *, paddr_t) {}
}

namespace {

// One slot more than the usable regions, for the MEM_AREA_END entry that closes the map.
constexpr size_t map_len = CFG_MMAP_REGIONS + 1;
// Where the board's link puts the kernel.
constexpr core_mmu_kernel_layout layout = { 0x82000000, 0x8207d000, 0x820aa000 };
constexpr uint32_t tagged_rw = 0x3831;

// The expected region after layout. The virtual address is not listed because layout chooses it;
// the test checks the rules it must follow instead.
struct region_case {
	enum teecore_memtypes type;
	paddr_t pa;
	size_t size;
	size_t granule;
	uint32_t attr;
};

// Looks up by type and physical address together, since several regions share a type and layout
// may reorder the map. Returns null if nothing matches; the result points into the caller's
// vector.
const region_case *find_case(const std::vector<region_case> &cases, enum teecore_memtypes t,
			     paddr_t pa)
{
	for (const auto &c : cases)
		if (c.type == t && c.pa == pa)
			return &c;
	return nullptr;
}

TEST(CoreMmuMap, KernelRamIsIdentityAndEverythingElseBelowIt)
{
	// BUS ends at 0x44000000 and BUS2 runs from 0x43000000 to 0x44200000, so they become one
	// region of 0x2200000 bytes from 0x42000000. GIC has the same type but does not touch them and
	// stays separate.
	const core_mmu_phys_mem plat[] = {
		{ "SRAM1", MEM_AREA_RAM_SEC, 0x0e040000, 0x1000 },
		{ "DBG", MEM_AREA_IO_NSEC, 0x4a000000, 0x200000 },
		{ "BUS", MEM_AREA_IO_SEC, 0x42000000, 0x2000000 },
		{ "GIC", MEM_AREA_IO_SEC, 0x4ac00000, 0x200000 },
		// Overlaps the bus of its own type: merged.
		{ "BUS2", MEM_AREA_IO_SEC, 0x43000000, 0x1200000 },
		// Only the address is 2 MiB aligned: 4 KiB granule.
		{ "ODD", MEM_AREA_IO_SEC, 0x50000000, 0x201000 },
	};
	// The three kernel pieces meet without gaps: 0x82000000 + 0x7d000 is 0x8207d000, adding
	// 0x2d000 gives 0x820aa000, and adding 0x356000 gives 0x82400000, where TA RAM begins. The
	// last two entries only reserve address space, so their physical address is 0.
	const std::vector<region_case> want = {
		{ MEM_AREA_TEE_RAM_RX, 0x82000000, 0x7d000, SMALL_PAGE_SIZE, 0x3851 },
		{ MEM_AREA_TEE_RAM_RO, 0x8207d000, 0x2d000, SMALL_PAGE_SIZE, 0x3811 },
		{ MEM_AREA_TEE_RAM_RW, 0x820aa000, 0x356000, SMALL_PAGE_SIZE, tagged_rw },
		{ MEM_AREA_TA_RAM, 0x82400000, 0x1c00000, CORE_MMU_PGDIR_SIZE, tagged_rw },
		{ MEM_AREA_RAM_SEC, 0x0e040000, 0x1000, SMALL_PAGE_SIZE, 0x1831 },
		{ MEM_AREA_IO_NSEC, 0x4a000000, 0x200000, CORE_MMU_PGDIR_SIZE, 0x31 },
		{ MEM_AREA_IO_SEC, 0x42000000, 0x2200000, CORE_MMU_PGDIR_SIZE, 0x831 },
		{ MEM_AREA_IO_SEC, 0x4ac00000, 0x200000, CORE_MMU_PGDIR_SIZE, 0x831 },
		{ MEM_AREA_IO_SEC, 0x50000000, 0x201000, SMALL_PAGE_SIZE, 0x831 },
		{ MEM_AREA_RES_VASPACE, 0, CFG_RESERVED_VASPACE_SIZE, CORE_MMU_PGDIR_SIZE, 0 },
		{ MEM_AREA_SHM_VASPACE, 0, CFG_SHMEM_VASPACE_SIZE, CORE_MMU_PGDIR_SIZE, 0 },
	};
	tee_mmap_region mm[map_len] = {};
	size_t last = core_mmu_map_collect(mm, map_len, &layout, plat, plat + ARRAY_SIZE(plat));

	// The equal count together with a match for each entry catches both missing and extra regions.
	ASSERT_EQ(last, want.size());
	core_mmu_map_layout(mm, last);
	for (size_t n = 0; n < last; n++) {
		const region_case *c = find_case(want, mm[n].type, mm[n].pa);

		ASSERT_TRUE(c) << "type " << mm[n].type << " pa " << std::hex << mm[n].pa;
		EXPECT_EQ(mm[n].size, c->size) << n;
		EXPECT_EQ(mm[n].region_size, c->granule) << n;
		EXPECT_EQ(mm[n].attr, c->attr) << n;
		EXPECT_EQ(mm[n].va % mm[n].region_size, 0u) << n;
		// Relies on the kernel RAM types being consecutive in the enum.
		if (mm[n].type >= MEM_AREA_TEE_RAM && mm[n].type <= MEM_AREA_TEE_RAM_RW) {
			EXPECT_EQ(mm[n].va, mm[n].pa) << n;
		} else {
			EXPECT_LE(mm[n].va + mm[n].size, (vaddr_t)CFG_TZDRAM_START) << n;
		}
		// Large regions must keep the same offset within a CORE_MMU_PGDIR_SIZE block in both
		// addresses, or block entries could not map them. The subtraction may wrap, which does no
		// harm with a power-of-two modulus.
		if (mm[n].size > CFG_TEE_RAM_VA_SIZE)
			EXPECT_EQ((mm[n].va - mm[n].pa) % CORE_MMU_PGDIR_SIZE, 0u) << n;
		// After layout the map is in ascending address order, so comparing neighbours is enough to
		// find any overlap.
		if (n) {
			EXPECT_LE(mm[n - 1].va + mm[n - 1].size, mm[n].va) << "overlap at " << n;
		}
	}
	EXPECT_EQ(mm[last].type, MEM_AREA_END);
}

TEST(CoreMmuMap, FullTableAndBadAlignmentPanic)
{
	std::vector<core_mmu_phys_mem> many;

	// Kernel RAM (3), TA RAM and the two windows take six of the 30.
	for (int n = 0; n < 25; n++)
		many.push_back({ "dev", MEM_AREA_IO_SEC, (paddr_t)0x40000000 + n * 0x400000,
				 0x200000 });
	tee_mmap_region mm[map_len] = {};
	// The devices lie 0x400000 apart and are 0x200000 long, so none merge. With 25 of them the map
	// needs 31 entries. The death test runs in a child process and leaves this process's state
	// alone.
	EXPECT_DEATH(core_mmu_map_collect(mm, map_len, &layout, many.data(), many.data() + many.size()),
		     "Out of entries \\(31\\) in memory_map");
	// With 24 devices left, 24 + 6 fills the map exactly.
	many.pop_back();
	EXPECT_EQ(core_mmu_map_collect(mm, map_len, &layout, many.data(), many.data() + many.size()), 30u);

	// The address is off by 0x800, so not even the 4 KiB granule fits. Collecting accepts the
	// region; only the layout step panics.
	const core_mmu_phys_mem odd[] = { { "odd", MEM_AREA_IO_SEC, 0x40000800, 0x1000 } };
	size_t last = core_mmu_map_collect(mm, map_len, &layout, odd, odd + 1);
	EXPECT_DEATH(core_mmu_map_layout(mm, last), "Impossible memory alignment");
}

struct carve_case {
	const char *what;
	// Pairs of address and size, here and in after.
	std::vector<std::pair<paddr_t, size_t>> before;
	paddr_t pa;
	size_t size;
	std::vector<std::pair<paddr_t, size_t>> after;
};

TEST(CoreMmuMap, CarveOutOfNonSecureMemory)
{
	// In the split case memory runs to 0xc0000000 and the hole from 0x82000000 to 0x84000000,
	// leaving 0x2000000 bytes below and 0x3c000000 above. In the untouched case memory ends
	// exactly where the hole starts; ends are exclusive, so that is no overlap.
	const carve_case cases[] = {
		{ "split in two", { { 0x80000000, 0x40000000 } }, 0x82000000, 0x2000000,
		  { { 0x80000000, 0x2000000 }, { 0x84000000, 0x3c000000 } } },
		{ "shrinks at the start", { { 0x82000000, 0x4000000 } }, 0x82000000, 0x2000000,
		  { { 0x84000000, 0x2000000 } } },
		{ "shrinks at the end", { { 0x80000000, 0x4000000 } }, 0x82000000, 0x2000000,
		  { { 0x80000000, 0x2000000 } } },
		{ "removed", { { 0x70000000, 0x1000 }, { 0x82000000, 0x2000000 } }, 0x82000000,
		  0x2000000, { { 0x70000000, 0x1000 } } },
		{ "untouched", { { 0x80000000, 0x2000000 } }, 0x82000000, 0x2000000,
		  { { 0x80000000, 0x2000000 } } },
	};

	for (const auto &c : cases) {
		size_t n = c.before.size();
		// The array comes from malloc and is passed by address along with its count, because a
		// split needs one more entry than it had. Afterwards only the updated m and n may be used.
		auto *m = (core_mmu_phys_mem *)malloc(n * sizeof(core_mmu_phys_mem));

		for (size_t i = 0; i < n; i++)
			m[i] = { "ddr", MEM_AREA_DDR_OVERALL, c.before[i].first, c.before[i].second };
		core_mmu_carve_out_phys_mem(&m, &n, c.pa, c.size, MEM_AREA_SEC_RAM_OVERALL);
		ASSERT_EQ(n, c.after.size()) << c.what;
		for (size_t i = 0; i < n; i++) {
			EXPECT_EQ(m[i].addr, c.after[i].first) << c.what;
			EXPECT_EQ(m[i].size, c.after[i].second) << c.what;
		}
		free(m);
	}

	auto *m = (core_mmu_phys_mem *)malloc(sizeof(core_mmu_phys_mem));
	size_t n = 1;
	*m = { "ddr", MEM_AREA_DDR_OVERALL, 0x81000000, 0x2000000 };
	// Memory from 0x81000000 to 0x83000000 covers only the first half of the hole, and a hole that
	// is partly outside the memory it cuts is fatal. The 28 in the text is the numeric value of
	// MEM_AREA_SEC_RAM_OVERALL, so renumbering that enum changes this string.
	EXPECT_DEATH(core_mmu_carve_out_phys_mem(&m, &n, 0x82000000, 0x2000000,
						 MEM_AREA_SEC_RAM_OVERALL),
		     "Non-sec mem \\(0x81000000:0x2000000\\) overlaps map \\(type 28 "
		     "0x82000000:0x2000000\\)");
	// The call ran in the child process, so m here is still the original block.
	free(m);
}

TEST(CoreMmuMap, BufferClassesOfLengthZeroAndOfTheCarveOut)
{
	// An empty buffer belongs to each class in this range, whatever its address.
	for (uint32_t attr = CORE_MEM_CACHED; attr <= CORE_MEM_REG_SHM; attr++)
		EXPECT_TRUE(core_pbuf_is(attr, 0x12345, 0)) << attr;
	EXPECT_TRUE(core_pbuf_is(CORE_MEM_SEC, 0x82000000, 0x2000000));
	// The area ends at 0x84000000. A buffer may reach that end, but one byte more fails.
	EXPECT_FALSE(core_pbuf_is(CORE_MEM_SEC, 0x82000000, 0x2000001));
	EXPECT_TRUE(core_pbuf_is(CORE_MEM_TEE_RAM, 0x823ff000, 0x1000));
	EXPECT_FALSE(core_pbuf_is(CORE_MEM_TEE_RAM, 0x823ff000, 0x1001));
	EXPECT_TRUE(core_pbuf_is(CORE_MEM_TA_RAM, 0x82400000, 0x1c00000));
	// Starts one page below TA RAM and runs into it; a partial overlap is not enough.
	EXPECT_FALSE(core_pbuf_is(CORE_MEM_TA_RAM, 0x823ff000, 0x2000));
	EXPECT_FALSE(core_pbuf_is(CORE_MEM_NSEC_SHM, 0x80000000, 0x1000));
	// The end wraps round to 0xef. The sum must not be taken for a small address that fits.
	EXPECT_FALSE(core_pbuf_is(CORE_MEM_SEC, UINT64_MAX - 0x10, 0x100));
}

// Descriptors: what each attribute set becomes, and back.
struct desc_case {
	uint32_t attr;
	unsigned level;
	uint64_t desc;		// without the address
	// What reading the descriptor back gives. It differs from attr where a user right brings
	// others with it, and is 0 for an invalid entry.
	uint32_t decoded;
};

TEST(CoreMmuDesc, EncodingAndDecoding)
{
	const uint32_t cached = TEE_MATTR_MEM_TYPE_CACHED << TEE_MATTR_MEM_TYPE_SHIFT;
	const uint32_t tagged = TEE_MATTR_MEM_TYPE_TAGGED << TEE_MATTR_MEM_TYPE_SHIFT;
	const uint32_t so = TEE_MATTR_MEM_TYPE_STRONGLY_O << TEE_MATTR_MEM_TYPE_SHIFT;
	// Bits 53 and 54, which forbid execution at the privileged and user levels.
	const uint64_t xn = 3ULL << 53;
	// In the descriptors 0x400 is the access flag and 0x800 marks an entry as not global, so the
	// global case has only 0x400. The low two bits give the kind: 3 is a page at level 3 and a
	// table at level 1, while 1 is a block at level 2. In 0x30c the 0x300 is inner shareable and
	// 0xc is attribute index 3.
	const desc_case cases[] = {
		// Kernel text: executable, read-only, inner shareable, AF, nG.
		{ 0x3851, 3, 0xc00 | 0x30c | 0x80 | 0x3, 0x3851 },
		// Kernel data: never executable.
		{ tagged_rw, 3, xn | 0xc00 | 0x30c | 0x3, tagged_rw },
		// A secure device block: outer shareable, index 0.
		{ 0x831, 2, xn | 0xc00 | 0x200 | 0x1, 0x831 },
		// Non-secure shared memory: NS.
		{ 0x1031, 3, xn | 0xc00 | 0x304 | 0x20 | 0x3, 0x1031 },
		// User code: PXN only, AP[1] and AP[2]; UX implies UR and PR.
		{ TEE_MATTR_VALID_BLOCK | TEE_MATTR_UX | TEE_MATTR_SECURE | cached, 3,
		  (1ULL << 53) | 0xc00 | 0x304 | 0xc0 | 0x3,
		  TEE_MATTR_VALID_BLOCK | TEE_MATTR_PR | TEE_MATTR_URX | TEE_MATTR_SECURE | cached },
		// User data with UW: PW follows, global.
		{ TEE_MATTR_VALID_BLOCK | TEE_MATTR_UW | TEE_MATTR_GLOBAL | TEE_MATTR_SECURE | so, 3,
		  xn | 0x400 | 0x208 | 0x40 | 0x3,
		  TEE_MATTR_VALID_BLOCK | TEE_MATTR_PRW | TEE_MATTR_URW | TEE_MATTR_GLOBAL |
			  TEE_MATTR_SECURE | so },
		// Not valid: no descriptor at all.
		{ TEE_MATTR_PRW, 3, 0, 0 },
		{ TEE_MATTR_TABLE, 1, 0x3, TEE_MATTR_TABLE },
	};
	uint64_t tbl[4] = {};

	for (const auto &c : cases) {
		paddr_t pa = 0;
		uint32_t attr = 0;
		// An invalid entry must be zero throughout, so the address may not show up in it either.
		paddr_t want_pa = c.desc ? 0x4a000000 : 0;

		core_mmu_set_entry_primitive(tbl, c.level, 1, 0x4a000000, c.attr);
		EXPECT_EQ(tbl[1], c.desc | want_pa) << std::hex << c.attr;
		core_mmu_get_entry_primitive(tbl, c.level, 1, &pa, &attr);
		EXPECT_EQ(attr, c.decoded) << std::hex << c.attr;
		EXPECT_EQ(pa, want_pa);
	}
	// A table descriptor is no page at level 3, a block form none there.
	uint32_t attr = 1;
	// Low bits 01 mean a block at levels 1 and 2 but are invalid at level 3, so decoding must
	// report no attributes. The address output may be null.
	tbl[0] = 0x1000 | 0x1;
	core_mmu_get_entry_primitive(tbl, 3, 0, nullptr, &attr);
	EXPECT_EQ(attr, 0u);
	// Memory type 5 has no descriptor encoding, so it stops the kernel instead of producing a
	// wrong mapping.
	EXPECT_DEATH(core_mmu_set_entry_primitive(tbl, 3, 0, 0, TEE_MATTR_VALID_BLOCK | (5 << 12)),
		     "mattr_to_desc");
}

TEST(CoreMmuDesc, BlockSplitsIntoPagesWithTheSameAttributes)
{
	// 512 entries of 8 bytes fill one 4 KiB page, and a translation table must be aligned to its
	// size.
	alignas(4096) static uint64_t l2[512];
	core_mmu_table_info info = {};
	// The spare tables are shared by the whole process, so the test counts relative to what is
	// already taken.
	unsigned before = core_mmu_xlat_tables_used();

	core_mmu_set_info_table(&info, 2, 0x80000000, l2);
	core_mmu_set_entry(&info, 7, 0x82400000, tagged_rw);
	core_mmu_set_entry(&info, 8, 0, 0);
	ASSERT_TRUE(core_mmu_entry_to_finer_grained(&info, 7, true));
	EXPECT_EQ(core_mmu_xlat_tables_used(), before + 1);

	paddr_t pa = 0;
	uint32_t attr = 0;
	core_mmu_get_entry(&info, 7, &pa, &attr);
	ASSERT_EQ(attr, (uint32_t)TEE_MATTR_TABLE);
	// The physical address works as a pointer only because arch_at() above translates flat.
	const uint64_t *l3 = (const uint64_t *)(uintptr_t)pa;
	for (unsigned n = 0; n < 512; n++) {
		paddr_t ppa = 0;
		uint32_t pattr = 0;

		core_mmu_get_entry_primitive(l3, 3, n, &ppa, &pattr);
		// The pages cover the old 2 MiB block without gaps, from 0x82400000 for entry 0 to
		// 0x825ff000 for entry 511.
		ASSERT_EQ(ppa, 0x82400000 + n * SMALL_PAGE_SIZE) << n;
		ASSERT_EQ(pattr, tagged_rw) << n;
	}
	// Already a table: nothing taken. An invalid entry gets an empty one.
	EXPECT_TRUE(core_mmu_entry_to_finer_grained(&info, 7, true));
	EXPECT_EQ(core_mmu_xlat_tables_used(), before + 1);
	ASSERT_TRUE(core_mmu_entry_to_finer_grained(&info, 8, true));
	core_mmu_get_entry(&info, 8, &pa, &attr);
	const uint64_t *empty = (const uint64_t *)(uintptr_t)pa;
	for (unsigned n = 0; n < 512; n++)
		ASSERT_EQ(empty[n], 0u);
	// Not at level 3 nor past the table.
	EXPECT_FALSE(core_mmu_entry_to_finer_grained(&info, 512, true));
	// The same memory is now described as a level 3 table, below which there is no finer level.
	core_mmu_set_info_table(&info, 3, 0, l2);
	EXPECT_FALSE(core_mmu_entry_to_finer_grained(&info, 0, true));
	// Splitting past the end just returns false, but writing there is an assertion failure.
	EXPECT_DEATH(core_mmu_set_entry(&info, 512, 0, 0), "idx < tbl_info->num_entries");
}

TEST(CoreMmuDesc, SpareTablesRunOut)
{
	alignas(4096) static uint64_t l2[512];
	core_mmu_table_info info = {};

	core_mmu_set_info_table(&info, 2, 0, l2);
	// Runs in a child process so that the other tests keep their spare tables. The loop splits
	// entries until one is refused. Exit code 0 then needs every table to be in use, so a refusal
	// for another reason, such as reaching entry 512, fails the test.
	EXPECT_EXIT({
		unsigned n = 0;
		while (core_mmu_entry_to_finer_grained(&info, n, true))
			n++;
		fprintf(stderr, "split %u\n", n);
		exit(core_mmu_xlat_tables_used() == MAX_XLAT_TABLES ? 0 : 1);
	}, ::testing::ExitedWithCode(0), std::to_string(MAX_XLAT_TABLES) + " xlat tables exhausted");
}

TEST(CoreMmuTables, LevelOneOnlyWithForeignInterruptsMasked)
{
	core_mmu_table_info info = {};

	exceptions = 0;
	EXPECT_FALSE(core_mmu_find_table(nullptr, 0x40000000, 1, &info));
	exceptions = THREAD_EXCP_FOREIGN_INTR;
	ASSERT_TRUE(core_mmu_find_table(nullptr, 0x40000000, 1, &info));
	EXPECT_EQ(info.level, 1);
	// Four entries of 1 GiB each, matching the shift of 30, cover a 4 GiB address space.
	EXPECT_EQ(info.num_entries, 4u);
	EXPECT_EQ(info.shift, 30);
	// The mask is shared by all tests in this file, so it goes back to its starting value.
	exceptions = THREAD_EXCP_ALL;
}

TEST(CoreMmuAsid, PairsFromTwoUntilExhausted)
{
	std::vector<unsigned> got;

	// The nth allocation returns 2n, so 64 pairs run from 2 to 128 and the next request gets 0. A
	// freed value is handed out again, and freeing 0 is harmless, so an unchecked failed
	// allocation can be freed. All of this happens in the child process, which leaves the parent's
	// pairs free.
	EXPECT_EXIT({
		for (int n = 0; n < 64; n++)
			got.push_back(asid_alloc());
		bool ok = got.front() == 2 && got.back() == 128 && asid_alloc() == 0;
		asid_free(4);
		ok = ok && asid_alloc() == 4;
		asid_free(0);
		exit(ok ? 0 : 1);
	}, ::testing::ExitedWithCode(0), "");
	// ASIDs are handed out as even numbers with the odd one above implied, so an odd value can
	// never be freed by itself.
	EXPECT_DEATH({ asid_alloc(); asid_free(3); }, "assertion '!\\(asid & 1\\)' failed");
	// 6 is a valid pair number, but it is not allocated in this process.
	EXPECT_DEATH(asid_free(6), "assertion 'i < MMU_NUM_ASID_PAIRS");
}

TEST(CoreMmuAsid, RangeInvalidationCoversBothAsidsOfThePair)
{
	tlbis.clear();
	tlbi_va_range_asid(0xc0200000, 2 * SMALL_PAGE_SIZE, SMALL_PAGE_SIZE, 4);
	// Each argument holds the ASID from bit 48 and the page number below it, so 0xc0200000 becomes
	// 0xc0200. Both ASIDs of a page come before the next page, which gives four operations for two
	// pages.
	const std::vector<std::pair<enum arch_tlbi, uint64_t>> want = {
		{ ARCH_TLBI_VALE1IS, (4ULL << 48) | 0xc0200 },
		{ ARCH_TLBI_VALE1IS, (5ULL << 48) | 0xc0200 },
		{ ARCH_TLBI_VALE1IS, (4ULL << 48) | 0xc0201 },
		{ ARCH_TLBI_VALE1IS, (5ULL << 48) | 0xc0201 },
	};
	EXPECT_EQ(tlbis, want);
	// 0x10000 is not a supported granule. In the next check the size is supported, but 0xc0201000
	// is not aligned to it.
	EXPECT_DEATH(tlbi_va_range_asid(0xc0200000, 0x1000, 0x10000, 4), "granule ==");
	EXPECT_DEATH(tlbi_va_range_asid(0xc0201000, 0x1000, CORE_MMU_PGDIR_SIZE, 4),
		     "!\\(va & \\(granule - 1\\)\\)");
}

TEST(CoreMmuCache, InnerOperations)
{
	dcache_ops.clear();
	for (int op = DCACHE_CLEAN; op <= DCACHE_AREA_CLEAN_INV; op++)
		EXPECT_EQ(cache_op_inner((enum cache_op)op, nullptr, 0), TEE_SUCCESS) << op;
	// Whole-cache and range operations are counted together, as both stubs write to this log.
	EXPECT_EQ(dcache_ops.size(), 8u);
	// Lies past the last operation in the loop and must be refused, not ignored.
	EXPECT_EQ(cache_op_inner((enum cache_op)8, nullptr, 0), TEE_ERROR_NOT_IMPLEMENTED);
}

// The fields of a syndrome value: exception class, fault status code and the write flag.
struct esr_case {
	uint32_t ec;
	uint32_t fsc;
	bool wnr;
	enum core_mmu_fault want;
};

TEST(CoreMmuFault, ClassFromEsr)
{
	// The low two bits of a fault status code hold the level. Access flag and permission faults at
	// level 1 and above count as permission faults, split by the write flag, while the level 0
	// codes 0x08 and 0x0c are classed as other. Classes 0x22 and 0x26 are PC and SP alignment
	// faults whatever the status code, and 0x15, a system call, stays other even with a
	// translation code.
	const esr_case cases[] = {
		{ 0x24, 0x0f, true, CORE_MMU_FAULT_WRITE_PERMISSION },
		{ 0x24, 0x0f, false, CORE_MMU_FAULT_READ_PERMISSION },
		{ 0x25, 0x09, true, CORE_MMU_FAULT_WRITE_PERMISSION },
		{ 0x20, 0x0d, false, CORE_MMU_FAULT_READ_PERMISSION },
		{ 0x24, 0x0c, true, CORE_MMU_FAULT_OTHER },
		{ 0x24, 0x08, false, CORE_MMU_FAULT_OTHER },
		{ 0x24, 0x10, false, CORE_MMU_FAULT_OTHER },
		{ 0x21, 0x07, false, CORE_MMU_FAULT_TRANSLATION },
		{ 0x24, 0x00, false, CORE_MMU_FAULT_TRANSLATION },
		{ 0x24, 0x11, false, CORE_MMU_FAULT_TAG_CHECK },
		{ 0x24, 0x21, true, CORE_MMU_FAULT_ALIGNMENT },
		{ 0x22, 0x00, false, CORE_MMU_FAULT_ALIGNMENT },
		{ 0x26, 0x07, false, CORE_MMU_FAULT_ALIGNMENT },
		{ 0x15, 0x07, false, CORE_MMU_FAULT_OTHER },
	};

	for (const auto &c : cases) {
		// The class sits from bit 26, the write flag is bit 6, and bit 25 marks a 32-bit
		// instruction. The first case gives 0x9200004f.
		uint32_t esr = (c.ec << 26) | (c.wnr ? 1U << 6 : 0) | c.fsc | (1U << 25);

		EXPECT_EQ(core_mmu_get_fault_type(esr), c.want)
			<< std::hex << "ec " << c.ec << " fsc " << c.fsc;
	}
}

} // namespace
