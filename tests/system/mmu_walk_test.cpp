// The core model's stage-1 walk and host view against hand-made tables in
// the board's RAM, on a core of its own (the board is not booted).
#include "board_fixture.h"

#include <cpu/cpu.h>
#include <cpu/mmu.h>
#include <memory/memory.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr uint64_t l1_pa = 0x84000000;
constexpr uint64_t l2_pa = 0x84001000;
constexpr uint64_t l3_pa = 0x84002000;
constexpr uint64_t slot3 = 0xc0000000;

// Descriptor pieces.
constexpr uint64_t table = 0x3, block = 0x1, page = 0x3;
constexpr uint64_t normal = 1 << 2, device = 0 << 2;
constexpr uint64_t ns = 1ULL << 5, el0 = 1ULL << 6, ro = 1ULL << 7, af = 1ULL << 10;
constexpr uint64_t ng = 1ULL << 11, pxn = 1ULL << 53, uxn = 1ULL << 54;

class MmuWalkTest : public BoardTest {
protected:
	void SetUp() override
	{
		boot_on_setup = false;
		BoardTest::SetUp();
		b = std::make_unique<sim::board>(quiet_config());
		init_core(tc, 2);
		desc(l1_pa, 3) = l2_pa | table;
		desc(l2_pa, 0) = 0x82400000 | block | normal | af | uxn | pxn;
		desc(l2_pa, 1) = l3_pa | table;
	}

	static void init_core(sim::core &c, unsigned index)
	{
		c.index = index;
		c.sysreg[ARCH_TCR_EL1] = 0x180803f20;
		c.sysreg[ARCH_MAIR_EL1] = 0xff00ff04;
		c.sysreg[ARCH_TTBR0_EL1] = l1_pa;
		c.sysreg[ARCH_SCTLR_EL1] = SCTLR_M | SCTLR_WXN;
		sim::mmu_register_core(c);
	}

	static uint64_t &desc(uint64_t table_pa, unsigned idx)
	{
		return *(uint64_t *)sim::memory_phys(table_pa + 8 * idx, 8);
	}

	static void put(uint64_t pa, uint32_t v) { memcpy(sim::memory_phys(pa, 4), &v, 4); }
	static uint32_t get(uint64_t pa)
	{
		uint32_t v = 0;

		memcpy(&v, sim::memory_phys(pa, 4), 4);
		return v;
	}
	static uint32_t load(uint64_t va) { return *(volatile uint32_t *)va; }

	sim::core tc;
};

struct walk_case {
	const char *what;
	uint64_t l3_desc;	// written at L3 index 2, walked at slot3 + 0x202000
	uint8_t fsc;
	uint64_t pa;
	bool writable, executable, el0_r, el0_w, el0_x, global, is_device, is_ns;
};

