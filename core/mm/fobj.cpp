// Secure pages from the TA RAM pool, counted so that the last user gives
// them back.
#include <assert.h>
#include <conf.h>
#include <kernel/panic.h>
#include <malloc.h>
#include <mm/core_mmu.h>
#include <mm/fobj.h>
#include <mm/tee_mm.h>
#include <string.h>
#include <util.h>

// Backs an fobj with one contiguous, zeroed allocation from the secure pool. Allocation hands out
// the embedded fobj with a count of one, and its operations find the enclosing structure again
// through container_of. When the last reference is put, the free operation returns the pages to
// the pool and then releases the structure.
struct fobj_sec_mem {
	tee_mm_entry_t *mm;
	struct fobj fobj;
};

extern const struct fobj_ops ops_sec_mem;

static struct fobj_sec_mem *to_sec_mem(struct fobj *fobj)
{
	// The ops pointer serves as the type tag; container_of on another kind would yield a wrong
	// address.
	assert(fobj->ops == &ops_sec_mem);
	return container_of(fobj, struct fobj_sec_mem, fobj);
}

static void sec_mem_free(struct fobj *fobj)
{
	struct fobj_sec_mem *f = to_sec_mem(fobj);

	assert(!refcount_val(&fobj->refc));
	tee_mm_free(f->mm);
	free(f);
}

static paddr_t sec_mem_get_pa(struct fobj *fobj, unsigned int page_idx)
{
	struct fobj_sec_mem *f = to_sec_mem(fobj);

	assert(refcount_val(&fobj->refc));
	assert(page_idx < fobj->num_pages);
	// The pages are contiguous, so page 3 lies 0x3000 bytes above the start with 4 KiB pages.
	return tee_mm_get_smem(f->mm) + (paddr_t)page_idx * SMALL_PAGE_SIZE;
}

const struct fobj_ops ops_sec_mem = {
	.free = sec_mem_free,
	.get_pa = sec_mem_get_pa,
};

struct fobj *fobj_sec_mem_alloc(unsigned int num_pages)
{
	struct fobj_sec_mem *f = (struct fobj_sec_mem *)calloc(1, sizeof(*f));
	size_t size = 0;
	void *va = NULL;

	if (!f)
		return NULL;
	if (MUL_OVERFLOW((size_t)num_pages, SMALL_PAGE_SIZE, &size))
		goto err;
	f->mm = tee_mm_alloc(&tee_mm_sec_ddr, size);
	if (!f->mm)
		goto err;
	// A kernel mapping is needed just to clear the pages; the address is not kept.
	va = phys_to_virt(tee_mm_get_smem(f->mm), MEM_AREA_TA_RAM, size);
	if (!va)
		goto err;
	// The pages last served another TA.
	memset(va, 0, size);

	f->fobj.ops = &ops_sec_mem;
	f->fobj.num_pages = num_pages;
	refcount_set(&f->fobj.refc, 1);
	return &f->fobj;
err:
	tee_mm_free(f->mm);
	free(f);
	return NULL;
}

struct fobj *fobj_get(struct fobj *fobj)
{
	// The increment fails on a count of zero, when the object is already being freed, so reviving
	// it panics.
	if (fobj && !refcount_inc(&fobj->refc))
		panic();
	return fobj;
}

void fobj_put(struct fobj *fobj)
{
	if (fobj && refcount_dec(&fobj->refc))
		fobj->ops->free(fobj);
}
