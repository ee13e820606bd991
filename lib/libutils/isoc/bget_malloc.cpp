// Allocator contexts: the size forms, statistics and buffer checks over the
// block layer. No lock here; the kernel heap and the scratch pools add theirs.
#include <assert.h>
#include <bget.h>
#include <malloc.h>
#include <string.h>
#include <types_ext.h>
#include <util.h>

// Manages heap contexts: memory is handed in as pools, and blocks are carved from them by bget and
// returned by brel. A context must be initialised first and given a pool before an allocation can
// succeed. The allocation calls go through ctx_bget, then raw_malloc_return_hook updates the peak
// and failure counters. The pool array, itself allocated from the context, lets the buffer checks
// find each pool.
static constexpr size_t min_pool_len = sizeof(struct bhead) + sizeof(struct bfhead);

// Sizes beyond bufsize cannot be served: they fail like any other overflow.
static bool to_bufsize(size_t v, bufsize *out)
{
	if (v > (size_t)INT64_MAX)
		return false;
	*out = (bufsize)v;
	return true;
}

static void raw_malloc_return_hook(void *p, size_t requested_size,
				   struct malloc_ctx *ctx)
{
	uint64_t totalloc = ctx->poolset.totalloc;

	if (totalloc > ctx->mstats.max_allocated)
		ctx->mstats.max_allocated = totalloc;

	if (!p) {
		ctx->mstats.num_alloc_fail++;
		// The strict comparison keeps the usage figure of the first failure when a later one has
		// the same size.
		if (requested_size > ctx->mstats.biggest_alloc_fail) {
			ctx->mstats.biggest_alloc_fail = requested_size;
			ctx->mstats.biggest_alloc_fail_used = totalloc;
		}
	}
}

static void *ctx_bget(size_t align, size_t hdr_size, size_t size,
		      struct malloc_ctx *ctx, bool zero)
{
	bufsize a = 0;
	bufsize h = 0;
	bufsize s = 0;

	// bget asserts a positive size, so a zero-byte request becomes one byte and gets a block of
	// its own.
	if (!size)
		size = 1;
	if (!to_bufsize(align, &a) || !to_bufsize(hdr_size, &h) ||
	    !to_bufsize(size, &s))
		return nullptr;
	if (zero)
		return bgetz(a, h, s, &ctx->poolset);
	return bget(a, h, s, &ctx->poolset);
}

size_t raw_malloc_get_ctx_size(void)
{
	return sizeof(struct malloc_ctx);
}

void raw_malloc_init_ctx(struct malloc_ctx *ctx)
{
	memset(ctx, 0, sizeof(*ctx));
	// The list head must point at itself before any pool is added: bget and link_at_tail follow
	// these links, and the memset left them null.
	ctx->poolset.freelist.ql.flink = &ctx->poolset.freelist;
	ctx->poolset.freelist.ql.blink = &ctx->poolset.freelist;
}

void raw_malloc_add_pool(struct malloc_ctx *ctx, void *buf, size_t len)
{
	vaddr_t start = (vaddr_t)buf;
	vaddr_t end = 0;
	size_t n = 0;

	// The start is rounded up and the end down to 16: a pool at 0x1008 of length 0x100 becomes
	// 0x1010 to 0x1100, so n is 0xf0.
	if (ADD_OVERFLOW(start, len, &end) ||
	    ADD_OVERFLOW(start, SizeQuant - 1, &start))
		return;
	start = ROUNDDOWN(start, (vaddr_t)SizeQuant);
	end = ROUNDDOWN(end, (vaddr_t)SizeQuant);
	// Rounding can make a tiny range empty or inverted, and the subtraction below would then wrap.
	if (end <= start)
		return;
	n = end - start;
	if (n < min_pool_len ||
	    (!ctx->pool_len && n < MALLOC_INITIAL_POOL_MIN_SIZE))
		return;

	bpool((void *)start, n, &ctx->poolset);

	// The pool array lives in the context's own memory, so the first
	// pool's array is the context's first allocation.
	void *p = raw_realloc(ctx->pool, 0, 0,
			      sizeof(struct malloc_pool) * (ctx->pool_len + 1), ctx);
	// The new pool is already linked into the free list at this point, so a failure here could not
	// simply be ignored.
	assert(p);
	ctx->pool = (struct malloc_pool *)p;
	ctx->pool[ctx->pool_len].buf = (void *)start;
	ctx->pool[ctx->pool_len].len = n;
	ctx->pool_len++;
	ctx->mstats.size += n;
}

void *raw_memalign(size_t hdr_size, size_t ftr_size, size_t alignment,
		   size_t pl_size, struct malloc_ctx *ctx)
{
	void *ptr = nullptr;
	size_t s = 0;

	// Returns before the hook, so a bad alignment is not counted as a failed allocation. An
	// overflowing size below does reach the hook with a null ptr.
	if (!IS_POWER_OF_TWO(alignment))
		return nullptr;
	if (!ADD_OVERFLOW(ftr_size, pl_size, &s))
		ptr = ctx_bget(alignment, hdr_size, s, ctx, false);
	raw_malloc_return_hook(ptr, pl_size, ctx);
	return ptr;
}

