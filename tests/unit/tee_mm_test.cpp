// Address-range pools: scripted allocation sequences checked against the
// list's invariants after every step, base and size rounding, statistics,
// the panics on misuse, and two threads sharing one pool.
#include <mm/tee_mm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kShift = 12;
constexpr size_t kGranule = size_t(1) << kShift;
constexpr paddr_t kBase = 0x82000000;

// Checks what must hold between any two operations: ranges inside the
// pool, ordered by offset in the pool's direction and disjoint, their sum
// reported as allocated, and the lock free again.
void expect_consistent(tee_mm_pool_t *pool)
{
	// A fatal assertion leaves just this helper, so the calling test carries on; what it guards
	// here is the dereference of the list head below.
	ASSERT_NE(pool->entry, nullptr);
	const bool hi = pool->flags & TEE_MM_POOL_HI_ALLOC;
	const uint64_t granules = pool->size >> pool->shift;
	uint64_t sum = 0;
	// The head is an empty marker, not an allocation. It sits at offset 0, or one past the last
	// granule for top-down pools, so the first real range is checked against it without a special
	// case.
	const tee_mm_entry_t *prev = pool->entry;

	EXPECT_EQ(prev->offset, hi ? granules : 0u);
	EXPECT_EQ(prev->size, 0u);
	for (const tee_mm_entry_t *e = prev->next; e; prev = e, e = e->next) {
		EXPECT_EQ(e->pool, pool);
		// Widened to 64 bits before adding, so that an offset near 2^32 cannot wrap and pass the
		// check.
		EXPECT_LE(uint64_t(e->offset) + e->size, granules);
		// Top-down, a range must end at or below the start of the one before it: 3 granules at 4
		// end at 7, where the previous range starts.
		if (hi)
			EXPECT_LE(uint64_t(e->offset) + e->size, prev->offset);
		else
			EXPECT_GE(e->offset, uint64_t(prev->offset) + prev->size);
		sum += e->size;
	}
	EXPECT_EQ(tee_mm_stats_allocated(pool), sum << pool->shift);
	// A plain read of the lock, so call this when no other thread is using the pool.
	EXPECT_EQ(pool->lock, 0u);
}

struct step {
	enum { alloc, free } op;
	// The index counts steps, not successful allocations: "exact_fit_and_one_more" frees step 1
	// because step 0 is the request that fails.
	size_t arg;		// alloc: bytes; free: index of an earlier alloc step
	int64_t offset;		// alloc: expected offset in granules, -1 for failure
};

struct script_case {
	const char *name;
	uint32_t flags;
	uint32_t granules;
	std::vector<step> steps;
};

constexpr size_t G(size_t n) { return n * kGranule; }

