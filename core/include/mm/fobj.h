// Secure pages as a reference-counted backing store of memory objects.
#pragma once
#include <kernel/refcount.h>
#include <stdint.h>
#include <types_ext.h>

struct fobj;

struct fobj_ops {
	void (*free)(struct fobj *fobj);
	paddr_t (*get_pa)(struct fobj *fobj, unsigned int page_idx);
};

struct fobj {
	const struct fobj_ops *ops;
	unsigned int num_pages;
	struct refcount refc;
};

extern "C" {
// num_pages zeroed pages of the TA RAM pool (tee_mm_sec_ddr), one reference;
// null when the pool or the heap runs out.
struct fobj *fobj_sec_mem_alloc(unsigned int num_pages);
// Panics when the count already reached zero; null is returned unchanged.
struct fobj *fobj_get(struct fobj *fobj);
// Frees on the last reference; null is ignored.
void fobj_put(struct fobj *fobj);
}
