// Allocator contexts checked against the heap's layout invariants after
// every step of scripted and random sequences, the edge cases of each entry
// point, and the scratch pools built on them.
#include <bget.h>
#include <malloc.h>
#include <mempool.h>
#include <util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "fake_heap_env.h"

namespace {

// Pools start on a page boundary because some tests work out exact block positions from it, such
// as the 64-byte alignment cases further down.
constexpr size_t kPage = 4096;
// Block sizes include this header, so the usable bytes of a block are its size less kHdr. The
// cases below show it to be 16: a 16-byte payload makes a 32-byte block.
constexpr bufsize kHdr = sizeof(struct bhead);

struct free_deleter {
	void operator()(void *p) const { std::free(p); }
};

// A context over a page-aligned buffer of its own.
class heap {
public:
	// aligned_alloc wants a size that is a multiple of the alignment, hence the rounding, while
	// the pool gets exactly len bytes: heap(2048) owns 4096 bytes but manages 2048.
	explicit heap(size_t len = 64 * 1024)
		: mem_(static_cast<unsigned char *>(std::aligned_alloc(kPage, ROUNDUP(len, kPage))))
	{
		// The context starts out indeterminate, so it is initialised before the pool is added.
		// Adding the pool also places the array of pools inside the heap, so a fresh context
		// already counts one 32-byte block as allocated.
		raw_malloc_init_ctx(&ctx);
		raw_malloc_add_pool(&ctx, mem_.get(), len);
	}

	unsigned char *mem() { return mem_.get(); }
	struct pta_stats_alloc stats()
	{
		struct pta_stats_alloc s;
		raw_malloc_get_stats(&ctx, &s);
		return s;
	}

	// The free list is a ring through a head embedded in this member, so blocks in the pool point
	// back into ctx and the object has to stay where it was built.
	struct malloc_ctx ctx;

private:
	// The context points into this buffer. Destruction returns it whole, so tests may leave blocks
	// allocated.
	std::unique_ptr<unsigned char, free_deleter> mem_;
};

// Works for payloads obtained without a caller header, where the block header ends exactly where
// the payload begins.
struct bhead *header_of(void *p)
{
	return reinterpret_cast<struct bhead *>(static_cast<char *>(p) - kHdr);
}

// An allocated block stores its size negated, so the result is positive for live blocks only. It
// covers header and rounding: a request for 100 bytes is rounded up to 112 and gives 128.
bufsize block_size(void *p)
{
	return -header_of(p)->bsize;
}

// Blocks lie back to back, so the end of a live block is the next header, which may be the end
// marker of the pool.
struct bhead *block_above(void *p)
{
	return reinterpret_cast<struct bhead *>(reinterpret_cast<char *>(header_of(p)) +
						block_size(p));
}

// Every pool walked block by block and the free list walked link by link
// must tell the same story.
::testing::AssertionResult heap_consistent(struct malloc_ctx *ctx)
{
	// The pool walk gathers the addresses of the free blocks and the byte total of the allocated
	// ones. The list and the totalloc counter are then held against these two results.
	std::vector<const void *> free_blocks;
	bufsize allocated = 0;

	for (size_t i = 0; i < ctx->pool_len; i++) {
		char *p = static_cast<char *>(ctx->pool[i].buf);
		// The last header-sized piece of a pool is its end marker. A 48-byte pool is therefore one
		// 32-byte free block followed by 16 bytes of marker.
		char *marker = p + ctx->pool[i].len - kHdr;
		bool below_free = false;
		bufsize below_size = 0;

		for (;;) {
			auto *b = reinterpret_cast<struct bhead *>(p);

			if (reinterpret_cast<uintptr_t>(p) % SizeQuant)
				return ::testing::AssertionFailure() << "misaligned block " << (void *)p;
			// prevfree holds the size of the free block directly below, or 0 if that block is
			// allocated or the pool starts here. Testing it ahead of the end marker covers the
			// marker's own field too.
			if (b->prevfree != (below_free ? below_size : 0))
				return ::testing::AssertionFailure()
				       << "prevfree " << b->prevfree << " at " << (void *)p;
			if (b->bsize == ESent) {
				if (p != marker)
					return ::testing::AssertionFailure() << "end marker misplaced";
				break;
			}
			// Positive means free, negative allocated. A zero size has to be caught before p
			// advances, or the walk would stay on one block for ever, and a size reaching beyond
			// the marker would lead it out of the pool.
			bufsize size = b->bsize > 0 ? b->bsize : -b->bsize;
			if (!size || size % SizeQuant || p + size > marker)
				return ::testing::AssertionFailure()
				       << "bad size " << b->bsize << " at " << (void *)p;
			if (b->bsize > 0) {
				// A release merges with free neighbours at once, so two adjacent free blocks mean
				// that a merge was missed.
				if (below_free)
					return ::testing::AssertionFailure() << "two free neighbours";
				// A free block keeps its list links in its own bytes and cannot be smaller than
				// the struct that holds them.
				if (size < (bufsize)sizeof(struct bfhead))
					return ::testing::AssertionFailure() << "free block of " << size;
				free_blocks.push_back(p);
			} else {
				// Headers are part of this total, as they are of totalloc.
				allocated += size;
			}
			below_free = b->bsize > 0;
			below_size = size;
			p += size;
		}
	}

	// binary_search needs sorted input, and the address order holds within a pool but not
	// necessarily across pools.
	std::sort(free_blocks.begin(), free_blocks.end());
	size_t listed = 0;
	struct bfhead *head = &ctx->poolset.freelist;
	// The list is circular, so the walk ends on reaching the head again; an empty list ends it
	// immediately.
	for (struct bfhead *f = head->ql.flink; f != head; f = f->ql.flink) {
		if (f->ql.flink->ql.blink != f || f->ql.blink->ql.flink != f)
			return ::testing::AssertionFailure() << "broken links at " << f;
		if (!std::binary_search(free_blocks.begin(), free_blocks.end(), f))
			return ::testing::AssertionFailure() << "listed block is not free: " << f;
		// Bounds the walk in case the links form a cycle that bypasses the head.
		if (++listed > free_blocks.size())
			return ::testing::AssertionFailure() << "free list loops";
	}
	// The listed addresses were all found among the free blocks, so a lower count means that the
	// list has lost one.
	if (listed != free_blocks.size())
		return ::testing::AssertionFailure()
		       << listed << " listed, " << free_blocks.size() << " free";
	if (allocated != ctx->poolset.totalloc)
		return ::testing::AssertionFailure()
		       << "totalloc " << ctx->poolset.totalloc << ", blocks " << allocated;
	return ::testing::AssertionSuccess();
}

enum class op { alloc, memalign, calloc, realloc, free, free_wipe };

// Drives a context through slots of live allocations, each filled with its
// own byte so that any overlap or stray write shows at release.
class exerciser {
public:
	// Slot numbers given to run index the vector unchecked and must stay below slots.
	explicit exerciser(size_t pool_len, size_t slots = 64) : h(pool_len), live_(slots) {}