// Offsets name a range's lowest granule in both directions, so 3 granules from the top of 10 sit
// at 7. In "bottom_up_first_fit", freeing step 1 opens granules 3 to 5; a request for 2 takes 3
// and 4, and 4 granules no longer fit because only 5 and 9 are free. In "huge_sizes", 2^44 + 1
// bytes round up to 2^32 + 1 granules, which would look like one granule if cut to 32 bits.
const script_case script_cases[] = {
	{ "bottom_up_first_fit", TEE_MM_POOL_NO_FLAGS, 10,
	  { { step::alloc, G(3), 0 }, { step::alloc, G(3), 3 }, { step::alloc, G(3), 6 },
	    { step::free, 1, 0 }, { step::alloc, G(2), 3 }, { step::alloc, G(4), -1 },
	    { step::alloc, G(1), 5 }, { step::alloc, G(1), 9 }, { step::alloc, G(1), -1 } } },
	{ "top_down_first_fit", TEE_MM_POOL_HI_ALLOC, 10,
	  { { step::alloc, G(3), 7 }, { step::alloc, G(3), 4 }, { step::alloc, G(3), 1 },
	    { step::free, 1, 0 }, { step::alloc, G(2), 5 }, { step::alloc, G(4), -1 },
	    { step::alloc, G(1), 4 }, { step::alloc, G(1), 0 }, { step::alloc, G(1), -1 } } },
	// Sizes round up to whole granules; a partial granule still costs one.
	{ "rounding", TEE_MM_POOL_NO_FLAGS, 4,
	  { { step::alloc, 1, 0 }, { step::alloc, kGranule + 1, 1 },
	    { step::alloc, kGranule, 3 }, { step::alloc, 1, -1 } } },
	// An empty range takes no room, even in a full pool.
	{ "size_zero_bottom_up", TEE_MM_POOL_NO_FLAGS, 2,
	  { { step::alloc, 0, 0 }, { step::alloc, G(2), 0 }, { step::alloc, 0, 0 },
	    { step::alloc, 1, -1 } } },
	{ "size_zero_top_down", TEE_MM_POOL_HI_ALLOC, 2,
	  { { step::alloc, 0, 2 }, { step::alloc, G(2), 0 }, { step::alloc, 0, 2 },
	    { step::alloc, 1, -1 } } },
	{ "exact_fit_and_one_more", TEE_MM_POOL_NO_FLAGS, 8,
	  { { step::alloc, G(9), -1 }, { step::alloc, G(8), 0 }, { step::free, 1, 0 },
	    { step::alloc, G(8), 0 } } },
	// Sizes whose granule count overflows 32 bits, or whose rounding would
	// wrap, fail instead of yielding a small range.
	{ "huge_sizes", TEE_MM_POOL_NO_FLAGS, 8,
	  { { step::alloc, SIZE_MAX, -1 }, { step::alloc, (size_t(1) << 44) + 1, -1 },
	    { step::alloc, G(1), 0 } } },
	{ "holes_refilled_lowest_first", TEE_MM_POOL_NO_FLAGS, 6,
	  { { step::alloc, G(1), 0 }, { step::alloc, G(1), 1 }, { step::alloc, G(1), 2 },
	    { step::alloc, G(1), 3 }, { step::free, 0, 0 }, { step::free, 2, 0 },
	    { step::alloc, G(2), 4 }, { step::alloc, G(1), 0 }, { step::alloc, G(1), 2 },
	    { step::alloc, G(1), -1 } } },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// script_case; otherwise failures would show the parameter as raw bytes.
void PrintTo(const script_case &c, std::ostream *os)
{
	*os << c.name;
}

class tee_mm_script : public ::testing::TestWithParam<script_case> {};

TEST_P(tee_mm_script, OffsetsAndInvariants)
{
	const script_case &c = GetParam();
	tee_mm_pool_t pool;
	// One slot per step, so a free step's index applies directly. Slots of free steps and of
	// failed allocations stay null.
	std::vector<tee_mm_entry_t *> got(c.steps.size(), nullptr);

	ASSERT_TRUE(tee_mm_init(&pool, kBase, G(c.granules), kShift, c.flags));
	for (size_t i = 0; i < c.steps.size(); i++) {
		const step &s = c.steps[i];

		SCOPED_TRACE("step " + std::to_string(i));
		if (s.op == step::free) {
			// tee_mm_free ignores null, so without this check a script that frees a failed or
			// already freed step would pass unnoticed.
			ASSERT_NE(got[s.arg], nullptr);
			tee_mm_free(got[s.arg]);
			// Cleared so that the clean-up loop does not free the range a second time.
			got[s.arg] = nullptr;
		} else {
			got[i] = tee_mm_alloc(&pool, s.arg);
			if (s.offset < 0) {
				EXPECT_EQ(got[i], nullptr);
			} else {
				ASSERT_NE(got[i], nullptr);
				EXPECT_EQ(got[i]->offset, uint64_t(s.offset));
				EXPECT_EQ(tee_mm_get_smem(got[i]), kBase + uint64_t(s.offset) * kGranule);
			}
		}
		// Runs after failed allocations too, so a refused request must leave the list intact and
		// the lock released.
		expect_consistent(&pool);
	}
	for (tee_mm_entry_t *e : got)
		tee_mm_free(e);
	// Checked before tee_mm_final, since a finalised pool also reports itself empty and would hide
	// a range left behind.
	EXPECT_TRUE(tee_mm_is_empty(&pool));
	EXPECT_EQ(tee_mm_stats_allocated(&pool), 0u);
	tee_mm_final(&pool);
}

// The names become part of the test names, so they must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, tee_mm_script, ::testing::ValuesIn(script_cases),
			 [](const auto &info) { return std::string(info.param.name); });

