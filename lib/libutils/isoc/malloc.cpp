// The kernel heap: one allocator context over the pools boot adds, each call
// under the context's spin lock with every exception masked. This file
// defines the C library's allocator names and so is linked into the kernel
// image only.
#include <bget.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <malloc.h>

// Constant-initialised, so the heap works before any constructor could run.
static struct malloc_ctx malloc_ctx = {
	.poolset = {
		.freelist = {
			.ql = {
				.flink = &malloc_ctx.poolset.freelist,
				.blink = &malloc_ctx.poolset.freelist,
			},
		},
	},
};

namespace {

class heap_lock {
public:
	heap_lock() : exceptions_(cpu_spin_lock_xsave(&malloc_ctx.spinlock)) {}
	~heap_lock() { cpu_spin_unlock_xrestore(&malloc_ctx.spinlock, exceptions_); }
	heap_lock(const heap_lock &) = delete;
	heap_lock &operator=(const heap_lock &) = delete;

private:
	uint32_t exceptions_;
};

} // namespace

extern "C" {

void *malloc(size_t size)
{
	heap_lock lock;

	return raw_malloc(0, 0, size, &malloc_ctx);
}

void *calloc(size_t nmemb, size_t size)
{
	heap_lock lock;

	return raw_calloc(0, 0, nmemb, size, &malloc_ctx);
}

void *realloc(void *ptr, size_t size)
{
	heap_lock lock;

	return raw_realloc(ptr, 0, 0, size, &malloc_ctx);
}

void *memalign(size_t alignment, size_t size)
{
	heap_lock lock;

	return raw_memalign(0, 0, alignment, size, &malloc_ctx);
}

void free(void *ptr)
{
	heap_lock lock;

	raw_free(ptr, &malloc_ctx, false);
}

void free_wipe(void *ptr)
{
	heap_lock lock;

	raw_free(ptr, &malloc_ctx, true);
}

void malloc_add_pool(void *buf, size_t len)
{
	heap_lock lock;

	raw_malloc_add_pool(&malloc_ctx, buf, len);
}

void malloc_get_stats(struct pta_stats_alloc *stats)
{
	heap_lock lock;

	raw_malloc_get_stats(&malloc_ctx, stats);
}

void malloc_reset_stats(void)
{
	heap_lock lock;

	raw_malloc_reset_stats(&malloc_ctx);
}

bool malloc_buffer_is_within_alloced(void *buf, size_t len)
{
	heap_lock lock;

	return raw_malloc_buffer_is_within_alloced(&malloc_ctx, buf, len);
}

bool malloc_buffer_overlaps_heap(void *buf, size_t len)
{
	heap_lock lock;

	return raw_malloc_buffer_overlaps_heap(&malloc_ctx, buf, len);
}

} // extern "C"