TEST_F(MmuWalkTest, PageDescriptorsDecodeAsTheArchitectureSays)
{
	const uint64_t va = slot3 + 0x202000;
	const walk_case cases[] = {
		{ "kernel text", 0x84100000 | page | normal | af | ro | ng, 0, 0x84100000,
		  false, true, false, false, true, false, false, false },
		{ "kernel data", 0x84100000 | page | normal | af | ng | uxn | pxn, 0, 0x84100000,
		  true, false, false, false, false, false, false, false },
		// EL1 never executes what EL0 may write; WXN takes EL0's too.
		{ "user data", 0x84100000 | page | normal | af | el0 | ng | pxn, 0, 0x84100000,
		  true, false, true, true, false, false, false, false },
		{ "user code", 0x84100000 | page | normal | af | el0 | ro | ng | pxn, 0,
		  0x84100000, false, false, true, false, true, false, false, false },
		{ "global device", 0x4a000000 | page | device | af | uxn | pxn, 0, 0x4a000000,
		  true, false, false, false, false, true, true, false },
		{ "non-secure", 0x84100000 | page | normal | af | ns | ng | uxn | pxn, 0,
		  0x84100000, true, false, false, false, false, false, false, true },
		{ "no access flag", 0x84100000 | page | normal | ng, 0x0b },
		{ "invalid", 0x84100000, 0x07 },
		{ "block form at level 3", 0x84100000 | block | normal | af, 0x07 },
		{ "output beyond 36 bits", 0x1084100000 | page | normal | af, 0x03 },
	};

	for (const auto &c : cases) {
		desc(l3_pa, 2) = c.l3_desc;
		sim::walk_result r = sim::mmu_walk(tc, va + 0x123);

		ASSERT_EQ(r.fsc, c.fsc) << c.what;
		if (c.fsc) {
			EXPECT_EQ(sim::mmu_at_s1e1r(tc, va), 1u | (uint64_t)c.fsc << 1) << c.what;
			continue;
		}
		EXPECT_EQ(r.t.pa, c.pa + 0x123) << c.what;
		EXPECT_EQ(r.t.level, 3) << c.what;
		EXPECT_EQ(r.t.writable, c.writable) << c.what;
		EXPECT_EQ(r.t.executable, c.executable) << c.what;
		EXPECT_EQ(r.t.el0_read, c.el0_r) << c.what;
		EXPECT_EQ(r.t.el0_write, c.el0_w) << c.what;
		EXPECT_EQ(r.t.el0_exec, c.el0_x) << c.what;
		EXPECT_EQ(r.t.global, c.global) << c.what;
		EXPECT_EQ(r.t.device, c.is_device) << c.what;
		EXPECT_EQ(r.t.ns, c.is_ns) << c.what;
		uint64_t par = sim::mmu_at_s1e1r(tc, va + 0x123);
		EXPECT_EQ(par & 1, 0u) << c.what;
		EXPECT_EQ(par & 0x0000fffffffff000ULL, c.pa) << c.what;
		EXPECT_EQ(par >> 56, c.is_device ? 0x04u : 0xffu) << c.what;
		EXPECT_EQ((par >> 9) & 1, c.is_ns ? 1u : 0u) << c.what;
	}
}

TEST_F(MmuWalkTest, BlocksFaultsAndAsids)
{
	desc(l3_pa, 0) = 0x84100000 | page | normal | af | el0 | ng;
	desc(l3_pa, 1) = 0x84101000 | page | normal | af | el0;
	tc.sysreg[ARCH_TTBR0_EL1] = l1_pa | (4ULL << 48);

	sim::walk_result r = sim::mmu_walk(tc, slot3 + 0x1ff004);
	ASSERT_EQ(r.fsc, 0);
	EXPECT_EQ(r.t.level, 2);
	EXPECT_EQ(r.t.pa, 0x825ff004u);

	// Unmapped at level 2 and at level 1, and beyond the 4 GiB of T0SZ 32.
	EXPECT_EQ(sim::mmu_walk(tc, slot3 + 0x400000).fsc, 0x06);
	EXPECT_EQ(sim::mmu_walk(tc, 0x40000000).fsc, 0x05);
	EXPECT_EQ(sim::mmu_walk(tc, 0x100000000ULL).fsc, 0x05);

	// A non-global entry is tagged with TTBR0's ASID; a global one is not.
	r = sim::mmu_walk(tc, slot3 + 0x200000);
	EXPECT_FALSE(r.t.global);
	EXPECT_EQ(r.t.asid, 4);
	r = sim::mmu_walk(tc, slot3 + 0x201000);
	EXPECT_TRUE(r.t.global);
	EXPECT_EQ(r.t.asid, 0);

	// A table descriptor's limits hold for everything below it: here
	// read-only, no EL0 access, neither executable, and non-secure.
	desc(l2_pa, 1) = l3_pa | table | (0x1fULL << 59);
	r = sim::mmu_walk(tc, slot3 + 0x200000);
	ASSERT_EQ(r.fsc, 0);
	EXPECT_FALSE(r.t.writable);
	EXPECT_FALSE(r.t.el0_read);
	EXPECT_FALSE(r.t.el0_exec);
	EXPECT_FALSE(r.t.executable);
	EXPECT_TRUE(r.t.ns);
	desc(l2_pa, 1) = l3_pa | table;

	// With the MMU off, the view is flat.
	tc.sysreg[ARCH_SCTLR_EL1] = 0;
	r = sim::mmu_walk(tc, 0x4ac10000);
	EXPECT_EQ(r.fsc, 0);
	EXPECT_EQ(r.t.pa, 0x4ac10000u);
}