struct init_case {
	paddr_t lo;
	paddr_size_t size;
	uint8_t shift;
	paddr_t want_lo;
	paddr_size_t want_size;
};

TEST(tee_mm, InitRoundsBaseUpAndEndDown)
{
	// The end is rounded, not the size: 0x1001 + 0x2000 ends at 0x3001, cut to 0x3000, and the
	// base moves up to 0x2000, leaving 0x1000. In the last case rounding the base up would pass
	// the top of the address space, so the expected base is the last granule boundary, with size
	// 0.
	const init_case cases[] = {
		{ 0x1000, 0x10000, 12, 0x1000, 0x10000 },
		{ 0x1001, 0x2000, 12, 0x2000, 0x1000 },
		{ 0x1000, 0x1fff, 12, 0x1000, 0x1000 },
		// Smaller than one aligned granule: empty, not a wrapped size.
		{ 0x1001, 0x10, 12, 0x2000, 0 },
		{ 0x1800, 0x1000, 12, 0x2000, 0 },
		{ 0x100, 0x1000, 8, 0x100, 0x1000 },
		{ UINT64_MAX - 0x10, 0x100, 12, UINT64_MAX & ~0xfffull, 0 },
	};

	for (const init_case &c : cases) {
		tee_mm_pool_t pool;

		SCOPED_TRACE(testing::Message() << std::hex << c.lo << "+" << c.size);
		ASSERT_TRUE(tee_mm_init(&pool, c.lo, c.size, c.shift, TEE_MM_POOL_NO_FLAGS));
		EXPECT_EQ(pool.lo, c.want_lo);
		EXPECT_EQ(pool.size, c.want_size);
		EXPECT_TRUE(tee_mm_is_empty(&pool));
		tee_mm_final(&pool);
	}
}

TEST(tee_mm, InitRefusesNullPool)
{
	EXPECT_FALSE(tee_mm_init(nullptr, 0, 0x1000, 12, TEE_MM_POOL_NO_FLAGS));
}

TEST(tee_mm, InitAssertsGranuleCountBelowLimit)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	tee_mm_pool_t pool;

	// 2^32 - 2 granules are allowed, 2^32 - 1 are not.
	ASSERT_TRUE(tee_mm_init(&pool, 0, (paddr_size_t(UINT32_MAX) - 1) << 4, 4,
				TEE_MM_POOL_NO_FLAGS));
	tee_mm_final(&pool);
	// The pattern is the text of the assertion itself, so rewording that condition in tee_mm_init
	// means changing it here too.
	EXPECT_DEATH(tee_mm_init(&pool, 0, paddr_size_t(UINT32_MAX) << 4, 4, TEE_MM_POOL_NO_FLAGS),
		     "\\(\\(uint64_t\\)size >> shift\\) < \\(uint64_t\\)UINT32_MAX");
}

TEST(tee_mm, TopDownFirstRangeAtTheTop)
{
	tee_mm_pool_t pool;

	ASSERT_TRUE(tee_mm_init(&pool, kBase, G(16), kShift, TEE_MM_POOL_HI_ALLOC));
	// 7 bytes short of 5 granules still costs 5, which puts the range at 16 - 5 = 11.
	tee_mm_entry_t *e = tee_mm_alloc(&pool, G(5) - 7);

	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->offset, 16u - 5u);
	EXPECT_EQ(e->size, 5u);
	EXPECT_EQ(tee_mm_get_smem(e) + G(5), kBase + G(16));
	tee_mm_free(e);
	tee_mm_final(&pool);
}

