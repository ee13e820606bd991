// The kernel heap and the lock-free allocator contexts it is built on.
//
// malloc, calloc, realloc and free keep their declarations from the host's
// <stdlib.h>; this header adds what the kernel's heap offers beyond them.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

// Heap usage as the statistics pseudo-TA reports it; values above 32 bits
// are cut to their low 32 bits.
struct pta_stats_alloc {
	char desc[32];			// left empty here, filled by the reporter
	uint32_t allocated;		// current allocated bytes, headers included
	uint32_t max_allocated;
	uint32_t size;			// summed length of all pools
	uint32_t num_alloc_fail;
	uint32_t biggest_alloc_fail;	// largest payload that could not be served
	uint32_t biggest_alloc_fail_used; // allocated bytes at that failure
};

#define MALLOC_INITIAL_POOL_MIN_SIZE 1024

struct malloc_ctx;

extern "C" {
// Kernel heap. Every call masks all exceptions and takes the heap's spin
// lock, so it is usable from any context but never while holding that lock.
void *memalign(size_t alignment, size_t size);
// Releases like free() and fills the released bytes with 0x55.
void free_wipe(void *ptr);
void malloc_add_pool(void *buf, size_t len);
void malloc_get_stats(struct pta_stats_alloc *stats);
// Clears the peak and failure counters; allocated and size stay.
void malloc_reset_stats(void);
bool malloc_buffer_is_within_alloced(void *buf, size_t len);
bool malloc_buffer_overlaps_heap(void *buf, size_t len);

// Allocator contexts over caller memory. No lock is taken: the caller
// serialises. hdr_size (a multiple of 16) and ftr_size reserve room for a
// caller's header in front of and a footer behind the payload; the payload
// is aligned, the returned pointer is the payload minus hdr_size.
size_t raw_malloc_get_ctx_size(void);
void raw_malloc_init_ctx(struct malloc_ctx *ctx);
// Pools too small to be useful are ignored: below 48 bytes once the context
// has a pool, below MALLOC_INITIAL_POOL_MIN_SIZE for the first one.
void raw_malloc_add_pool(struct malloc_ctx *ctx, void *buf, size_t len);
void *raw_malloc(size_t hdr_size, size_t ftr_size, size_t pl_size,
		 struct malloc_ctx *ctx);
// Null for an alignment that is not a nonzero power of two.
void *raw_memalign(size_t hdr_size, size_t ftr_size, size_t alignment,
		   size_t pl_size, struct malloc_ctx *ctx);
void *raw_calloc(size_t hdr_size, size_t ftr_size, size_t pl_nmemb,
		 size_t pl_size, struct malloc_ctx *ctx);
// Always moves: the new block is taken while the old one is still held. On
// failure ptr stays valid and unchanged.
void *raw_realloc(void *ptr, size_t hdr_size, size_t ftr_size, size_t pl_size,
		  struct malloc_ctx *ctx);
void raw_free(void *ptr, struct malloc_ctx *ctx, bool wipe);
void raw_malloc_get_stats(struct malloc_ctx *ctx, struct pta_stats_alloc *stats);
void raw_malloc_reset_stats(struct malloc_ctx *ctx);
// True when [buf, buf + len) lies inside the payload of one allocated block.
bool raw_malloc_buffer_is_within_alloced(struct malloc_ctx *ctx, void *buf,
					 size_t len);
// True when [buf, buf + len) shares a byte with a pool, starts inside one,
// or when the buffer's or a pool's end wraps.
bool raw_malloc_buffer_overlaps_heap(struct malloc_ctx *ctx, void *buf,
				     size_t len);
}

// There is no separate nexus heap: these are the ordinary functions.
static inline void *nex_malloc(size_t size) { return malloc(size); }
static inline void *nex_calloc(size_t nmemb, size_t size) { return calloc(nmemb, size); }
static inline void *nex_realloc(void *ptr, size_t size) { return realloc(ptr, size); }
static inline void *nex_memalign(size_t alignment, size_t size)
{
	return memalign(alignment, size);
}
static inline void nex_free(void *ptr) { free(ptr); }
