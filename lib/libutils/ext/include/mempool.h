// Scratch pools: short-lived buffers from a fixed area owned by one thread
// at a time. Each live block holds one level of the pool's recursive mutex,
// so another thread's allocation sleeps until the owner released them all.
// Thread context only.
#pragma once
#include <stddef.h>

#define MEMPOOL_ALIGN __alignof__(long)

struct mempool;

extern "C" {
// The system's default pool, set once when cryptography starts.
extern struct mempool *mempool_default;

// A pool over [data, data + size); data aligned to MEMPOOL_ALIGN. When the
// pool falls idle, release_mem (if given) is called with the area and the
// allocator inside it is rebuilt on the next allocation. Null when the
// kernel heap is exhausted.
struct mempool *mempool_alloc_pool(void *data, size_t size,
				   void (*release_mem)(void *ptr, size_t size));
void *mempool_alloc(struct mempool *pool, size_t size);
void *mempool_calloc(struct mempool *pool, size_t nmemb, size_t size);
void mempool_free(struct mempool *pool, void *ptr);
}
