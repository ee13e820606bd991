// Registered and mapped shared memory: buffers of the normal world given as
// lists of 4 KiB pages, named by a cookie and mapped into the kernel's
// shared-memory window while someone uses the mapping.
#include <assert.h>
#include <initcall.h>
#include <kernel/mutex.h>
#include <kernel/panic.h>
#include <kernel/refcount.h>
#include <kernel/spinlock.h>
#include <malloc.h>
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>
#include <mm/mobj.h>
#include <mm/tee_mm.h>
#include <string.h>
#include <util.h>

// Keeps registered normal-world page lists as reference-counted objects in a list searched by
// cookie, and maps them into the shared-memory window on demand. An object has two counts: refc in
// its mobj keeps it alive, and mapcount keeps its window mapping. The last reference frees a
// guarded object at once, whereas an unguarded one is freed by the thread that releases its
// cookie, which sleeps until the other users are gone. reg_shm_slist_lock covers the list and the
// flags, reg_shm_map_lock covers mapping and unmapping, and when both are needed the list lock is
// taken first.
struct mobj_reg_shm {
	struct mobj mobj;
	struct mobj_reg_shm *next;
	uint64_t cookie;
	tee_mm_entry_t *mm;
	paddr_t page_offset;
	struct refcount mapcount;
	bool guarded;
	bool releasing;
	bool release_frees;
	paddr_t pages[];
};

static struct mobj_reg_shm *reg_shm_list;
static unsigned int reg_shm_slist_lock = SPINLOCK_UNLOCK;
static unsigned int reg_shm_map_lock = SPINLOCK_UNLOCK;

// Releases wait here for the last user of their object.
static struct mutex shm_mu = MUTEX_INITIALIZER;
static struct condvar shm_cv = CONDVAR_INITIALIZER;
// Counts the threads in the waiting part of a release and is changed only with shm_mu held. A free
// that finds it zero has nobody to wake.
static size_t shm_release_waiters;

extern const struct mobj_ops mobj_reg_shm_ops;

static struct mobj_reg_shm *to_mobj_reg_shm(struct mobj *mobj)
{
	assert(mobj->ops == &mobj_reg_shm_ops);
	return container_of(mobj, struct mobj_reg_shm, mobj);
}

static TEE_Result mobj_reg_shm_get_pa(struct mobj *mobj, size_t offst, size_t granule,
				      paddr_t *pa)
{
	struct mobj_reg_shm *r = to_mobj_reg_shm(mobj);
	size_t full_offset = 0;
	paddr_t p = 0;

	if (!pa || offst >= mobj->size)
		return TEE_ERROR_GENERIC;
	// Offsets count from the start of the buffer, not of its first page. With page_offset 0x100,
	// offset 0xf80 becomes 0x1080, which is byte 0x80 of pages[1]; a granule of one page gives the
	// start of that page.
	full_offset = offst + r->page_offset;
	switch (granule) {
	case 0:
		p = r->pages[full_offset / SMALL_PAGE_SIZE] + (full_offset & (SMALL_PAGE_SIZE - 1));
		break;
	case SMALL_PAGE_SIZE:
		p = r->pages[full_offset / SMALL_PAGE_SIZE];
		break;
	default:
		return TEE_ERROR_GENERIC;
	}
	*pa = p;
	return TEE_SUCCESS;
}

static size_t mobj_reg_shm_get_phys_offs(struct mobj *mobj, size_t granule)
{
	assert(granule >= mobj->phys_granule);
	return to_mobj_reg_shm(mobj)->page_offset;
}

// Gives NULL while the object is not mapped. No lock is taken, so the caller should hold a mapping
// reference for as long as it uses the pointer.
static void *mobj_reg_shm_get_va(struct mobj *mobj, size_t offst, size_t len)
{
	struct mobj_reg_shm *r = to_mobj_reg_shm(mobj);

	if (!r->mm || !mobj_check_offset_and_len(mobj, offst, len))
		return NULL;
	return (void *)(tee_mm_get_smem(r->mm) + offst + r->page_offset);
}