	// Returns whether the operation produced a block.
	bool run(op o, size_t slot, size_t size, size_t align = 0)
	{
		live &l = live_[slot];
		void *p = nullptr;

		// The three allocating operations empty the slot first, so the old block's space can serve
		// the new request. realloc instead needs the old block alive and hands it over.
		switch (o) {
		case op::alloc:
			release(slot, false);
			p = raw_malloc(0, 0, size, &h.ctx);
			break;
		case op::memalign:
			release(slot, false);
			p = raw_memalign(0, 0, align, size, &h.ctx);
			break;
		case op::calloc:
			release(slot, false);
			p = raw_calloc(0, 0, 1, size, &h.ctx);
			// Has to come before the fill at the end of run, which overwrites the zeroes.
			if (p)
				check_zero(p);
			break;
		case op::realloc:
			// Checked before the call so that earlier damage is not blamed on the copy. An empty
			// slot passes a null pointer and size 0, which turns this into a plain allocation.
			check_fill(l);
			p = raw_realloc(l.p, 0, 0, size, &h.ctx);
			// After a failure the old block still belongs to the slot, so its contents must be
			// intact and the slot's record stays as it was.
			if (!p) {
				check_fill(l);
				return false;
			}
			// The bytes common to both sizes must have moved along: growing 50 to 500 checks 50
			// bytes, shrinking 500 to 10 checks 10.
			for (size_t i = 0; i < std::min(l.size, size); i++)
				EXPECT_EQ(static_cast<unsigned char *>(p)[i], l.fill) << "byte " << i;
			break;
		case op::free:
		case op::free_wipe:
			release(slot, o == op::free_wipe);
			return false;
		}
		if (!p)
			return false;

		// Alignments below the quantum still yield the quantum, so a memalign request for 8 is
		// checked against 16. The other operations ignore the align argument.
		align = o == op::memalign ? std::max<size_t>(align, SizeQuant) : SizeQuant;
		EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
		// A size of 0 is checked as one byte, because such a block has usable space as well.
		EXPECT_TRUE(raw_malloc_buffer_is_within_alloced(&h.ctx, p, std::max<size_t>(size, 1)));
		// Overwriting the record loses nothing: by now the slot's previous block has gone, through
		// release or through raw_realloc.
		l = {static_cast<unsigned char *>(p), size, next_fill_++};
		std::memset(l.p, l.fill, l.size);
		return true;
	}

	void release_all()
	{
		for (size_t i = 0; i < live_.size(); i++)
			release(i, false);
	}

	heap h;

private:
	struct live {
		unsigned char *p = nullptr;
		size_t size = 0;
		unsigned char fill = 0;
	};

	// Stops at the first wrong byte, so a trampled block gives one failure instead of one for each
	// byte.
	void check_fill(const live &l)
	{
		for (size_t i = 0; i < l.size; i++) {
			if (l.p[i] != l.fill) {
				ADD_FAILURE() << "block " << (void *)l.p << " overwritten at " << i;
				return;
			}
		}
	}

	void check_zero(void *p)
	{
		auto *c = static_cast<unsigned char *>(p);
		// The whole usable area must be zero, not just the bytes asked for: a calloc of 2900 is
		// checked over 2912.
		size_t usable = block_size(p) - kHdr;

		EXPECT_TRUE(std::all_of(c, c + usable, [](unsigned char v) { return !v; }));
	}

	void release(size_t slot, bool wipe)
	{
		live &l = live_[slot];

		if (!l.p)
			return;
		// Compared before the release, since raw_free may write list links or the wipe pattern
		// over the payload.
		check_fill(l);
		raw_free(l.p, &h.ctx, wipe);
		// Emptying the slot makes another release of it do nothing, which release_all relies on.
		l = {};
	}