void *raw_malloc(size_t hdr_size, size_t ftr_size, size_t pl_size,
		 struct malloc_ctx *ctx)
{
	return raw_memalign(hdr_size, ftr_size, SizeQuant, pl_size, ctx);
}

void *raw_calloc(size_t hdr_size, size_t ftr_size, size_t pl_nmemb,
		 size_t pl_size, struct malloc_ctx *ctx)
{
	void *ptr = nullptr;
	size_t product = 0;
	size_t s = 0;

	if (MUL_OVERFLOW(pl_nmemb, pl_size, &product)) {
		// What was asked for does not even fit in a size.
		product = SIZE_MAX;
	} else if (!ADD_OVERFLOW(product, ftr_size, &s)) {
		ptr = ctx_bget(0, hdr_size, s, ctx, true);
	}
	raw_malloc_return_hook(ptr, product, ctx);
	return ptr;
}

void *raw_realloc(void *ptr, size_t hdr_size, size_t ftr_size, size_t pl_size,
		  struct malloc_ctx *ctx)
{
	void *p = nullptr;
	size_t s = 0;

	// The header is added to the size instead of being passed to ctx_bget, so the copy below
	// carries header and payload together.
	if (!ADD_OVERFLOW(hdr_size, pl_size, &s) &&
	    !ADD_OVERFLOW(s, ftr_size, &s)) {
		if (!s)
			s = 1;
		p = ctx_bget(0, 0, s, ctx, false);
	}
	if (p && ptr) {
		struct bhead *b = (struct bhead *)((char *)ptr - sizeof(struct bhead));
		// An allocated block stores its size negated, header included. The result is the rounded
		// capacity: growing from 20 to 100 bytes copies at least 32, while shrinking from 100 to
		// 20 copies 20.
		bufsize osize = -b->bsize - (bufsize)sizeof(struct bhead);

		assert(osize > 0);
		memcpy(p, ptr, MIN((size_t)osize, s));
		brel(ptr, &ctx->poolset, false);
	}
	raw_malloc_return_hook(p, pl_size, ctx);
	return p;
}

void raw_free(void *ptr, struct malloc_ctx *ctx, bool wipe)
{
	// brel asserts on null, so freeing null has to stop here.
	if (ptr)
		brel(ptr, &ctx->poolset, wipe);
}

void raw_malloc_get_stats(struct malloc_ctx *ctx, struct pta_stats_alloc *stats)
{
	*stats = ctx->mstats;
	// The live figure is kept by the block layer, not in mstats.
	stats->allocated = ctx->poolset.totalloc;
}

void raw_malloc_reset_stats(struct malloc_ctx *ctx)
{
	// The peak restarts from zero, not from current usage; the next allocation call raises it
	// again.
	ctx->mstats.max_allocated = 0;
	ctx->mstats.num_alloc_fail = 0;
	ctx->mstats.biggest_alloc_fail = 0;
	ctx->mstats.biggest_alloc_fail_used = 0;
}

bool raw_malloc_buffer_is_within_alloced(struct malloc_ctx *ctx, void *buf,
					 size_t len)
{
	vaddr_t buf_start = (vaddr_t)buf;
	vaddr_t buf_end = 0;

	if (ADD_OVERFLOW(buf_start, len, &buf_end))
		return false;

	for (size_t n = 0; n < ctx->pool_len; n++) {
		struct bfhead *b = (struct bfhead *)ctx->pool[n].buf;

		// ESent has to be caught before the negation below, because negating INT64_MIN overflows.
		while (b->bh.bsize != ESent) {
			bufsize bsize = b->bh.bsize;

			if (bsize > 0) {
				assert(b->ql.blink->ql.flink == b);
				assert(b->ql.flink->ql.blink == b);
			} else {
				bsize = -bsize;
				vaddr_t start = (vaddr_t)b + sizeof(struct bhead);
				vaddr_t end = (vaddr_t)b + bsize;

				// A range that spans two neighbouring blocks fails, since the second block's
				// header lies between their payloads.
				if (buf_start >= start && buf_end <= end)
					return true;
			}
			b = (struct bfhead *)((char *)b + bsize);
		}
	}
	return false;
}

bool raw_malloc_buffer_overlaps_heap(struct malloc_ctx *ctx, void *buf,
				     size_t len)
{
	vaddr_t buf_start = (vaddr_t)buf;
	vaddr_t buf_end = 0;

	if (ADD_OVERFLOW(buf_start, len, &buf_end))
		return true;

	// An empty buffer exactly at a pool's start is caught by the first range test alone, as its
	// end does not exceed pool_start.
	for (size_t n = 0; n < ctx->pool_len; n++) {
		vaddr_t pool_start = (vaddr_t)ctx->pool[n].buf;
		vaddr_t pool_end = 0;

		if (ADD_OVERFLOW(pool_start, ctx->pool[n].len, &pool_end))
			return true;
		// A buffer that covers a whole pool overlaps it too.
		if ((buf_start >= pool_start && buf_start < pool_end) ||
		    (buf_start < pool_end && buf_end > pool_start))
			return true;
	}
	return false;
}
