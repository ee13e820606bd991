// The page-table cache on the host: how many 2 MiB pieces fit, tables that
// come back still filled, eviction of the table cached longest ago, and a
// thread that waits until another returns its tables.
#include "fake_user_mmu.h"

#include <kernel/user_mode_ctx_struct.h>
#include <mm/pgt_cache.h>
#include <mm/vm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr size_t SZ_2M = 0x200000;
constexpr vaddr_t base = fake_mmu::user_va_base;

// A context whose regions are given by hand, one page in each listed piece.
struct table_user {
	char ts_tag = 0;
	struct user_mode_ctx uctx = { };
	std::vector<std::unique_ptr<struct vm_region>> regs;

	explicit table_user(std::initializer_list<size_t> pieces)
	{
		TAILQ_INIT(&uctx.vm_info.regions);
		SLIST_INIT(&uctx.pgt_cache);
		uctx.ts_ctx = reinterpret_cast<struct ts_ctx *>(&ts_tag);
		for (size_t p : pieces)
			add(base + p * SZ_2M, SMALL_PAGE_SIZE);
	}

	~table_user() { pgt_flush(&uctx); }

	void add(vaddr_t va, size_t size)
	{
		regs.push_back(std::make_unique<struct vm_region>());
		regs.back()->va = va;
		regs.back()->size = size;
		TAILQ_INSERT_TAIL(&uctx.vm_info.regions, regs.back().get(), link);
	}

	std::vector<struct pgt *> held()
	{
		std::vector<struct pgt *> v;
		struct pgt *p = nullptr;

		SLIST_FOREACH(p, &uctx.pgt_cache, link)
			v.push_back(p);
		return v;
	}
};

class PgtCacheTest : public ::testing::Test {
protected:
	void SetUp() override { fake_mmu::reset(); }
};

TEST_F(PgtCacheTest, AtMostTenPieces)
{
	table_user ten({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 });
	table_user eleven({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
	// One region over three pieces, then a page in the last of them.
	table_user spanning({});

	EXPECT_TRUE(pgt_check_avail(&ten.uctx));
	EXPECT_FALSE(pgt_check_avail(&eleven.uctx));
	spanning.add(base + SZ_2M - SMALL_PAGE_SIZE, SZ_2M + 2 * SMALL_PAGE_SIZE);
	spanning.add(base + 2 * SZ_2M + 4 * SMALL_PAGE_SIZE, SMALL_PAGE_SIZE);
	pgt_get_all(&spanning.uctx);
	ASSERT_EQ(spanning.held().size(), 3u);
	EXPECT_EQ(spanning.held()[0]->vabase, base);
	EXPECT_EQ(spanning.held()[2]->vabase, base + 2 * SZ_2M);
	pgt_put_all(&spanning.uctx);
}

TEST_F(PgtCacheTest, TablesComeBackFilledAndAreEvictedOldestFirst)
{
	std::vector<std::unique_ptr<table_user>> users;
	std::vector<struct pgt *> first;

	users.push_back(std::make_unique<table_user>(std::initializer_list<size_t>{ 0, 3 }));
	pgt_get_all(&users[0]->uctx);
	first = users[0]->held();
	ASSERT_EQ(first.size(), 2u);
	for (auto *p : first) {
		EXPECT_EQ(p->ctx, users[0]->uctx.ts_ctx);
		EXPECT_FALSE(p->populated);
		p->populated = true;
		((uint64_t *)p->tbl)[7] = 0x1234;
	}
	pgt_put_all(&users[0]->uctx);
	EXPECT_TRUE(users[0]->held().empty());
	pgt_get_all(&users[0]->uctx);
	EXPECT_EQ(users[0]->held(), first);
	EXPECT_TRUE(first[0]->populated);
	EXPECT_EQ(((uint64_t *)first[1]->tbl)[7], 0x1234u);
	pgt_put_all(&users[0]->uctx);

	// Eight more contexts of one table each fill the cache.
	for (size_t n = 1; n <= 8; n++) {
		users.push_back(std::make_unique<table_user>(std::initializer_list<size_t>{ n }));
		pgt_get_all(&users[n]->uctx);
		pgt_put_all(&users[n]->uctx);
	}
	// A newcomer takes the table cached longest ago: the first context's
	// second table was returned first of all (a list keeps its order).
	table_user late({ 5 });
	pgt_get_all(&late.uctx);
	ASSERT_EQ(late.held().size(), 1u);
	EXPECT_EQ(late.held()[0], first[1]);
	EXPECT_EQ(first[1]->ctx, late.uctx.ts_ctx);
	EXPECT_FALSE(first[1]->populated);
	EXPECT_EQ(((uint64_t *)first[1]->tbl)[7], 0u);
	pgt_put_all(&late.uctx);
}

TEST_F(PgtCacheTest, RangesAreClearedAndFreed)
{
	table_user u({ 0, 1, 2 });
	table_user other({ 4 });

	pgt_get_all(&u.uctx);
	auto tables = u.held();
	for (auto *p : tables)
		memset(p->tbl, 0xff, PGT_SIZE);
	pgt_clear_range(&u.uctx, base + 0x1000, base + 0x3000);
	EXPECT_EQ(((uint64_t *)tables[0]->tbl)[0], ~0ULL);
	EXPECT_EQ(((uint64_t *)tables[0]->tbl)[1], 0u);
	EXPECT_EQ(((uint64_t *)tables[0]->tbl)[2], 0u);
	EXPECT_EQ(((uint64_t *)tables[0]->tbl)[3], ~0ULL);

	// Only a table whose whole 2 MiB lies inside the range goes.
	pgt_flush_range(&u.uctx, base + 0x1000, base + 2 * SZ_2M);
	EXPECT_EQ(u.held().size(), 2u);
	EXPECT_EQ(tables[1]->ctx, nullptr);
	pgt_put_all(&u.uctx);
	pgt_flush_range(&u.uctx, base, base + 3 * SZ_2M);
	EXPECT_EQ(tables[0]->ctx, nullptr);
	EXPECT_EQ(tables[2]->ctx, nullptr);

	// Freed tables are handed out again zeroed.
	pgt_get_all(&other.uctx);
	ASSERT_EQ(other.held().size(), 1u);
	for (size_t i = 0; i < 512; i++)
		ASSERT_EQ(((uint64_t *)other.held()[0]->tbl)[i], 0u);
	pgt_put_all(&other.uctx);
}

// All ten tables lent to one context: another thread waits until they are
// returned (broadcast with the mutex held, or the fake aborts), then evicts.
TEST_F(PgtCacheTest, AWaiterWakesWhenTablesAreReturned)
{
	table_user holder({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 });
	table_user waiter({ 20 });
	std::atomic<bool> returned{ false };
	std::atomic<bool> got{ false };

	pgt_get_all(&holder.uctx);
	ASSERT_EQ(holder.held().size(), 10u);
	std::thread t([&] {
		pgt_get_all(&waiter.uctx);
		EXPECT_TRUE(returned.load());
		got = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(got.load());
	returned = true;
	pgt_put_all(&holder.uctx);
	t.join();
	ASSERT_EQ(waiter.held().size(), 1u);
	EXPECT_EQ(waiter.held()[0]->vabase, base + 20 * SZ_2M);
	pgt_put_all(&waiter.uctx);
	// The holder finds nine of its tables still cached, and gets one back.
	pgt_get_all(&holder.uctx);
	EXPECT_EQ(holder.held().size(), 10u);
	pgt_put_all(&holder.uctx);
}

} // namespace
