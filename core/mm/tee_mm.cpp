// Address-range pools: first-fit lists of granule ranges under a spin lock;
// records are allocated and freed outside the lock.
#include <assert.h>
#include <kernel/panic.h>
#include <kernel/spinlock.h>
#include <malloc.h>
#include <mm/tee_mm.h>
#include <string.h>

tee_mm_pool_t tee_mm_sec_ddr;
tee_mm_pool_t tee_mm_shm;

namespace {

// The pool's spin lock with every exception masked, so pools serve any
// context, interrupt handlers included.
class pool_lock {
public:
	explicit pool_lock(tee_mm_pool_t *pool)
		: lock_(&pool->lock), exceptions_(cpu_spin_lock_xsave(lock_))
	{
	}
	~pool_lock() { cpu_spin_unlock_xrestore(lock_, exceptions_); }
	pool_lock(const pool_lock &) = delete;
	pool_lock &operator=(const pool_lock &) = delete;

private:
	unsigned int *lock_;
	uint32_t exceptions_;
};

void *pool_calloc(const tee_mm_pool_t *pool)
{
	if (pool->flags & TEE_MM_POOL_NEX_MALLOC)
		return nex_calloc(1, sizeof(tee_mm_entry_t));
	return calloc(1, sizeof(tee_mm_entry_t));
}

void pool_free(const tee_mm_pool_t *pool, tee_mm_entry_t *entry)
{
	if (pool->flags & TEE_MM_POOL_NEX_MALLOC)
		nex_free(entry);
	else
		free(entry);
}

uint64_t pool_granules(const tee_mm_pool_t *pool)
{
	return pool->size >> pool->shift;
}

// Called with the lock held.
size_t allocated_bytes(const tee_mm_pool_t *pool)
{
	uint64_t granules = 0;

	if (!pool->entry)
		return 0;
	for (const tee_mm_entry_t *e = pool->entry->next; e; e = e->next)
		granules += e->size;
	return (size_t)(granules << pool->shift);
}

// Granules needed for size bytes, rounded up without overflowing; false when
// the count cannot be an entry's size.
bool size_to_granules(const tee_mm_pool_t *pool, size_t size, uint32_t *granules)
{
	uint64_t g = (uint64_t)size >> pool->shift;

	if (size & ((UINT64_C(1) << pool->shift) - 1))
		g++;
	if (g > UINT32_MAX)
		return false;
	*granules = (uint32_t)g;
	return true;
}

// Finds where psize granules fit and links entry there; false when no hole
// is large enough. Called with the lock held.
bool place_bottom_up(tee_mm_pool_t *pool, tee_mm_entry_t *entry, uint32_t psize)
{
	tee_mm_entry_t *e = pool->entry;

	while (e->next) {
		uint64_t end = (uint64_t)e->offset + e->size;

		if (e->next->offset - end >= psize)
			break;
		e = e->next;
	}
	if (!e->next) {
		uint64_t end = (uint64_t)e->offset + e->size;

		if (!pool->size)
			panic("invalid pool");
		if (pool_granules(pool) - end < psize)
			return false;
	}
	entry->offset = e->offset + e->size;
	entry->next = e->next;
	e->next = entry;
	return true;
}

bool place_top_down(tee_mm_pool_t *pool, tee_mm_entry_t *entry, uint32_t psize)
{
	tee_mm_entry_t *e = pool->entry;

	while (e->next) {
		uint64_t next_end = (uint64_t)e->next->offset + e->next->size;

		if (e->offset - next_end >= psize)
			break;
		e = e->next;
	}
	if (!e->next) {
		if (!pool->size)
			panic("invalid pool");
		if (e->offset < psize)
			return false;
	}
	entry->offset = e->offset - psize;
	entry->next = e->next;
	e->next = entry;
	return true;
}

} // namespace

