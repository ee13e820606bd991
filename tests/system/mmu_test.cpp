// The kernel's memory map and tables on the booted board, checked against
// the core model's own walk of them.
#include "board_fixture.h"

#include <cpu/cpu.h>
#include <cpu/mmu.h>
#include <mirel_smc.h>
#include <mmu_services.h>
#include <std_call_services.h>

#include <cstring>
#include <thread>

namespace {

using words = std::array<uint32_t, 4>;

constexpr uint32_t tee_error_generic = 0xffff0000;
constexpr uint64_t mib = 1024 * 1024;

// Memory types and attribute words of the map.
enum : uint32_t {
	rx = 2, ro = 3, rw = 4, ta_ram = 12, ram_sec = 16, io_nsec = 18, io_sec = 19,
	res_vaspace = 22, shm_vaspace = 23,
};

struct region {
	uint32_t type, granule, pa, va, size, attr, v2p;
};

class MmuTest : public BoardTest {
protected:
	std::vector<uint32_t> run(unsigned core, uint32_t op, uint32_t a2 = 0, uint32_t a3 = 0)
	{
		std::vector<uint32_t> out;
		sim::nw::answer a = d->std_call(
			core, { TEST_STD_MMU_OP, op, a2, a3 }, [&](const sim::nw::answer &r) {
				if ((uint32_t)r.a[0] == MIREL_SMC_RETURN_RPC_OCALL2 &&
				    (uint32_t)r.a[1] == TEST_REPORT_MAGIC) {
					out.push_back((uint32_t)r.a[2]);
					return words{};
				}
				return d->serve_rpc(r, nullptr);
			});
		EXPECT_TRUE(a.ok()) << a.error;
		EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_OK);
		return out;
	}

	uint32_t one(unsigned core, uint32_t op, uint32_t a2 = 0, uint32_t a3 = 0)
	{
		std::vector<uint32_t> v = run(core, op, a2, a3);

		EXPECT_EQ(v.size(), 1u) << "op " << op;
		return v.empty() ? 0xdeadbeef : v[0];
	}

	std::vector<region> map(uint32_t *xlat_used = nullptr, uint32_t *user_base = nullptr)
	{
		std::vector<uint32_t> v = run(0, TEST_MMU_MAP);
		std::vector<region> out;

		EXPECT_EQ(v.size() % 7, 2u);
		for (size_t n = 0; n + 7 <= v.size(); n += 7)
			out.push_back({ v[n], v[n + 1], v[n + 2], v[n + 3], v[n + 4], v[n + 5], v[n + 6] });
		if (xlat_used && v.size() >= 2)
			*xlat_used = v[v.size() - 2];
		if (user_base && v.size() >= 2)
			*user_base = v.back();
		return out;
	}

	sim::core &core0() { return b->mon().core_at(0); }
	sim::walk_result walk(uint64_t va) { return sim::mmu_walk(core0(), va); }

	uint64_t nw_page(uint32_t fill)
	{
		std::optional<sim::nw::shm_buffer> buf = d->pool().alloc_contig(4096);

		EXPECT_TRUE(buf);
		if (!buf)
			return 0;
		cookies.push_back(buf->cookie);
		memcpy(b->phys(buf->pa, 4), &fill, 4);
		return buf->pa;
	}

	void TearDown() override
	{
		for (uint64_t c : cookies)
			d->pool().free(c);
		BoardTest::TearDown();
	}

	std::vector<uint64_t> cookies;
};