// Needs reg_shm_map_lock. The pages are unmapped before the address range is freed, since a new
// owner of the range would find entries in use and core_mmu_map_pages would refuse it.
static void reg_shm_unmap_helper(struct mobj_reg_shm *r)
{
	assert(r->mm);
	// The size of the range is counted in pool units, which equal pages only with this shift.
	assert(r->mm->pool->shift == SMALL_PAGE_SHIFT);
	core_mmu_unmap_pages(tee_mm_get_smem(r->mm), r->mm->size);
	tee_mm_free(r->mm);
	r->mm = NULL;
}

// With reg_shm_slist_lock held: the object leaves the registry for good.
static void reg_shm_free_helper(struct mobj_reg_shm *r)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&reg_shm_map_lock);

	if (r->mm)
		reg_shm_unmap_helper(r);
	cpu_spin_unlock_xrestore(&reg_shm_map_lock, exceptions);

	for (struct mobj_reg_shm **p = &reg_shm_list; *p; p = &(*p)->next) {
		if (*p == r) {
			*p = r->next;
			break;
		}
	}
	free(r);
}

static void mobj_reg_shm_free(struct mobj *mobj)
{
	struct mobj_reg_shm *r = to_mobj_reg_shm(mobj);
	uint32_t exceptions = cpu_spin_lock_xsave(&reg_shm_slist_lock);

	if (r->guarded && !r->releasing) {
		reg_shm_free_helper(r);
		cpu_spin_unlock_xrestore(&reg_shm_slist_lock, exceptions);
		return;
	}
	// The thread releasing the cookie frees it; r may be gone as soon as
	// the lock is dropped.
	r->release_frees = true;
	cpu_spin_unlock_xrestore(&reg_shm_slist_lock, exceptions);

	// shm_mu is taken after the flag is set. The releasing thread checks the flag with shm_mu held
	// until it sleeps, so it either sees the flag or is woken by the broadcast.
	mutex_lock(&shm_mu);
	if (shm_release_waiters)
		condvar_broadcast(&shm_cv);
	mutex_unlock(&shm_mu);
}

static TEE_Result mobj_reg_shm_get_mem_type(struct mobj *mobj, uint32_t *mt)
{
	if (!mt)
		return TEE_ERROR_GENERIC;
	*mt = TEE_MATTR_MEM_TYPE_CACHED;
	return TEE_SUCCESS;
}

// The first user maps the pages and later ones only add to the count. The quick path works without
// a lock because refcount_inc fails on zero, and a nonzero count means that the mapping is
// complete.
static TEE_Result mobj_reg_shm_inc_map(struct mobj *mobj)
{
	struct mobj_reg_shm *r = to_mobj_reg_shm(mobj);
	TEE_Result res = TEE_SUCCESS;
	uint32_t exceptions = 0;
	size_t sz = 0;

	while (true) {
		if (refcount_inc(&r->mapcount))
			return TEE_SUCCESS;

		exceptions = cpu_spin_lock_xsave(&reg_shm_map_lock);
		if (!refcount_val(&r->mapcount))
			break;
		// Someone else mapped it meanwhile: take a reference of theirs.
		cpu_spin_unlock_xrestore(&reg_shm_map_lock, exceptions);
	}

	// The last user has dropped the count to zero but has not yet taken the lock to unmap. The
	// mapping is taken over, and mobj_reg_shm_dec_map sees the new count and leaves it alone.
	if (r->mm) {
		refcount_set(&r->mapcount, 1);
		goto out;
	}
	sz = ROUNDUP(mobj->size + r->page_offset, SMALL_PAGE_SIZE);
	r->mm = tee_mm_alloc(&tee_mm_shm, sz);
	if (!r->mm) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out;
	}
	res = core_mmu_map_pages(tee_mm_get_smem(r->mm), r->pages, sz / SMALL_PAGE_SIZE,
				 MEM_AREA_NSEC_SHM);
	if (res) {
		tee_mm_free(r->mm);
		r->mm = NULL;
		goto out;
	}
	// Set last, because from here on other threads take references without the lock and use the
	// mapping.
	refcount_set(&r->mapcount, 1);