bool tee_mm_init(tee_mm_pool_t *pool, paddr_t lo, paddr_size_t size, uint8_t shift,
		 uint32_t flags)
{
	paddr_t granule = 0;
	paddr_t end = 0;
	paddr_t base = 0;

	if (!pool)
		return false;
	assert(shift < 64);
	granule = (paddr_t)1 << shift;

	// A range that wraps or holds no aligned granule leaves an empty pool
	// rather than a size computed from a negative difference.
	if (ADD_OVERFLOW(lo, size, &end))
		end = UINT64_MAX;
	end = ROUNDDOWN(end, granule);
	if (ADD_OVERFLOW(lo, granule - 1, &base))
		base = end;
	else
		base = ROUNDDOWN(base, granule);
	if (end < base)
		end = base;

	size = end - base;
	assert(((uint64_t)size >> shift) < (uint64_t)UINT32_MAX);

	*pool = {};
	pool->lo = base;
	pool->size = size;
	pool->shift = shift;
	pool->flags = flags;

	pool->entry = static_cast<tee_mm_entry_t *>(pool_calloc(pool));
	if (!pool->entry)
		return false;
	pool->entry->pool = pool;
	if (flags & TEE_MM_POOL_HI_ALLOC)
		pool->entry->offset = (uint32_t)pool_granules(pool);
	return true;
}

void tee_mm_final(tee_mm_pool_t *pool)
{
	tee_mm_entry_t *list = NULL;

	if (!pool)
		return;
	{
		pool_lock guard(pool);

		list = pool->entry;
		pool->entry = NULL;
	}
	while (list) {
		tee_mm_entry_t *next = list->next;

		pool_free(pool, list);
		list = next;
	}
}

tee_mm_entry_t *tee_mm_alloc(tee_mm_pool_t *pool, size_t size)
{
	tee_mm_entry_t *entry = NULL;
	uint32_t psize = 0;
	bool placed = false;

	if (!pool || !pool->entry)
		return NULL;
	if (!size_to_granules(pool, size, &psize))
		return NULL;
	entry = static_cast<tee_mm_entry_t *>(pool_calloc(pool));
	if (!entry)
		return NULL;

	{
		pool_lock guard(pool);

		// tee_mm_final may have run since the check above.
		if (pool->entry) {
			if (pool->flags & TEE_MM_POOL_HI_ALLOC)
				placed = place_top_down(pool, entry, psize);
			else
				placed = place_bottom_up(pool, entry, psize);
		}
		if (placed) {
			size_t total = 0;

			entry->pool = pool;
			entry->size = psize;
			total = allocated_bytes(pool);
			if (total > pool->max_allocated)
				pool->max_allocated = total;
		}
	}
	if (!placed) {
		pool_free(pool, entry);
		return NULL;
	}
	return entry;
}

void tee_mm_free(tee_mm_entry_t *entry)
{
	tee_mm_pool_t *pool = NULL;

	if (!entry || !entry->pool)
		return;
	pool = entry->pool;
	{
		pool_lock guard(pool);
		tee_mm_entry_t *e = pool->entry;

		while (e && e->next != entry)
			e = e->next;
		if (!e)
			panic("invalid mm_entry");
		e->next = entry->next;
	}
	pool_free(pool, entry);
}

paddr_t tee_mm_get_smem(const tee_mm_entry_t *entry)
{
	return entry->pool->lo + ((paddr_t)entry->offset << entry->pool->shift);
}

bool tee_mm_is_empty(tee_mm_pool_t *pool)
{
	pool_lock guard(pool);

	return !pool->entry || !pool->entry->next;
}

size_t tee_mm_stats_allocated(tee_mm_pool_t *pool)
{
	pool_lock guard(pool);

	return allocated_bytes(pool);
}

void tee_mm_get_pool_stats(tee_mm_pool_t *pool, struct pta_stats_alloc *stats, bool reset)
{
	assert(pool && stats);
	memset(stats, 0, sizeof(*stats));

	pool_lock guard(pool);
	size_t allocated = allocated_bytes(pool);

	stats->size = (uint32_t)pool->size;
	stats->max_allocated = (uint32_t)pool->max_allocated;
	stats->allocated = (uint32_t)allocated;
	// A peak below the current use would contradict the next report.
	if (reset)
		pool->max_allocated = allocated;
}