// The map of this board: kernel RAM identity mapped in pages, everything
// else below it in the order of granule and address, each region's
// attributes from its type.
TEST_F(MmuTest, BootMapRegionsAndTheirWalk)
{
	const uint32_t text = 0x82000000;
	uint32_t xlat_used = 0;
	uint32_t user_base = 0;
	std::vector<region> m = map(&xlat_used, &user_base);
	// Placed downwards from the kernel's RAM in the order of granule and
	// physical address; regions above 4 MiB keep their offset in 2 MiB,
	// at the cost of 2 MiB of address space each.
	const std::vector<region> want = {
		{ ta_ram, 0x200000, 0x82400000, 0x70c00000, 0x1c00000, 0x3831 },
		{ io_sec, 0x200000, 0x4ac00000, 0x72a00000, 0x200000, 0x831 },
		{ io_nsec, 0x200000, 0x4a000000, 0x72c00000, 0x200000, 0x31 },
		{ io_sec, 0x200000, 0x48200000, 0x72e00000, 0x1e00000, 0x831 },
		{ io_sec, 0x200000, 0x48000000, 0x74e00000, 0x200000, 0x831 },
		{ io_sec, 0x200000, 0x46200000, 0x75000000, 0x1e00000, 0x831 },
		{ io_sec, 0x200000, 0x46000000, 0x77000000, 0x200000, 0x831 },
		{ io_sec, 0x200000, 0x44200000, 0x77200000, 0x1e00000, 0x831 },
		{ io_sec, 0x200000, 0x44000000, 0x79200000, 0x200000, 0x831 },
		{ io_sec, 0x200000, 0x42000000, 0x79400000, 0x2000000, 0x831 },
		{ io_sec, 0x200000, 0x40400000, 0x7b600000, 0x1c00000, 0x831 },
		{ io_sec, 0x200000, 0x40200000, 0x7d400000, 0x200000, 0x831 },
		{ io_sec, 0x200000, 0x40000000, 0x7d600000, 0x200000, 0x831 },
		{ io_nsec, 0x200000, 0x40000000, 0x7d800000, 0x200000, 0x31 },
		{ shm_vaspace, 0x200000, 0, 0x7da00000, 0x2000000, 0 },
		{ res_vaspace, 0x200000, 0, 0x7fc00000, 0x2000000, 0 },
		{ ram_sec, 0x1000, 0x0e040000, 0x81fff000, 0x1000, 0x1831 },
		{ rx, 0x1000, 0x82000000, 0x82000000, 0, 0x3851 },
		{ ro, 0x1000, 0, 0, 0, 0x3811 },
		{ rw, 0x1000, 0, 0, 0, 0x3831 },
	};

	ASSERT_EQ(m.size(), want.size());
	for (size_t n = 0; n < m.size(); n++) {
		const region &r = m[n];
		const region &w = want[n];

		EXPECT_EQ(r.type, w.type) << n;
		EXPECT_EQ(r.granule, w.granule) << n;
		EXPECT_EQ(r.attr, w.attr) << n;
		if (w.type >= rx && w.type <= rw) {
			// Identity, back to back up to the end of the 4 MiB.
			EXPECT_EQ(r.va, r.pa) << n;
			if (m[n - 1].type >= rx && m[n - 1].type <= rw)
				EXPECT_EQ(r.pa, m[n - 1].pa + m[n - 1].size) << n;
		} else {
			EXPECT_EQ(r.pa, w.pa) << n;
			EXPECT_EQ(r.va, w.va) << std::hex << n << " at 0x" << r.va;
			EXPECT_EQ(r.size, w.size) << n;
		}
	}
	EXPECT_EQ(m[17].pa, 0x82000000u);
	EXPECT_EQ(m.back().pa + m.back().size, 0x82400000u);
	EXPECT_EQ(user_base, 0xc0000000u);
	EXPECT_EQ(xlat_used, 5u) << "two level-2 and three level-3 tables";

	// Every page the tables map translates in the hardware walk as the
	// region says; virt_to_phys is that walk.
	for (const region &r : m) {
		if (!r.attr)
			continue;
		EXPECT_EQ(r.v2p, r.pa) << std::hex << r.va;
		for (uint64_t off = 0; off < r.size; off += 0x1000) {
			sim::walk_result t = walk(r.va + off);

			ASSERT_EQ(t.fsc, 0) << std::hex << r.va + off;
			ASSERT_EQ(t.t.pa, r.pa + off);
			ASSERT_EQ(t.t.level, r.granule == 0x1000 ? 3 : 2) << std::hex << r.va + off;
			ASSERT_EQ(t.t.device, ((r.attr >> 12) & 7) == 0);
			ASSERT_EQ(t.t.ns, !(r.attr & 0x800));
			ASSERT_EQ(t.t.writable, bool(r.attr & 0x20));
			ASSERT_EQ(t.t.executable, bool(r.attr & 0x40));
			ASSERT_FALSE(t.t.global);
			ASSERT_FALSE(t.t.el0_read);
		}
	}
	// The windows are not mapped at boot, nor anything between regions.
	EXPECT_EQ(walk(0x7fc00000).fsc, 0x06);
	EXPECT_EQ(walk(0x81ffe000).fsc, 0x07);
	EXPECT_EQ(walk(0xc0000000).fsc, 0x05);

	// The Part's register values, on both cores.
	ASSERT_TRUE(d->cpu_on(1).ok());
	for (unsigned n = 0; n < 2; n++) {
		const sim::core &c = b->mon().core_at(n);

		EXPECT_EQ(c.sysreg[ARCH_TCR_EL1], 0x180803f20u);
		EXPECT_EQ(c.sysreg[ARCH_MAIR_EL1], 0xff00ff04u);
		EXPECT_EQ(c.sysreg[ARCH_TTBR0_EL1], core0().sysreg[ARCH_TTBR0_EL1] + 32 * n);
	}
}