out:
	cpu_spin_unlock_xrestore(&reg_shm_map_lock, exceptions);
	return res;
}

static TEE_Result mobj_reg_shm_dec_map(struct mobj *mobj)
{
	struct mobj_reg_shm *r = to_mobj_reg_shm(mobj);
	uint32_t exceptions = 0;

	if (!refcount_dec(&r->mapcount))
		return TEE_SUCCESS;
	exceptions = cpu_spin_lock_xsave(&reg_shm_map_lock);
	// The count is read again under the lock, as another thread may have taken over the mapping or
	// already removed it.
	if (!refcount_val(&r->mapcount) && r->mm)
		reg_shm_unmap_helper(r);
	cpu_spin_unlock_xrestore(&reg_shm_map_lock, exceptions);
	return TEE_SUCCESS;
}

static bool mobj_reg_shm_matches(struct mobj *mobj, enum buf_is_attr attr)
{
	assert(mobj->ops == &mobj_reg_shm_ops);
	return attr == CORE_MEM_NON_SEC || attr == CORE_MEM_REG_SHM;
}

static uint64_t mobj_reg_shm_get_cookie(struct mobj *mobj)
{
	return to_mobj_reg_shm(mobj)->cookie;
}

const struct mobj_ops mobj_reg_shm_ops = {
	.get_va = mobj_reg_shm_get_va,
	.get_pa = mobj_reg_shm_get_pa,
	.get_phys_offs = mobj_reg_shm_get_phys_offs,
	.get_mem_type = mobj_reg_shm_get_mem_type,
	.matches = mobj_reg_shm_matches,
	.free = mobj_reg_shm_free,
	.get_cookie = mobj_reg_shm_get_cookie,
	.get_fobj = NULL,
	.inc_map = mobj_reg_shm_inc_map,
	.dec_map = mobj_reg_shm_dec_map,
};

// Returns a guarded object with one reference, owned by the caller, or NULL for zero pages, an
// offset of a page or more, a size that overflows, a failed allocation or a page that is refused.
// Cookies are not checked for duplicates; a lookup meets the newest first.
struct mobj *mobj_reg_shm_alloc(paddr_t *pages, size_t num_pages, paddr_t page_offset,
				uint64_t cookie)
{
	struct mobj_reg_shm *r = NULL;
	uint32_t exceptions = 0;
	size_t s = 0;
	size_t size = 0;

	if (!num_pages || page_offset >= SMALL_PAGE_SIZE)
		return NULL;
	if (MUL_OVERFLOW(num_pages, sizeof(paddr_t), &s) ||
	    ADD_OVERFLOW(s, sizeof(struct mobj_reg_shm), &s) ||
	    MUL_OVERFLOW(num_pages, SMALL_PAGE_SIZE, &size))
		return NULL;
	r = (struct mobj_reg_shm *)calloc(1, s);
	if (!r)
		return NULL;

	r->mobj.ops = &mobj_reg_shm_ops;
	r->mobj.size = size - page_offset;
	r->mobj.phys_granule = SMALL_PAGE_SIZE;
	refcount_set(&r->mobj.refc, 1);
	r->cookie = cookie;
	r->guarded = true;
	r->page_offset = page_offset;
	// The checks below read this copy, so later changes to the caller's array cannot alter which
	// pages get mapped.
	memcpy(r->pages, pages, sizeof(*pages) * num_pages);

	// Only whole pages of the normal world's memory.
	for (size_t i = 0; i < num_pages; i++) {
		if (!IS_ALIGNED(r->pages[i], SMALL_PAGE_SIZE) ||
		    !core_pbuf_is(CORE_MEM_NON_SEC, r->pages[i], SMALL_PAGE_SIZE)) {
			free(r);
			return NULL;
		}
	}

	// The object is listed only when complete, since a lookup by cookie can find it as soon as the
	// lock is dropped.
	exceptions = cpu_spin_lock_xsave(&reg_shm_slist_lock);
	r->next = reg_shm_list;
	reg_shm_list = r;
	cpu_spin_unlock_xrestore(&reg_shm_slist_lock, exceptions);
	return &r->mobj;
}