	std::vector<live> live_;
	// Wraps from 255 to 0, so 256 blocks in a row get different fills.
	unsigned char next_fill_ = 1;
};

struct step {
	op o;
	size_t slot;
	size_t size;
	size_t align;
	// False for the releasing steps as well as for refused allocations, because run returns false
	// for both.
	bool expect_block;
};

struct script {
	const char *name;
	size_t pool_len;
	std::vector<step> steps;
};

// Sizes are chosen against the pool length. In the 2048-byte script, 16 bytes of marker and 32 of
// pool array leave 2000. The 1500-byte block takes 1520, so neither 1000 more nor a move to 1800
// fits in the other 480. Once it is released, 1900 needs 1920 and fits.
const script scripts[] = {
	{"free_in_allocation_order", 8192,
	 {{op::alloc, 0, 100, 0, true}, {op::alloc, 1, 200, 0, true}, {op::alloc, 2, 300, 0, true},
	  {op::free, 0, 0, 0, false}, {op::free, 1, 0, 0, false}, {op::free, 2, 0, 0, false}}},
	{"free_in_reverse_order", 8192,
	 {{op::alloc, 0, 100, 0, true}, {op::alloc, 1, 200, 0, true}, {op::alloc, 2, 300, 0, true},
	  {op::free, 2, 0, 0, false}, {op::free, 1, 0, 0, false}, {op::free, 0, 0, 0, false}}},
	{"middle_block_merges_both_sides", 8192,
	 {{op::alloc, 0, 64, 0, true}, {op::alloc, 1, 64, 0, true}, {op::alloc, 2, 64, 0, true},
	  {op::alloc, 3, 64, 0, true}, {op::free, 0, 0, 0, false}, {op::free, 2, 0, 0, false},
	  {op::free, 1, 0, 0, false}, {op::alloc, 0, 150, 0, true}, {op::free, 3, 0, 0, false}}},
	{"large_alignments_leave_free_excess", 32768,
	 {{op::memalign, 0, 10, 64, true}, {op::memalign, 1, 100, 256, true},
	  {op::memalign, 2, 1, 4096, true}, {op::memalign, 3, 50, 32, true},
	  {op::memalign, 4, 4000, 2048, true}, {op::free, 1, 0, 0, false},
	  {op::free, 0, 0, 0, false}, {op::free, 3, 0, 0, false}, {op::free, 2, 0, 0, false}}},
	{"realloc_grows_and_shrinks", 8192,
	 {{op::alloc, 0, 50, 0, true}, {op::alloc, 1, 20, 0, true}, {op::realloc, 0, 500, 0, true},
	  {op::realloc, 0, 10, 0, true}, {op::realloc, 0, 0, 0, true}, {op::realloc, 2, 40, 0, true}}},
	{"calloc_and_size_zero", 8192,
	 {{op::alloc, 0, 3000, 0, true}, {op::free, 0, 0, 0, false}, {op::calloc, 1, 2900, 0, true},
	  {op::alloc, 2, 0, 0, true}, {op::alloc, 3, 0, 0, true}, {op::free, 2, 0, 0, false}}},
	{"exhaustion_then_recovery", 2048,
	 {{op::alloc, 0, 1500, 0, true}, {op::alloc, 1, 1000, 0, false}, {op::realloc, 0, 1800, 0, false},
	  {op::free_wipe, 0, 0, 0, false}, {op::alloc, 1, 1900, 0, true}}},
};

class heap_script : public ::testing::TestWithParam<script> {};

TEST_P(heap_script, keeps_layout_invariants_and_returns_to_one_block)
{
	const script &s = GetParam();
	exerciser e(s.pool_len);
	// A fresh pool has a single free block. Its size is the yardstick for the end of the script,
	// when the pool array is still allocated just as it is now.
	bufsize initial = e.h.ctx.poolset.freelist.ql.flink->bh.bsize;

	ASSERT_TRUE(heap_consistent(&e.h.ctx));
	for (size_t i = 0; i < s.steps.size(); i++) {
		const step &st = s.steps[i];

		EXPECT_EQ(e.run(st.o, st.slot, st.size, st.align), st.expect_block) << "step " << i;
		// Fatal on purpose: further steps on a broken layout would follow bad sizes and links.
		ASSERT_TRUE(heap_consistent(&e.h.ctx)) << "after step " << i;
	}
	e.release_all();
	ASSERT_TRUE(heap_consistent(&e.h.ctx));
	struct bfhead *head = &e.h.ctx.poolset.freelist;
	// In a ring the two links of the head are equal only if it holds at most one block.
	ASSERT_EQ(head->ql.flink, head->ql.blink) << "more than one free block";
	EXPECT_EQ(head->ql.flink->bh.bsize, initial);
}

// gtest allows only letters, digits and underscores in these suffixes and needs them unique, so
// script names must keep to that.
INSTANTIATE_TEST_SUITE_P(sequences, heap_script, ::testing::ValuesIn(scripts),
			 [](const auto &info) { return std::string(info.param.name); });

TEST(heap_random, invariants_hold_over_a_long_mixed_sequence)
{
	exerciser e(48 * 1024);
	// The seed is fixed and the output of mt19937 is set by the standard, so a failing operation
	// number can be reproduced.
	std::mt19937 rng(20240613);
	// The 0 entry is an alignment that raw_memalign refuses, so refusals are mixed into the
	// sequence.
	const size_t aligns[] = {0, 8, 32, 64, 128, 1024, 4096};
	size_t served = 0;

	for (int i = 0; i < 100000; i++) {
		// Must match the exerciser's default number of slots.
		size_t slot = rng() % 64;
		unsigned int kind = rng() % 100;
		// Seven sizes in eight stay below 512; the eighth may reach 5999, which fragments the pool
		// and drives it to exhaustion.
		size_t size = rng() % 8 ? rng() % 512 : rng() % 6000;
		op o = kind < 35 ? op::alloc :
		       kind < 45 ? op::memalign :
		       kind < 55 ? op::calloc :
		       kind < 70 ? op::realloc :
		       kind < 90 ? op::free : op::free_wipe;

		served += e.run(o, slot, size, aligns[rng() % std::size(aligns)]);
		ASSERT_TRUE(heap_consistent(&e.h.ctx)) << "after operation " << i;
		// The checks inside the exerciser are not fatal, so this stops at the first operation that
		// trips one and reports its number.
		if (::testing::Test::HasFailure())
			FAIL() << "at operation " << i;
	}
	// Guards against an empty success: about 70 percent of the operations ask for a block, and a
	// good share of them must be served for the run to mean anything.
	EXPECT_GT(served, 30000u);
	EXPECT_GT(e.h.stats().num_alloc_fail, 0u) << "the sequence never hit exhaustion";
	e.release_all();
	EXPECT_TRUE(heap_consistent(&e.h.ctx));
}

TEST(heap_edge, size_zero_gives_distinct_usable_blocks)
{
	heap h;
	void *a = raw_malloc(0, 0, 0, &h.ctx);
	void *b = raw_malloc(0, 0, 0, &h.ctx);

	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_NE(a, b);
	// Even an empty request gets 16 usable bytes, which makes the block 32 bytes, just enough for
	// the links once it is freed.
	EXPECT_EQ(block_size(a), kHdr + 16);
	std::memset(a, 0xa5, 16);
	// b was placed after a and a different pattern is written to it, so an overlap would change
	// the byte of a that is read next.
	std::memset(b, 0x5a, 16);
	EXPECT_EQ(static_cast<unsigned char *>(a)[15], 0xa5);
	EXPECT_TRUE(heap_consistent(&h.ctx));
}

TEST(heap_edge, memalign_accepts_only_powers_of_two)
{
	const struct {
		size_t align;
		bool ok;
		size_t expect_align;
	} cases[] = {
		{0, false, 0}, {3, false, 0}, {24, false, 0}, {1, true, 16},
		{8, true, 16}, {16, true, 16}, {64, true, 64}, {4096, true, 4096},
	};
	heap h;

	for (const auto &c : cases) {
		// Taken anew for each alignment, so the comparison below covers the accepted requests as
		// well as the refused ones.
		uint32_t fails = h.stats().num_alloc_fail;
		void *p = raw_memalign(0, 0, c.align, 40, &h.ctx);

		EXPECT_EQ(p != nullptr, c.ok) << "alignment " << c.align;
		if (p)
			EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.expect_align, 0u);
		// A refused alignment is not an allocation failure.
		EXPECT_EQ(h.stats().num_alloc_fail, fails);
	}
	EXPECT_TRUE(heap_consistent(&h.ctx));
}