TEST_F(MmuTest, NonSecureDdrIsSplitAroundTheCarveOut)
{
	struct { uint32_t pa, len; bool non_sec; } cases[] = {
		{ 0x80000000, 0x2000000, true },
		{ 0x81fff000, 0x2000, false },
		{ 0x82000000, 0x1000, false },
		{ 0x83fff000, 0x1000, false },
		{ 0x83fff000, 0x2000, false },
		{ 0x84000000, 0xc000000, true },
		{ 0x8ffff000, 0x2000, false },
		{ 0x7ffff000, 0x1000, false },
	};

	for (const auto &c : cases)
		EXPECT_EQ(one(0, TEST_MMU_NON_SEC, c.pa, c.len), c.non_sec) << std::hex << c.pa;
}

// The spare tables cover the whole shared-memory window besides the boot
// map: a page in every 2 MiB of it splits an entry each time.
TEST_F(MmuTest, SharedMemoryWindowFindsTablesForAllOfIt)
{
	uint64_t page = nw_page(0x600d);
	std::vector<uint32_t> v = run(0, TEST_MMU_SPREAD_WINDOW, page);

	ASSERT_EQ(v.size(), 3u);
	EXPECT_GE(v[0], 15u) << "2 MiB pieces of the window";
	EXPECT_LE(v[2], 24u);
	EXPECT_GE(v[2], v[1] + v[0] - 1) << "tables taken for the pieces";
	// Taken tables stay: a second spread needs no more.
	v = run(0, TEST_MMU_SPREAD_WINDOW, page);
	ASSERT_EQ(v.size(), 3u);
	EXPECT_EQ(v[1], v[2]);
}

TEST_F(MmuTest, SplittingABlockKeepsEveryPage)
{
	const uint64_t va = 0x70e00000;	// the second 2 MiB of TA RAM
	std::vector<sim::walk_result> before;

	for (uint64_t off = 0; off < 2 * mib; off += 0x1000)
		before.push_back(walk(va + off));
	ASSERT_EQ(before[0].t.level, 2);
	ASSERT_EQ(one(0, TEST_MMU_SPLIT, va), 1u);
	for (uint64_t off = 0, n = 0; off < 2 * mib; off += 0x1000, n++) {
		sim::walk_result r = walk(va + off);
		const sim::translation &o = before[n].t;

		ASSERT_EQ(r.fsc, 0);
		ASSERT_EQ(r.t.level, 3);
		ASSERT_EQ(r.t.pa, o.pa);
		ASSERT_EQ(r.t.mair_attr, o.mair_attr);
		ASSERT_EQ(r.t.writable, o.writable);
		ASSERT_EQ(r.t.executable, o.executable);
		ASSERT_EQ(r.t.el0_read, o.el0_read);
		ASSERT_EQ(r.t.ns, o.ns);
		ASSERT_EQ(r.t.global, o.global);
	}
	EXPECT_EQ(one(0, TEST_MMU_SPLIT, va), 0u) << "already pages";
}

