// Address-range pools: aligned ranges of an address space handed out in
// units of a power-of-two granule, packed from the bottom or from the top.
#pragma once
#include <malloc.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <types_ext.h>
#include <util.h>

#define TEE_MM_POOL_NO_FLAGS 0
// Ranges are taken from the top of the pool downwards.
#define TEE_MM_POOL_HI_ALLOC BIT32(0)
// Records come from the nexus heap, which is the one heap in this build.
#define TEE_MM_POOL_NEX_MALLOC BIT32(1)

struct _tee_mm_pool_t;

// One allocated range. The pool's list is ordered by offset: ascending for
// bottom-up pools, descending for top-down pools.
struct _tee_mm_entry_t {
	struct _tee_mm_pool_t *pool;
	struct _tee_mm_entry_t *next;
	uint32_t offset;	// in granules from the pool's base
	uint32_t size;		// in granules
};
typedef struct _tee_mm_entry_t tee_mm_entry_t;

struct _tee_mm_pool_t {
	// Head of the list: an empty range at the bottom (offset 0), or for a
	// top-down pool at the top (offset = pool size in granules). Null
	// before tee_mm_init and after tee_mm_final.
	tee_mm_entry_t *entry;
	paddr_t lo;		// base, aligned to the granule
	paddr_size_t size;	// bytes, a multiple of the granule
	uint32_t flags;
	uint8_t shift;		// log2 of the granule
	unsigned int lock;	// spin lock over the list and max_allocated
	size_t max_allocated;	// peak of the allocated bytes
};
typedef struct _tee_mm_pool_t tee_mm_pool_t;

// The TA RAM pool and the shared-memory window, both with a 4 KiB granule;
// set up by the memory map.
extern tee_mm_pool_t tee_mm_sec_ddr;
extern tee_mm_pool_t tee_mm_shm;

extern "C" {
// Makes a pool over [lo, lo + size): the base is rounded up to the granule
// 1 << shift and the end down, so a range smaller than one aligned granule
// gives an empty pool. The pool must hold fewer than 2^32 - 1 granules
// (assertion). False for a null pool or when the head record cannot be
// allocated.
bool tee_mm_init(tee_mm_pool_t *pool, paddr_t lo, paddr_size_t size, uint8_t shift,
		 uint32_t flags);
// Frees every range and the head; the pool is then unusable until the next
// tee_mm_init. No range of the pool may be used afterwards.
void tee_mm_final(tee_mm_pool_t *pool);
// First fit: the lowest (top-down: highest) hole that holds size bytes
// rounded up to the granule. Size 0 gives an empty range. Null when nothing
// fits, the pool has no head or the record cannot be allocated. Usable from
// any context that may allocate from the heap.
tee_mm_entry_t *tee_mm_alloc(tee_mm_pool_t *pool, size_t size);
// Null and entries without pool are ignored; an entry that is not on its
// pool's list is a panic.
void tee_mm_free(tee_mm_entry_t *entry);
// Base address of the range: pool base + offset × granule.
paddr_t tee_mm_get_smem(const tee_mm_entry_t *entry);
// True when the pool has no head or no range.
bool tee_mm_is_empty(tee_mm_pool_t *pool);
// Bytes of all ranges of the pool.
size_t tee_mm_stats_allocated(tee_mm_pool_t *pool);
// Fills size, allocated and max_allocated (cut to 32 bits, every other field
// zero) and then, with reset, restarts the peak from the current use.
void tee_mm_get_pool_stats(tee_mm_pool_t *pool, struct pta_stats_alloc *stats, bool reset);
}