TEST(heap_edge, page_alignment_returns_excess_above_as_free_block)
{
	heap h;
	void *p = raw_memalign(0, 0, 4096, 100, &h.ctx);

	ASSERT_NE(p, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
	// 100 bytes round up to 112, and the large alignment must not inflate the block itself.
	EXPECT_EQ(block_size(p), kHdr + 112);
	struct bhead *above = block_above(p);
	// The free space ends at offset 65488. An ordinary 128-byte block there would have its payload
	// at 65376, which moves down to 61440. The block then ends at 61552 and 3936 bytes above it
	// are handed back.
	EXPECT_GE(above->bsize, 48);
	EXPECT_EQ(above->prevfree, 0);
	EXPECT_TRUE(heap_consistent(&h.ctx));
}

TEST(heap_edge, excess_above_an_aligned_block_is_freed_from_48_bytes)
{
	// In a fresh 64 KiB page-aligned heap the free block ends 16 bytes
	// above a 64-byte boundary, so the payload size sets the excess.
	const struct {
		size_t payload;
		bufsize excess;
		bufsize block;
	} cases[] = {
		{16, 0, 32},
		{48, 32, 96},	// 32 bytes stay inside the allocation
		{32, 48, 48},	// 48 bytes become a free block
	};
	for (const auto &c : cases) {
		heap h;
		void *p = raw_memalign(0, 0, 64, c.payload, &h.ctx);

		ASSERT_NE(p, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
		EXPECT_EQ(block_size(p), c.block) << "payload " << c.payload;
		// The neighbour is free only in the 48-byte case; otherwise it is the allocated block that
		// was there from the start.
		EXPECT_EQ(block_above(p)->bsize > 0, c.excess == 48);
		EXPECT_TRUE(heap_consistent(&h.ctx));
	}
}

TEST(heap_edge, remainder_below_an_allocation_is_zero_or_a_free_block)
{
	heap h(4096);
	// Live blocks around a 256-byte hole; the only other free block left
	// is 48 bytes, too small for any case below.
	void *top = raw_malloc(0, 0, 1000, &h.ctx);
	void *hole = raw_malloc(0, 0, 256 - kHdr, &h.ctx);
	// Blocks are cut from the top of the free space, so this one lands below the hole. The 4048
	// bytes free at the start, less 1024, 256 and 2720, leave 48.
	void *bottom = raw_malloc(0, 0, 2704, &h.ctx);
	ASSERT_TRUE(top && hole && bottom);
	ASSERT_EQ(h.ctx.poolset.freelist.ql.flink->bh.bsize, 48);
	// Both neighbours are live, so the hole stays a separate free block of 256 bytes.
	raw_free(hole, &h.ctx, false);
	char *hole_start = reinterpret_cast<char *>(header_of(hole));

	// The block is cut from the upper end of the hole, so a remainder shows as an offset. Payload
	// 208 needs 224 and leaves 32, the size of struct bfhead; payload 224 needs 240 and would
	// leave 16, too little for the links.
	const struct {
		size_t payload;
		bufsize offset;		// of the new block's header in the hole
		bufsize size;
	} cases[] = {
		{240, 0, 256},		// exact fit
		{224, 0, 256},		// a 16-byte remainder cannot exist: whole hole
		{208, 32, 224},		// a 32-byte remainder stays free below
		{200, 32, 224},
	};
	for (const auto &c : cases) {
		void *p = raw_malloc(0, 0, c.payload, &h.ctx);

		ASSERT_NE(p, nullptr) << "payload " << c.payload;
		EXPECT_EQ(reinterpret_cast<char *>(header_of(p)) - hole_start, c.offset);
		EXPECT_EQ(block_size(p), c.size);
		EXPECT_TRUE(heap_consistent(&h.ctx));
		// Merges with any remainder, so the next case finds the full 256-byte hole again.
		raw_free(p, &h.ctx, false);
	}
}

TEST(heap_edge, calloc_zeroes_the_usable_block_and_counts_overflow_once)
{
	heap h;
	void *p = raw_malloc(0, 0, 200, &h.ctx);
	// Dirties the block so that the later zero check proves something, which requires calloc to
	// return this same block.
	std::memset(p, 0xaa, block_size(p) - kHdr);
	raw_free(p, &h.ctx, false);

	unsigned char *c = static_cast<unsigned char *>(raw_calloc(0, 0, 10, 20, &h.ctx));
	ASSERT_EQ(c, p);
	EXPECT_TRUE(std::all_of(c, c + block_size(c) - kHdr, [](unsigned char v) { return !v; }));

	// The second product is 2 to the power of 64, which wraps to 0 and could pass for an empty
	// request. The third overflows through the footer instead of the product.
	const struct {
		size_t ftr, nmemb, size;
	} overflows[] = {
		{0, SIZE_MAX / 2, 3},
		{0, 1ULL << 32, 1ULL << 32},
		{SIZE_MAX, 1, 1},
	};
	for (const auto &o : overflows) {
		uint32_t fails = h.stats().num_alloc_fail;

		EXPECT_EQ(raw_calloc(0, o.ftr, o.nmemb, o.size, &h.ctx), nullptr);
		EXPECT_EQ(h.stats().num_alloc_fail, fails + 1);
	}
	EXPECT_TRUE(heap_consistent(&h.ctx));
}

TEST(heap_edge, realloc_needs_room_for_both_blocks_and_keeps_ptr_on_failure)
{
	heap h(2048);
	char *p = static_cast<char *>(raw_malloc(0, 0, 1000, &h.ctx));
	ASSERT_NE(p, nullptr);
	std::memset(p, 0x3c, 1000);
	// The 1000-byte block takes 1024 of the 2000 free bytes. The other 976 cannot hold the 1216
	// that 1200 bytes need, while the whole 2000 can.
	uint32_t fails = h.stats().num_alloc_fail;

	// 1200 bytes would fit once p is released, not beside it.
	EXPECT_EQ(raw_realloc(p, 0, 0, 1200, &h.ctx), nullptr);
	EXPECT_EQ(h.stats().num_alloc_fail, fails + 1);
	EXPECT_EQ(h.stats().biggest_alloc_fail, 1200u);
	EXPECT_TRUE(std::all_of(p, p + 1000, [](char v) { return v == 0x3c; }));
	EXPECT_TRUE(raw_malloc_buffer_is_within_alloced(&h.ctx, p, 1000));
	EXPECT_TRUE(heap_consistent(&h.ctx));
	raw_free(p, &h.ctx, false);
	// Proves the point of the failed call: the same size is served as soon as p is gone.
	EXPECT_NE(raw_malloc(0, 0, 1200, &h.ctx), nullptr);
}

TEST(heap_edge, realloc_of_null_places_like_malloc)
{
	heap a, b;
	void *pm = raw_malloc(0, 0, 300, &a.ctx);
	void *pr = raw_realloc(nullptr, 0, 0, 300, &b.ctx);

	ASSERT_TRUE(pm && pr);
	// The heaps have different base addresses, so offsets are compared.
	EXPECT_EQ(static_cast<char *>(pm) - reinterpret_cast<char *>(a.mem()),
		  static_cast<char *>(pr) - reinterpret_cast<char *>(b.mem()));
	EXPECT_EQ(block_size(pm), block_size(pr));
}

TEST(heap_edge, realloc_copies_the_smaller_of_usable_and_new_size)
{
	const struct {
		size_t old_size, new_size, copied;
	} cases[] = {
		{100, 40, 40},	// shrink: the new size
		{100, 300, 112},	// grow: the old block's whole usable area
		{16, 16, 16},
	};
	for (const auto &c : cases) {
		heap h;
		auto *p = static_cast<unsigned char *>(raw_malloc(0, 0, c.old_size, &h.ctx));
		size_t usable = block_size(p) - kHdr;
		for (size_t i = 0; i < usable; i++)
			p[i] = static_cast<unsigned char>(i + 1);
		// Make the new block's bytes distinguishable from a copy.
		void *probe = raw_malloc(0, 0, c.new_size, &h.ctx);
		std::memset(probe, 0xee, block_size(probe) - kHdr);
		// The space returns to the free block it was cut from, and realloc is expected to cut the
		// same piece again, filler included. Placement elsewhere would fail the tail check.
		raw_free(probe, &h.ctx, false);

		auto *q = static_cast<unsigned char *>(raw_realloc(p, 0, 0, c.new_size, &h.ctx));
		ASSERT_NE(q, nullptr);
		size_t n = 0;
		// Counts the leading bytes that carry the pattern. The bound comes first, so a completely
		// filled block is not read past its end.
		while (n < block_size(q) - kHdr && q[n] == static_cast<unsigned char>(n + 1))
			n++;
		EXPECT_EQ(n, c.copied) << c.old_size << " -> " << c.new_size;
		// Shrinking to 40 bytes gives 48 usable ones, and the last 8 must still be filler. With 16
		// to 16 the range is empty and the check holds trivially.
		EXPECT_TRUE(std::all_of(q + c.copied, q + block_size(q) - kHdr,
					[](unsigned char v) { return v == 0xee; }))
			<< "copied past the old block";
		EXPECT_TRUE(heap_consistent(&h.ctx));
	}
}

TEST(heap_edge, free_wipe_fills_released_bytes_outside_surviving_header)
{
	// Three neighbours; the middle one is released with wiping after its
	// neighbours were set up as the case says.
	const struct {
		const char *name;
		bool free_lower;
		bool free_upper;
	} cases[] = {
		{"between_live_blocks", false, false},
		{"absorbed_by_free_block_below", true, false},
		{"merging_free_block_above", false, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		heap h;
		// The guards stay allocated and keep the three blocks from merging with anything outside
		// the group.
		void *guard_top = raw_malloc(0, 0, 64, &h.ctx);
		void *upper = raw_malloc(0, 0, 96, &h.ctx);
		void *mid = raw_malloc(0, 0, 160, &h.ctx);
		void *lower = raw_malloc(0, 0, 96, &h.ctx);
		void *guard_bottom = raw_malloc(0, 0, 64, &h.ctx);
		ASSERT_TRUE(guard_top && upper && mid && lower && guard_bottom);
		ASSERT_LT(lower, mid);
		ASSERT_LT(mid, upper);

		// Addresses and size are read while the blocks are live, since the releases rewrite the
		// headers.
		char *mid_hdr = reinterpret_cast<char *>(header_of(mid));
		char *upper_hdr = reinterpret_cast<char *>(header_of(upper));
		bufsize mid_size = block_size(mid);
		if (c.free_lower)
			raw_free(lower, &h.ctx, false);
		if (c.free_upper)
			raw_free(upper, &h.ctx, false);
		// Zeroed first, so a 0x55 found later can only stem from the wipe.
		std::memset(mid, 0, mid_size - kHdr);
		raw_free(mid, &h.ctx, true);

		// A header that ends up inside a larger free block is wiped as well, while one that now
		// describes the free block survives with its links. For the 176-byte middle block this
		// gives 144 wiped bytes between live neighbours, 176 when absorbed below, and 176 when
		// merging above, 32 of them the upper block's old header and links.
		char *wipe_start = c.free_lower ? mid_hdr : mid_hdr + sizeof(struct bfhead);
		char *wipe_end = mid_hdr + mid_size + (c.free_upper ? sizeof(struct bfhead) : 0);
		EXPECT_TRUE(std::all_of(wipe_start, wipe_end, [](char v) { return v == 0x55; }));
		EXPECT_NE(*(upper_hdr + sizeof(struct bfhead)), 0x55) << "wiped too far";
		EXPECT_TRUE(heap_consistent(&h.ctx));
	}
}

TEST(heap_death, releasing_twice_stops_at_a_block_check)
{
	// The threadsafe style runs the test binary anew for each death statement. The heaps are built
	// inside the statements, so the parent process keeps no damaged one.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			heap h;
			(void)raw_malloc(0, 0, 64, &h.ctx);
			void *p = raw_malloc(0, 0, 64, &h.ctx);
			(void)raw_malloc(0, 0, 64, &h.ctx);
			raw_free(p, &h.ctx, false);
			raw_free(p, &h.ctx, false);
		},
		"b->bh.bsize < 0");
	// Once absorbed by the free block below, the stale header still reads
	// allocated; the neighbour above gives the double release away.
	EXPECT_DEATH(
		{
			heap h;
			void *p = raw_malloc(0, 0, 64, &h.ctx);
			void *lower = raw_malloc(0, 0, 64, &h.ctx);
			(void)raw_malloc(0, 0, 64, &h.ctx);
			raw_free(lower, &h.ctx, false);
			raw_free(p, &h.ctx, false);
			raw_free(p, &h.ctx, false);
		},
		"BH\\(\\(char \\*\\) b - b->bh.bsize\\)->prevfree == 0");
	// bget itself treats size 0 as a programming error, whereas raw_malloc accepts it.
	EXPECT_DEATH(
		{
			heap h;
			(void)bget(0, 0, 0, &h.ctx.poolset);
		},
		"size > 0");
}

TEST(heap_edge, bget_refuses_bad_alignment_header_and_sizes)
{
	heap h;
	struct bpoolset *ps = &h.ctx.poolset;

	// In turn: a negative alignment, one that is no power of two, a header that is no multiple of
	// 16, a negative header, and a size too large to round up.
	EXPECT_EQ(bget(-16, 0, 32, ps), nullptr);
	EXPECT_EQ(bget(48, 0, 32, ps), nullptr);
	EXPECT_EQ(bget(0, 8, 32, ps), nullptr);
	EXPECT_EQ(bget(0, -16, 32, ps), nullptr);
	EXPECT_EQ(bget(0, 0, INT64_MAX, ps), nullptr);
	EXPECT_EQ(raw_malloc(0, 0, SIZE_MAX, &h.ctx), nullptr);
	EXPECT_EQ(raw_malloc(0, SIZE_MAX, 1, &h.ctx), nullptr);
	// The counter has 32 bits, so the largest request reads as its maximum.
	EXPECT_EQ(h.stats().biggest_alloc_fail, 0xffffffffu);

	// A caller header sits below the aligned payload.
	char *p = static_cast<char *>(bget(256, 32, 40, ps));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(p + 32) % 256, 0u);
	EXPECT_TRUE(heap_consistent(&h.ctx));
}