// The host view holds what the walk gave until the TLB is told: a change
// without invalidation goes unseen, as on hardware.
TEST_F(MmuWalkTest, HostViewFollowsTheTablesOnlyOnInvalidation)
{
	const uint64_t va = slot3 + 0x1000;

	put(0x82401000, 0x11111111);
	put(0x82601000, 0x22222222);
	sim::mmu_enable(tc);
	EXPECT_EQ(load(va), 0x11111111u);

	desc(l2_pa, 0) = 0x82600000 | block | normal | af | uxn | pxn;
	EXPECT_EQ(load(va), 0x11111111u) << "the stale entry answers without a TLBI";
	sim::mmu_sync_page(tc, va, -1);
	EXPECT_EQ(load(va), 0x22222222u);
	// The other pages of the block stay stale until the whole TLB goes.
	EXPECT_EQ(load(va + 0x1000), 0u + get(0x82402000));
	sim::mmu_sync(tc);
	put(0x82602000, 0x33333333);
	EXPECT_EQ(load(va + 0x1000), 0x33333333u);

	// An invalidation for another ASID leaves a non-global entry alone.
	tc.sysreg[ARCH_TTBR0_EL1] = l1_pa | (4ULL << 48);
	desc(l3_pa, 0) = 0x84100000 | page | normal | af | ng | uxn | pxn;
	sim::mmu_sync(tc);
	put(0x84100000, 0x44444444);
	put(0x84101000, 0x55555555);
	EXPECT_EQ(load(slot3 + 0x200000), 0x44444444u);
	desc(l3_pa, 0) = 0x84101000 | page | normal | af | ng | uxn | pxn;
	sim::mmu_sync_page(tc, slot3 + 0x200000, 6);
	EXPECT_EQ(load(slot3 + 0x200000), 0x44444444u);
	sim::mmu_sync_page(tc, slot3 + 0x200000, 4);
	EXPECT_EQ(load(slot3 + 0x200000), 0x55555555u);
}

// A page the tables drop faults; mapped again it shows the page the tables
// give it then, the same or another, with the protection they give it.
TEST_F(MmuWalkTest, APageDroppedAndMappedAgainShowsItsNewPage)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const uint64_t va = slot3 + 0x200000;
	const struct {
		uint64_t desc;
		bool full_sync;
	} steps[] = {
		{ 0x84100000 | page | normal | af | uxn | pxn, false },
		{ 0x84101000 | page | normal | af | ro | uxn | pxn, false },
		{ 0x84101000 | page | normal | af | uxn | pxn, true },
		{ 0x84100000 | page | normal | af | ro | uxn | pxn, true },
	};

	put(0x84100000, 0x11111111);
	put(0x84101000, 0x22222222);
	sim::mmu_enable(tc);
	for (const auto &s : steps) {
		uint64_t pa = s.desc & 0xfffff000;
		auto sync = [&] {
			if (s.full_sync)
				sim::mmu_sync(tc);
			else
				sim::mmu_sync_page(tc, va, -1);
		};

		SCOPED_TRACE(pa);
		desc(l3_pa, 0) = s.desc;
		sync();
		EXPECT_EQ(load(va), get(pa));
		if (s.desc & ro) {
			EXPECT_DEATH(*(volatile uint32_t *)va = 1, "");
		} else {
			*(volatile uint32_t *)va = 0x33333333;
			EXPECT_EQ(get(pa), 0x33333333u);
		}
		desc(l3_pa, 0) = 0;
		sync();
		EXPECT_DEATH(load(va), "");
	}
}

// Pages dropped on both sides of kept ones, across a gap the tables never
// mapped, go in one sync; the kept ones stay as they were.
TEST_F(MmuWalkTest, DroppingPagesAroundKeptOnesKeepsThem)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const uint64_t va = slot3 + 0x200000;
	const uint64_t data = page | normal | af | uxn | pxn;

	for (unsigned i : { 0, 1, 2, 4, 5, 7 })
		desc(l3_pa, i) = (0x84100000 + i * 0x1000) | data | (i == 5 ? ro : 0);
	sim::mmu_enable(tc);
	for (unsigned i : { 0, 2, 4, 7 })
		desc(l3_pa, i) = 0;
	sim::mmu_sync(tc);
	*(volatile uint32_t *)(va + 0x1000) = 0x12345678;
	EXPECT_EQ(get(0x84101000), 0x12345678u);
	EXPECT_EQ(load(va + 0x5000), get(0x84105000));
	EXPECT_DEATH(*(volatile uint32_t *)(va + 0x5000) = 1, "");
	for (unsigned i : { 0, 2, 3, 4, 6, 7 })
		EXPECT_DEATH(load(va + i * 0x1000), "") << i;
}

