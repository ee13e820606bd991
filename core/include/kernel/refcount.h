// Atomic reference counts of shared kernel objects.
#pragma once
#include <stdbool.h>
#include <stdint.h>

struct refcount {
	unsigned int val;	// changed only atomically
};

extern "C" {
// Takes a reference unless the count already reached zero: a dying object
// cannot be revived. Panics instead of wrapping.
bool refcount_inc(struct refcount *r);
// Drops a reference; true when it was the last one.
bool refcount_dec(struct refcount *r);
}

static inline void refcount_set(struct refcount *r, unsigned int val)
{
	__atomic_store_n(&r->val, val, __ATOMIC_RELAXED);
}

static inline unsigned int refcount_val(struct refcount *r)
{
	return __atomic_load_n(&r->val, __ATOMIC_RELAXED);
}