TEST(heap_edge, small_pools_are_ignored_by_the_rules)
{
	// A start offset of 8 costs 8 bytes of rounding: 55 leaves 47, which rounds down to 32 and is
	// ignored, while 56 leaves exactly 48. A second_len of 0 means that no second range is added.
	const struct {
		const char *name;
		size_t first_len;
		size_t offset;		// of the second range, in a separate buffer
		size_t second_len;
		size_t expect_pools;
		uint32_t expect_size;
	} cases[] = {
		{"first_below_minimum", 1000, 0, 0, 0, 0},
		{"first_at_minimum", 1024, 0, 0, 1, 1024},
		{"later_48_bytes_accepted", 2048, 0, 48, 2, 2048 + 48},
		{"later_below_48_ignored", 2048, 0, 47, 1, 2048},
		{"later_rounding_below_48_ignored", 2048, 8, 55, 1, 2048},
		{"later_rounding_keeps_48", 2048, 8, 56, 2, 2048 + 48},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		alignas(16) static unsigned char first[4096];
		alignas(16) static unsigned char second[256];
		struct malloc_ctx ctx;

		// The buffers are static and shared by the cases, so each case sets up its context and
		// pool from scratch.
		raw_malloc_init_ctx(&ctx);
		raw_malloc_add_pool(&ctx, first, c.first_len);
		if (c.second_len)
			raw_malloc_add_pool(&ctx, second + c.offset, c.second_len);
		struct pta_stats_alloc s;
		raw_malloc_get_stats(&ctx, &s);
		EXPECT_EQ(ctx.pool_len, c.expect_pools);
		EXPECT_EQ(s.size, c.expect_size);
		EXPECT_TRUE(heap_consistent(&ctx));
		// A context without pools must refuse requests in the ordinary way.
		if (!c.expect_pools)
			EXPECT_EQ(raw_malloc(0, 0, 1, &ctx), nullptr);
	}
}