// However many pages the kernel has mapped and dropped, the host keeps a
// bounded number of mappings for them.
TEST_F(MmuWalkTest, DroppedPagesLeaveFewHostMappings)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	constexpr unsigned tables = 3;
	const uint64_t va = slot3 + 0x400000;
	auto host_mappings = [] {
		std::ifstream maps("/proc/self/maps");
		std::string line;
		size_t n = 0;

		while (std::getline(maps, line))
			n++;
		return n;
	};

	sim::mmu_enable(tc);
	size_t before = host_mappings();
	// Every page onto the same physical one: no two make one host run.
	for (unsigned t = 0; t < tables; t++) {
		uint64_t l3 = 0x84010000 + t * 0x1000;

		for (unsigned i = 0; i < 512; i++)
			desc(l3, i) = 0x84100000 | page | normal | af | uxn | pxn;
		desc(l2_pa, 2 + t) = l3 | table;
	}
	sim::mmu_sync(tc);
	EXPECT_GT(host_mappings(), before + 512 * tables - 10);
	EXPECT_EQ(load(va + 0x5000), get(0x84100000));
	for (unsigned t = 0; t < tables; t++)
		desc(l2_pa, 2 + t) = 0;
	sim::mmu_sync(tc);
	EXPECT_LT(host_mappings(), before + 10);
	EXPECT_DEATH(load(va + 0x5000), "");
	desc(l2_pa, 2) = 0x84010000 | table;
	sim::mmu_sync(tc);
	EXPECT_EQ(load(va + 0x5000), get(0x84100000));
}

// A new board starts from its RAM alone: what the last one mapped is gone.
TEST_F(MmuWalkTest, ANewBoardKeepsNoMappingOfTheLastOne)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	desc(l3_pa, 0) = 0x84100000 | page | normal | af | uxn | pxn;
	sim::mmu_enable(tc);
	EXPECT_EQ(load(slot3 + 0x200000), get(0x84100000));
	b.reset();
	b = std::make_unique<sim::board>(quiet_config());
	EXPECT_DEATH(load(slot3 + 0x200000), "");
	EXPECT_DEATH(load(slot3), "");
	EXPECT_EQ(load(0x84100000), 0u) << "RAM is mapped identity, fresh";
}

TEST_F(MmuWalkTest, HostProtectionsComeFromTheDescriptor)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	desc(l3_pa, 0) = 0x84100000 | page | normal | af | ro | ng | uxn | pxn;
	sim::mmu_enable(tc);
	*(volatile uint32_t *)(slot3 + 0x10) = 7;
	EXPECT_EQ(get(0x82400010), 7u);
	EXPECT_EQ(load(slot3 + 0x200000), get(0x84100000));
	EXPECT_DEATH(*(volatile uint32_t *)(slot3 + 0x200000) = 1, "");
	EXPECT_DEATH(load(slot3 + 0x400000), "");
	// Device memory is never mapped in the host.
	desc(l3_pa, 0) = 0x84100000 | page | device | af | uxn | pxn;
	sim::mmu_sync(tc);
	EXPECT_DEATH(load(slot3 + 0x200000), "");
}

// One host view for two cores: a core whose slot is invalid leaves the
// other core's mapping of it, and the slot goes once no core maps it.
TEST_F(MmuWalkTest, OneCoreLeavesTheOthersUserSlot)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const uint64_t other_l1 = 0x84003000;
	sim::core other;

	init_core(other, 1);
	other.sysreg[ARCH_TTBR0_EL1] = other_l1;
	desc(other_l1, 2) = 0x80000000 | block | normal | af | uxn | pxn;
	sim::mmu_enable(tc);
	sim::mmu_enable(other);
	put(0x82400000, 0x66666666);
	EXPECT_EQ(load(slot3), 0x66666666u);
	EXPECT_EQ(load(0x80000000), get(0x80000000));

	desc(l1_pa, 3) = 0;
	sim::mmu_sync(tc);
	EXPECT_DEATH(load(slot3), "");
	// The other core's slot 2 stayed although this core never mapped it.
	EXPECT_EQ(load(0x80000000), get(0x80000000));
}

} // namespace
