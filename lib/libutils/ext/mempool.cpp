// Scratch pools over caller memory, built on an allocator context placed at
// the top of the pool's own area.
#include <assert.h>
#include <kernel/mutex.h>
#include <malloc.h>
#include <mempool.h>
#include <stdlib.h>
#include <string.h>
#include <trace.h>
#include <types_ext.h>
#include <util.h>

struct mempool {
	size_t size;
	vaddr_t data;
	struct malloc_ctx *mctx;	// null until the first allocation
	void (*release_mem)(void *ptr, size_t size);
	struct recursive_mutex mu;
};

struct mempool *mempool_default;

static void init_mpool(struct mempool *pool)
{
	vaddr_t v = 0;

	if (pool->mctx)
		return;
	v = ROUNDDOWN(pool->data + pool->size - raw_malloc_get_ctx_size(), (vaddr_t)16);
	assert(v > pool->data);
	pool->mctx = (struct malloc_ctx *)v;
	raw_malloc_init_ctx(pool->mctx);
	raw_malloc_add_pool(pool->mctx, (void *)pool->data, v - pool->data);
}

static void get_pool(struct mempool *pool)
{
	mutex_lock_recursive(&pool->mu);
	init_mpool(pool);
}

static void put_pool(struct mempool *pool)
{
	// The last level going back leaves the pool idle: its memory may go.
	if (mutex_get_recursive_lock_depth(&pool->mu) == 1 && pool->release_mem) {
		pool->mctx = nullptr;
		pool->release_mem((void *)pool->data, pool->size);
	}
	mutex_unlock_recursive(&pool->mu);
}

struct mempool *mempool_alloc_pool(void *data, size_t size,
				   void (*release_mem)(void *ptr, size_t size))
{
	struct mempool *pool = nullptr;

	assert(!((vaddr_t)data & (MEMPOOL_ALIGN - 1)));
	pool = (struct mempool *)calloc(1, sizeof(*pool));
	if (pool) {
		pool->size = size;
		pool->data = (vaddr_t)data;
		pool->release_mem = release_mem;
		mutex_init_recursive(&pool->mu);
	}
	return pool;
}

void *mempool_alloc(struct mempool *pool, size_t size)
{
	void *p = nullptr;

	get_pool(pool);
	p = raw_malloc(0, 0, size, pool->mctx);
	if (!p) {
		EMSG("Failed to allocate %zu bytes, please tune the pool size", size);
		put_pool(pool);
	}
	return p;
}

void *mempool_calloc(struct mempool *pool, size_t nmemb, size_t size)
{
	size_t sz = 0;
	void *p = nullptr;

	if (MUL_OVERFLOW(nmemb, size, &sz))
		return nullptr;
	p = mempool_alloc(pool, sz);
	if (p)
		memset(p, 0, sz);
	return p;
}

void mempool_free(struct mempool *pool, void *ptr)
{
	if (!ptr)
		return;
	raw_free(ptr, pool->mctx, false);
	put_pool(pool);
}