TEST(heap_edge, reset_clears_peak_and_failures_only)
{
	heap h(4096);
	void *a = raw_malloc(0, 0, 1000, &h.ctx);
	void *b = raw_malloc(0, 0, 1000, &h.ctx);
	raw_free(b, &h.ctx, false);
	EXPECT_EQ(raw_malloc(0, 0, 5000, &h.ctx), nullptr);

	struct pta_stats_alloc before = h.stats();
	EXPECT_EQ(before.size, 4096u);
	// The 1000-byte request takes 1024, so 1056 bytes are in use now and the peak was 2080 while b
	// was live.
	EXPECT_EQ(before.allocated, block_size(a) + 32u);	// a and the pool array
	EXPECT_EQ(before.max_allocated, before.allocated + block_size(a));
	EXPECT_EQ(before.num_alloc_fail, 1u);
	EXPECT_EQ(before.biggest_alloc_fail, 5000u);
	EXPECT_EQ(before.biggest_alloc_fail_used, before.allocated);

	raw_malloc_reset_stats(&h.ctx);
	struct pta_stats_alloc after = h.stats();
	EXPECT_EQ(after.max_allocated, 0u);
	EXPECT_EQ(after.num_alloc_fail, 0u);
	EXPECT_EQ(after.biggest_alloc_fail, 0u);
	EXPECT_EQ(after.biggest_alloc_fail_used, 0u);
	EXPECT_EQ(after.allocated, before.allocated);
	EXPECT_EQ(after.size, before.size);
}