struct mobj *mobj_mapped_shm_alloc(paddr_t *pages, size_t num_pages, paddr_t page_offset,
				   uint64_t cookie)
{
	struct mobj *mobj = mobj_reg_shm_alloc(pages, num_pages, page_offset, cookie);

	if (!mobj)
		return NULL;
	if (mobj_inc_map(mobj)) {
		// The new object is still guarded, so dropping its last reference frees it without a
		// release.
		mobj_put(mobj);
		return NULL;
	}
	return mobj;
}

// A match comes with a reference that the caller must drop with mobj_put; NULL means that no live
// object has the cookie.
struct mobj *mobj_reg_shm_get_by_cookie(uint64_t cookie)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&reg_shm_slist_lock);
	struct mobj *mobj = NULL;

	// Taken under the lock and never from zero: an object whose last
	// reference is gone may still be listed until its release frees it.
	for (struct mobj_reg_shm *r = reg_shm_list; r; r = r->next) {
		if (r->cookie == cookie && refcount_inc(&r->mobj.refc)) {
			mobj = &r->mobj;
			break;
		}
	}
	cpu_spin_unlock_xrestore(&reg_shm_slist_lock, exceptions);
	return mobj;
}

void mobj_reg_shm_unguard(struct mobj *mobj)
{
	struct mobj_reg_shm *r = to_mobj_reg_shm(mobj);
	uint32_t exceptions = cpu_spin_lock_xsave(&reg_shm_slist_lock);

	r->guarded = false;
	cpu_spin_unlock_xrestore(&reg_shm_slist_lock, exceptions);
}

// Returns only after the object has been freed, so it may sleep for as long as others hold
// references. An unknown or guarded cookie, or one already being released, gives
// TEE_ERROR_BAD_PARAMETERS.
TEE_Result mobj_reg_shm_release_by_cookie(uint64_t cookie)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&reg_shm_slist_lock);
	struct mobj_reg_shm *r = reg_shm_list;

	while (r && r->cookie != cookie)
		r = r->next;
	if (r && (r->guarded || r->releasing))
		r = NULL;
	// Marked before the lock is dropped, so a second release of the cookie fails and only this
	// thread frees the object. That keeps r valid through the waiting loop.
	if (r)
		r->releasing = true;
	cpu_spin_unlock_xrestore(&reg_shm_slist_lock, exceptions);
	if (!r)
		return TEE_ERROR_BAD_PARAMETERS;

	// The registration's reference; users of ongoing calls hold theirs.
	mobj_put(&r->mobj);

	// Taken only after the reference is dropped: if that was the last one, mobj_reg_shm_free runs
	// in this thread and locks shm_mu itself.
	mutex_lock(&shm_mu);
	shm_release_waiters++;
	while (r) {
		exceptions = cpu_spin_lock_xsave(&reg_shm_slist_lock);
		if (r->release_frees) {
			reg_shm_free_helper(r);
			r = NULL;
		}
		cpu_spin_unlock_xrestore(&reg_shm_slist_lock, exceptions);
		if (r)
			condvar_wait(&shm_cv, &shm_mu);
	}
	assert(shm_release_waiters);
	shm_release_waiters--;
	mutex_unlock(&shm_mu);
	return TEE_SUCCESS;
}

// Has to run before the first mapping, which takes its addresses from this pool. The page-sized
// shift is the one that reg_shm_unmap_helper asserts.
TEE_Result mobj_mapped_shm_init(void)
{
	vaddr_t start = 0;
	vaddr_t end = 0;

	core_mmu_get_mem_by_type(MEM_AREA_SHM_VASPACE, &start, &end);
	if (!start)
		panic("Can't find region for shmem pool");
	if (!tee_mm_init(&tee_mm_shm, start, end - start, SMALL_PAGE_SHIFT, TEE_MM_POOL_NO_FLAGS))
		panic("Could not create shmem pool");
	return TEE_SUCCESS;
}

preinitcall(mobj_mapped_shm_init);