TEST(tee_mm, FinalLeavesNothingToAllocate)
{
	tee_mm_pool_t pool;

	ASSERT_TRUE(tee_mm_init(&pool, kBase, G(4), kShift, TEE_MM_POOL_NO_FLAGS));
	// The returned pointers are not kept, because the ranges must not be used or freed once the
	// pool is finalised.
	ASSERT_NE(tee_mm_alloc(&pool, G(1)), nullptr);
	ASSERT_NE(tee_mm_alloc(&pool, G(2)), nullptr);
	tee_mm_final(&pool);	// the ranges go with the pool
	EXPECT_EQ(pool.entry, nullptr);
	EXPECT_TRUE(tee_mm_is_empty(&pool));
	EXPECT_EQ(tee_mm_alloc(&pool, G(1)), nullptr);
	EXPECT_EQ(tee_mm_stats_allocated(&pool), 0u);
}

TEST(tee_mm, FreeIgnoresNullAndPoolless)
{
	// Zeroed, so its pool pointer is null.
	tee_mm_entry_t orphan = {};

	tee_mm_free(nullptr);
	tee_mm_free(&orphan);
}

TEST(tee_mm, MisusePanics)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	tee_mm_pool_t pool;
	tee_mm_pool_t empty;

	ASSERT_TRUE(tee_mm_init(&pool, kBase, G(4), kShift, TEE_MM_POOL_NO_FLAGS));
	tee_mm_entry_t *e = tee_mm_alloc(&pool, G(1));
	ASSERT_NE(e, nullptr);
	// Its contents equal those of the real entry, so a free that compared fields instead of the
	// entry's address would accept it.
	tee_mm_entry_t copy = *e;	// same pool, not on its list

	// The death statements run in a child process, so the parent's pool and its lock are untouched
	// and e can still be freed below.
	EXPECT_DEATH(tee_mm_free(&copy), "Panic 'invalid mm_entry'");
	EXPECT_DEATH(tee_mm_free(pool.entry), "Panic 'invalid mm_entry'");
	ASSERT_TRUE(tee_mm_init(&empty, 0x1001, 0x10, kShift, TEE_MM_POOL_NO_FLAGS));
	// A pool without a single granule panics even for an empty range, whereas a full pool grants
	// one and a finalised pool returns null.
	EXPECT_DEATH(tee_mm_alloc(&empty, 0), "Panic 'invalid pool'");
	tee_mm_final(&empty);
	tee_mm_free(e);
	tee_mm_final(&pool);
}

TEST(tee_mm, PoolStatistics)
{
	tee_mm_pool_t pool;
	struct pta_stats_alloc st;

	ASSERT_TRUE(tee_mm_init(&pool, kBase, G(16), kShift, TEE_MM_POOL_NO_FLAGS));
	tee_mm_entry_t *a = tee_mm_alloc(&pool, G(4));
	tee_mm_entry_t *b = tee_mm_alloc(&pool, G(6));
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	// Freed before the statistics are read, so that current use (4 granules) and peak (4 + 6 = 10)
	// differ.
	tee_mm_free(b);

	// A non-zero fill, so the zero checks below fail for a field that the call does not write.
	memset(&st, 0xa5, sizeof(st));
	tee_mm_get_pool_stats(&pool, &st, false);
	EXPECT_EQ(st.size, G(16));
	EXPECT_EQ(st.allocated, G(4));
	EXPECT_EQ(st.max_allocated, G(10));
	EXPECT_EQ(st.num_alloc_fail, 0u);
	EXPECT_EQ(st.biggest_alloc_fail, 0u);
	EXPECT_EQ(st.biggest_alloc_fail_used, 0u);
	EXPECT_EQ(st.desc[0], '\0');

	// The reset restarts the peak from the current use.
	tee_mm_get_pool_stats(&pool, &st, true);
	// The call that resets still reports the old peak; the next one shows the new.
	EXPECT_EQ(st.max_allocated, G(10));
	tee_mm_get_pool_stats(&pool, &st, false);
	EXPECT_EQ(st.max_allocated, G(4));
	EXPECT_EQ(st.allocated, G(4));
	EXPECT_EQ(pool.lock, 0u);

	tee_mm_free(a);
	tee_mm_final(&pool);
}