TEST(heap_edge, buffer_checks)
{
	heap h(8192);
	char *pool = reinterpret_cast<char *>(h.mem());
	char *p = static_cast<char *>(raw_malloc(0, 0, 100, &h.ctx));
	size_t usable = block_size(p) - kHdr;
	const uintptr_t top = UINTPTR_MAX;

	// Ranges are half open: 100 bytes from 100 below the pool miss it, 101 touch its first byte.
	// Allocation starts at the top, so the low addresses used here are free. A range that wraps
	// around the address space counts as overlapping, and an empty one inside the pool does too.
	const struct {
		const char *name;
		const void *buf;
		size_t len;
		bool within;
		bool overlaps;
	} cases[] = {
		{"whole_payload", p, usable, true, true},
		{"inside_payload", p + 10, 20, true, true},
		{"past_payload_end", p + 1, usable, false, true},
		{"header_included", p - 1, 2, false, true},
		{"free_block", pool + 64, 16, false, true},
		{"below_pool", pool - 100, 50, false, false},
		{"ends_at_pool_start", pool - 100, 100, false, false},
		{"ends_inside_pool", pool - 100, 101, false, true},
		{"covers_whole_pool", pool - 100, 8192 + 200, false, true},
		{"starts_at_pool_end", pool + 8192, 10, false, false},
		{"empty_inside_pool", pool + 100, 0, false, true},
		{"wraps", reinterpret_cast<void *>(top - 10), 20, false, true},
	};
	for (const auto &c : cases) {
		void *buf = const_cast<void *>(c.buf);

		EXPECT_EQ(raw_malloc_buffer_is_within_alloced(&h.ctx, buf, c.len), c.within) << c.name;
		EXPECT_EQ(raw_malloc_buffer_overlaps_heap(&h.ctx, buf, c.len), c.overlaps) << c.name;
	}
}