// A mapping changed without a TLB invalidation still answers with the old
// page, as hardware would; the invalidation brings the new one.
TEST_F(MmuTest, AMissingTlbInvalidationShowsTheOldPage)
{
	uint64_t p1 = nw_page(0x1111);
	uint64_t p2 = nw_page(0x2222);
	std::vector<uint32_t> v = run(0, TEST_MMU_STALE, p1, p2);

	ASSERT_EQ(v.size(), 3u);
	EXPECT_EQ(v[0], 0x1111u);
	EXPECT_EQ(v[1], 0x1111u);
	EXPECT_EQ(v[2], 0x2222u);
}

// A user map goes into this core's slot of both base-table sets, its ASID
// into TTBR0; without one both are clear.
TEST_F(MmuTest, UserMapSwitch)
{
	EXPECT_EQ(run(0, TEST_MMU_USER_MAP),
		  (std::vector<uint32_t>{ 4, 1, 1, 1, 1, 0, 0, 1, 1, 1 }));
	ASSERT_TRUE(d->cpu_on(1).ok());
	EXPECT_EQ(run(1, TEST_MMU_USER_MAP),
		  (std::vector<uint32_t>{ 4, 1, 1, 1, 1, 0, 0, 1, 1, 1 }));
}

TEST_F(MmuTest, DynamicMappingsShareAndKeepTheBootMap)
{
	std::vector<uint32_t> res = run(0, TEST_MMU_RES_WINDOW);
	ASSERT_EQ(res.size(), 2u);

	// Inside a boot region: its own address.
	EXPECT_EQ(one(0, TEST_MMU_ADD | io_sec << 8, 0x4ac10000, 0x1000), 0x72a10000u);
	EXPECT_EQ(one(0, TEST_MMU_REMOVE | io_sec << 8, 0x72a10000, 0x1000), tee_error_generic);
	EXPECT_EQ(walk(0x72a10000).fsc, 0);

	// New: from the bottom of the reserved window, in its 2 MiB blocks.
	uint32_t va = one(0, TEST_MMU_ADD | io_sec << 8, 0x50001000, 0x1000);
	EXPECT_EQ(va, res[0] + 0x1000);
	EXPECT_EQ(run(0, TEST_MMU_RES_WINDOW), (std::vector<uint32_t>{ res[0] + 0x200000,
									res[1] - 0x200000 }));
	EXPECT_EQ(walk(va).t.pa, 0x50001000u);
	EXPECT_TRUE(walk(va).t.device);
	// A second user gets the same mapping; the first removal leaves it.
	EXPECT_EQ(one(0, TEST_MMU_ADD | io_sec << 8, 0x50001000, 0x1000), va);
	EXPECT_EQ(one(0, TEST_MMU_REMOVE | io_sec << 8, va, 0x1000), 0u);
	EXPECT_EQ(walk(va).fsc, 0);
	EXPECT_EQ(one(0, TEST_MMU_REMOVE | io_sec << 8, va, 0x1000), 0u);
	EXPECT_NE(walk(va).fsc, 0);
	EXPECT_EQ(run(0, TEST_MMU_RES_WINDOW), res);
	EXPECT_EQ(one(0, TEST_MMU_REMOVE | io_sec << 8, va, 0x1000), tee_error_generic);

	// Nothing for an empty range or one larger than the window.
	EXPECT_EQ(one(0, TEST_MMU_ADD | io_sec << 8, 0x50000000, 0), 0u);
	EXPECT_EQ(one(0, TEST_MMU_ADD | io_sec << 8, 0x50000000, 0x4000000), 0u);
}

TEST_F(MmuTest, DynamicMappingsFromBothCoresAtOnce)
{
	ASSERT_TRUE(d->cpu_on(1).ok());
	std::vector<uint32_t> res = run(0, TEST_MMU_RES_WINDOW);
	uint32_t failed[2] = { 1, 1 };
	std::thread other([&] { failed[1] = one(1, TEST_MMU_ADD_REMOVE_LOOP | 200 << 8, 0x520, 0x1000); });

	failed[0] = one(0, TEST_MMU_ADD_REMOVE_LOOP | 200 << 8, 0x500, 0x1000);
	other.join();
	EXPECT_EQ(failed[0], 0u);
	EXPECT_EQ(failed[1], 0u);
	EXPECT_EQ(run(0, TEST_MMU_RES_WINDOW), res);
}

} // namespace