TEST(tee_mm, StatisticsCutTo32Bits)
{
	tee_mm_pool_t pool;
	struct pta_stats_alloc st;
	const paddr_size_t gib = paddr_size_t(1) << 30;

	ASSERT_TRUE(tee_mm_init(&pool, 0, 8 * gib, kShift, TEE_MM_POOL_NO_FLAGS));
	tee_mm_entry_t *e = tee_mm_alloc(&pool, 5 * gib);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(tee_mm_stats_allocated(&pool), 5 * gib);
	tee_mm_get_pool_stats(&pool, &st, false);
	// 8 GiB is 2^33, whose low 32 bits are zero; 5 GiB likewise keeps just the 1 GiB above 4 GiB.
	EXPECT_EQ(st.size, 0u);
	EXPECT_EQ(st.allocated, uint32_t(gib));
	EXPECT_EQ(st.max_allocated, uint32_t(gib));
	tee_mm_free(e);
	tee_mm_final(&pool);
}

// Two threads allocate and free in one pool; each claims the granules of
// its ranges in a shared map, so any overlap the lock fails to prevent is
// caught at the claim.
TEST(tee_mm, TwoThreadsNeverShareAGranule)
{
	constexpr uint32_t granules = 256;
	tee_mm_pool_t pool;
	// The atomics start at 0, meaning unclaimed, so thread ids must not be 0.
	std::vector<std::atomic<int>> owner(granules);
	std::atomic<int> overlaps{0};
	std::atomic<int> ready{0};

	ASSERT_TRUE(tee_mm_init(&pool, kBase, G(granules), kShift, TEE_MM_POOL_NO_FLAGS));
	auto worker = [&](int id) {
		std::mt19937 rng(id);
		std::vector<tee_mm_entry_t *> held;

		// Start together, so the two walk the list at the same time.
		ready++;
		while (ready.load() < 2)
			;
		for (int i = 0; i < 100000; i++) {
			// Up to 48 ranges of at most 4 granules is 192 for one thread, but 384 for both, more
			// than the pool's 256. A failed allocation is therefore normal and skipped.
			if (held.size() < 48 && (rng() & 1)) {
				tee_mm_entry_t *e = tee_mm_alloc(&pool, G(1 + rng() % 4));

				if (!e)
					continue;
				for (uint32_t g = e->offset; g < e->offset + e->size; g++) {
					// Set anew for each granule, because a failed exchange overwrites it with the
					// owner found.
					int none = 0;

					if (!owner[g].compare_exchange_strong(none, id))
						overlaps++;
				}
				held.push_back(e);
			} else if (!held.empty()) {
				size_t k = rng() % held.size();
				tee_mm_entry_t *e = held[k];

				// The claims must go before the free: afterwards the other thread may be given
				// these granules at once and would count a false overlap.
				for (uint32_t g = e->offset; g < e->offset + e->size; g++)
					owner[g].store(0);
				held.erase(held.begin() + k);
				tee_mm_free(e);
			}
		}
		// Hands back what is still held, so that the pool can be checked for emptiness after the
		// joins.
		for (tee_mm_entry_t *e : held) {
			for (uint32_t g = e->offset; g < e->offset + e->size; g++)
				owner[g].store(0);
			tee_mm_free(e);
		}
	};
	std::thread t1(worker, 1);
	std::thread t2(worker, 2);

	t1.join();
	t2.join();
	EXPECT_EQ(overlaps.load(), 0);
	EXPECT_TRUE(tee_mm_is_empty(&pool));
	expect_consistent(&pool);
	tee_mm_final(&pool);
}

} // namespace