// Scratch pools over a test area; release_mem scribbles over the area, as
// memory handed back and reused would be, and counts the calls.
class mempool_test : public ::testing::Test {
protected:
	static constexpr size_t area_len = 8192;

	// Both counters are static and outlive a test, so each test starts them from zero.
	void SetUp() override
	{
		released = 0;
		fake_trace_reset();
	}

	struct mempool *make_pool(size_t len, bool with_release)
	{
		// The pool record is separate heap memory that the fixture frees at the end; the area is
		// static and only lent to it.
		struct mempool *p = mempool_alloc_pool(area, len, with_release ? release : nullptr);
		pools_.emplace_back(p);
		return p;
	}

	static void release(void *ptr, size_t size)
	{
		EXPECT_EQ(ptr, area);
		// Destroys the allocator's data in the area, so later use of stale state would show.
		std::memset(ptr, 0xdb, size);
		released++;
	}

	// mempool_alloc_pool asserts the alignment of its area, and the last test passes area + 1 to
	// trigger that.
	alignas(16) static inline unsigned char area[area_len];
	static inline int released;

private:
	std::vector<std::unique_ptr<struct mempool, free_deleter>> pools_;
};

TEST_F(mempool_test, each_block_holds_one_level_until_freed)
{
	struct mempool *pool = make_pool(area_len, true);
	void *a = mempool_alloc(pool, 100);
	void *b = mempool_calloc(pool, 10, 30);

	ASSERT_TRUE(a && b);
	EXPECT_EQ(fake_mutex_levels_held(), 2u);
	EXPECT_TRUE(std::all_of((char *)b, (char *)b + 300, [](char v) { return !v; }));
	// Releasing null must not give back a level, or the pool would be unlocked with two blocks
	// still live.
	mempool_free(pool, nullptr);
	EXPECT_EQ(fake_mutex_levels_held(), 2u);
	mempool_free(pool, a);
	// The area is handed back with the last block, not with each one.
	EXPECT_EQ(released, 0);
	mempool_free(pool, b);
	EXPECT_EQ(fake_mutex_levels_held(), 0u);
	EXPECT_EQ(released, 1);

	// The allocator is rebuilt inside the scribbled area.
	void *c = mempool_alloc(pool, 4000);
	ASSERT_NE(c, nullptr);
	std::memset(c, 1, 4000);
	mempool_free(pool, c);
	EXPECT_EQ(released, 2);
	EXPECT_EQ(fake_trace_line_count(), 0);
}

TEST_F(mempool_test, pool_without_release_keeps_its_blocks_layout)
{
	struct mempool *pool = make_pool(area_len, false);
	void *a = mempool_alloc(pool, 64);
	mempool_free(pool, a);
	// With the pool empty again, the same request has to land in the same place.
	void *b = mempool_alloc(pool, 64);

	EXPECT_EQ(a, b);
	mempool_free(pool, b);
	EXPECT_EQ(fake_mutex_levels_held(), 0u);
	EXPECT_EQ(released, 0);
}

TEST_F(mempool_test, failures_log_and_give_the_level_back)
{
	// Less than 1024 bytes below the context record: no pool at all.
	struct mempool *small = make_pool(1024, true);
	EXPECT_EQ(mempool_alloc(small, 16), nullptr);
	EXPECT_EQ(fake_trace_last_line(), "Failed to allocate 16 bytes, please tune the pool size");
	EXPECT_EQ(fake_mutex_levels_held(), 0u);
	// The failed request held the single level, so giving it back empties the pool and hands the
	// area back as well.
	EXPECT_EQ(released, 1);

	struct mempool *pool = make_pool(area_len, false);
	// The request equals the whole area, which also has to hold the context record and headers.
	EXPECT_EQ(mempool_alloc(pool, area_len), nullptr);
	EXPECT_EQ(fake_mutex_levels_held(), 0u);
	fake_trace_reset();
	EXPECT_EQ(mempool_calloc(pool, SIZE_MAX, 2), nullptr);
	EXPECT_EQ(fake_trace_line_count(), 0) << "overflow is refused before the pool";
	EXPECT_EQ(fake_mutex_levels_held(), 0u);
}

TEST_F(mempool_test, second_thread_waits_until_every_block_is_released)
{
	struct mempool *pool = make_pool(area_len, true);
	void *a = mempool_alloc(pool, 100);
	void *b = mempool_alloc(pool, 100);
	// Atomic because this thread reads it while the other may be writing.
	std::atomic<bool> got{false};

	std::thread other([&] {
		void *p = mempool_alloc(pool, 100);
		got = p != nullptr;
		// Released by the thread that allocated, since that thread holds the level.
		mempool_free(pool, p);
	});
	// A pause can let a fault slip by on a slow machine but cannot fail a correct pool, which
	// keeps the other thread waiting however long this takes.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(got);
	mempool_free(pool, a);
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(got) << "one block is still held";
	mempool_free(pool, b);
	// The final check needs the thread to have finished, and join guarantees that.
	other.join();
	EXPECT_TRUE(got);
}

TEST_F(mempool_test, creation_checks_the_area)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH((void)mempool_alloc_pool(area + 1, 100, nullptr),
		     "!\\(\\(vaddr_t\\)data & \\(MEMPOOL_ALIGN - 1\\)\\)");
	// A 16-byte area has no room for the context record. Creation and first use share one
	// statement, so the test does not depend on which of them stops.
	EXPECT_DEATH(
		{
			struct mempool *p = mempool_alloc_pool(area, 16, nullptr);
			(void)mempool_alloc(p, 1);
		},
		"v > pool->data");
}

} // namespace
