// Block layer of the heap: boundary-tag blocks on a first-fit free list,
// and the layout of an allocator context built on it.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <malloc.h>

// Block sizes: positive when free, negated when allocated, ESent for the
// end marker of a pool.
typedef int64_t bufsize;

#define SizeQuant 16			// every block size and address
#define BGET_HDR_QUANTUM 16		// caller headers are multiples of this
#define ESent ((bufsize)INT64_MIN)

struct bfhead;

struct qlinks {
	struct bfhead *flink;
	struct bfhead *blink;
};

struct bhead {
	bufsize prevfree;	// size of the block below when it is free, else 0
	bufsize bsize;
};

struct bfhead {
	struct bhead bh;
	struct qlinks ql;
};

// Smallest payload: room for the list links once the block is free.
#define SizeQ (SizeQuant > sizeof(struct qlinks) ? SizeQuant : sizeof(struct qlinks))

struct bpoolset {
	struct bfhead freelist;	// list head only; an empty list points at itself
	bufsize totalloc;	// allocated bytes, headers included
	long numget;
	long numrel;
};

struct malloc_pool {
	void *buf;
	size_t len;
};

struct malloc_ctx {
	struct bpoolset poolset;
	struct malloc_pool *pool;	// allocated from the context itself
	size_t pool_len;
	struct pta_stats_alloc mstats;
	unsigned int spinlock;		// used by the kernel heap's context only
};

extern "C" {
// requested_align 0 or a power of two; null for a bad alignment or header
// size, or when the sizes overflow. size must be positive.
void *bget(bufsize requested_align, bufsize hdr_size, bufsize size,
	   struct bpoolset *poolset);
// As bget, with the whole block from the returned address on zeroed.
void *bgetz(bufsize requested_align, bufsize hdr_size, bufsize size,
	    struct bpoolset *poolset);
void brel(void *buf, struct bpoolset *poolset, bool wipe);
// buf and len must be multiples of SizeQuant.
void bpool(void *buf, bufsize len, struct bpoolset *poolset);
}
