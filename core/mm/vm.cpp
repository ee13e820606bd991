// User address spaces: placing, mapping, re-protecting, moving and removing
// the regions of a user-mode context, its call parameters, and the address
// queries. Every failure leaves the region list as it was.
#include <arm64.h>
#include <assert.h>
#include <kernel/panic.h>
#include <kernel/tee_misc.h>
#include <kernel/tee_ta_manager.h>
#include <kernel/thread.h>
#include <kernel/user_mode_ctx.h>
#include <mm/core_mmu.h>
#include <mm/mobj.h>
#include <mm/pgt_cache.h>
#include <mm/vm.h>
#include <stdlib.h>
#include <string.h>
#include <trace.h>

// Where TLBI ASIDE1IS takes its ASID.
#define TLBI_ASID_SHIFT 48

// Each context keeps an address-ordered list of regions, and the page tables are filled from that
// list. Mapping links a region at a free address, checks that tables are available, writes the
// entries and reinstalls the map if the context is running. Changes to part of a mapping first
// split regions at the range's edges, so later steps handle whole regions. Removal clears entries
// and TLB before a region and its object reference go. The queries at the end read the list, not
// the tables. Remapping, unmapping and re-protecting assert that the context is the running one.
static bool ctx_is_current(const struct user_mode_ctx *uctx)
{
	return thread_get_tsd()->ctx == uctx->ts_ctx;
}

// Returns true when v is too close to the top of the address space to be rounded up. The mask
// arithmetic needs granule to be a power of two.
static bool roundup_overflow(vaddr_t v, size_t granule, vaddr_t *res)
{
	if (ADD_OVERFLOW(v, granule - 1, res))
		return true;
	*res = ROUNDDOWN(*res, granule);
	return false;
}

// A guard page separates regions of different kinds, private ones
// included; the markers at the ends of the user slot (no object) need none.
static size_t guard_between(const struct vm_region *a, const struct vm_region *reg)
{
	if (a->mobj && (a->flags & VM_FLAGS_NONPRIV) != (reg->flags & VM_FLAGS_NONPRIV))
		return SMALL_PAGE_SIZE;
	return 0;
}

// The address for reg in the gap between prev and next, or 0 when it does
// not fit there.
static vaddr_t select_va_in_range(const struct vm_region *prev, const struct vm_region *next,
				  const struct vm_region *reg, size_t pad_begin, size_t pad_end,
				  size_t granule)
{
	vaddr_t begin = 0;
	vaddr_t end = 0;

	// Each sum is checked because a wrapped start or end would look like a small address and seem
	// to fit. The guard goes in before rounding, so a large granule can absorb it.
	if (ADD_OVERFLOW(prev->va, prev->size, &begin) ||
	    ADD_OVERFLOW(begin, pad_begin, &begin) ||
	    ADD_OVERFLOW(begin, guard_between(prev, reg), &begin) ||
	    roundup_overflow(begin, granule, &begin))
		return 0;
	// A requested address is taken exactly or refused; it is never moved up to the first free one.
	if (reg->va) {
		if (reg->va < begin)
			return 0;
		begin = reg->va;
	}
	if (ADD_OVERFLOW(begin, reg->size, &end) || ADD_OVERFLOW(end, pad_end, &end) ||
	    ADD_OVERFLOW(end, guard_between(next, reg), &end) ||
	    roundup_overflow(end, granule, &end))
		return 0;
	return end <= next->va ? begin : 0;
}

// Places reg (at reg->va when that is set) and links it into the list.
static TEE_Result umap_add_region(struct vm_info *vmi, struct vm_region *reg, size_t pad_begin,
				  size_t pad_end, size_t align)
{
	// These stack markers stand for the two ends of the user range. Their null mobj tells
	// guard_between to skip the guard page, and they are never linked into the list.
	struct vm_region first = { };
	struct vm_region last = { };
	struct vm_region *prev = &first;
	struct vm_region *r = NULL;
	size_t granule = MAX(align, (size_t)SMALL_PAGE_SIZE);
	size_t offs_plus_size = 0;
	size_t usize = 0;
	vaddr_t va = 0;

	core_mmu_get_user_va_range(&first.va, &usize);
	last.va = first.va + usize;

	// A zero va means any address will do, and it passes this alignment test as well.
	if ((pad_begin | pad_end | reg->va | reg->size) & SMALL_PAGE_MASK)
		return TEE_ERROR_ACCESS_CONFLICT;
	// The limit is the object's size rounded up to a page: an object of 0x1234 bytes can be mapped
	// for 0x2000 from offset 0, but not from offset 0x1000.
	if (ADD_OVERFLOW(reg->offset, reg->size, &offs_plus_size) ||
	    offs_plus_size > ROUNDUP(reg->mobj->size, SMALL_PAGE_SIZE))
		return TEE_ERROR_BAD_PARAMETERS;
	if (!IS_POWER_OF_TWO(granule))
		return TEE_ERROR_BAD_PARAMETERS;

	// First fit from the lowest gap. Inserting before the region that closes the gap keeps the
	// list sorted by address, which the neighbour checks in splitting, merging and removal rely
	// on.
	TAILQ_FOREACH(r, &vmi->regions, link) {
		va = select_va_in_range(prev, r, reg, pad_begin, pad_end, granule);
		if (va) {
			reg->va = va;
			TAILQ_INSERT_BEFORE(r, reg, link);
			return TEE_SUCCESS;
		}
		prev = r;
	}
	va = select_va_in_range(prev, &last, reg, pad_begin, pad_end, granule);
	if (!va)
		return TEE_ERROR_ACCESS_CONFLICT;
	reg->va = va;
	TAILQ_INSERT_TAIL(&vmi->regions, reg, link);
	return TEE_SUCCESS;
}

// Drops the region's own object reference and frees it. The page table entries must be cleared
// beforehand, since the region's address and size are gone afterwards.
static void umap_remove_region(struct vm_info *vmi, struct vm_region *reg)
{
	TAILQ_REMOVE(&vmi->regions, reg, link);
	mobj_put(reg->mobj);
	free(reg);
}

// The check is given just the context, so callers link a new region into its list before calling
// this.
static TEE_Result alloc_pgt(struct user_mode_ctx *uctx)
{
	if (!pgt_check_avail(uctx)) {
		EMSG("Page tables are not available");
		return TEE_ERROR_OUT_OF_MEMORY;
	}
	return TEE_SUCCESS;
}

// Fills only the part of r that falls inside this table. When the two don't meet, va starts at or
// beyond end and nothing is written, so callers may pass every table they hold.
void vm_set_reg_in_table(struct core_mmu_table_info *ti, struct vm_region *r)
{
	vaddr_t va = MAX(r->va, ti->va_base);
	vaddr_t end = MIN(r->va + r->size, ti->va_base + CORE_MMU_PGDIR_SIZE);
	size_t granule = r->mobj->phys_granule;

	while (va < end) {
		size_t offset = va - r->va + r->offset;
		size_t step = end - va;
		paddr_t pa = 0;

		// Physical contiguity is assumed only up to the next granule boundary. With granule
		// 0x10000 and offset 0x3000 the step is at most 0xd000. The + 1 makes an aligned offset
		// yield a whole granule instead of zero. A zero granule means one lookup serves the whole
		// span.
		if (granule)
			step = MIN(step, ROUNDUP(offset + 1, granule) - offset);
		if (mobj_get_pa(r->mobj, offset, SMALL_PAGE_SIZE, &pa))
			panic("Failed to get PA");
		for (size_t n = 0; n < step; n += SMALL_PAGE_SIZE)
			core_mmu_set_entry(ti, (va + n - ti->va_base) >> SMALL_PAGE_SHIFT, pa + n,
					   r->attr);
		va += step;
	}
}

// Writes r into whichever of the context's tables cover it: those it holds
// while it runs, else those the cache keeps for it.
static void set_um_region(struct user_mode_ctx *uctx, struct vm_region *r)
{
	struct core_mmu_table_info ti = { };
	struct pgt *p = NULL;

	if (!SLIST_EMPTY(&uctx->pgt_cache)) {
		SLIST_FOREACH(p, &uctx->pgt_cache, link) {
			core_mmu_set_info_table(&ti, 3, p->vabase, p->tbl);
			vm_set_reg_in_table(&ti, r);
		}
		return;
	}
	for (vaddr_t b = ROUNDDOWN(r->va, CORE_MMU_PGDIR_SIZE); b < r->va + r->size;
	     b += CORE_MMU_PGDIR_SIZE) {
		// A table taken from the cache has to be pushed back after the update. An address without
		// a cached table is skipped.
		p = pgt_pop_from_cache_list(b, uctx->ts_ctx);
		if (!p)
			continue;
		core_mmu_set_info_table(&ti, 3, p->vabase, p->tbl);
		vm_set_reg_in_table(&ti, r);
		pgt_push_to_cache_list(p);
	}
}

// Clears r's entries and frees the tables no other region needs. True when
// tables were released, which a running context's installed map may still
// point at.
static bool rem_um_region(struct user_mode_ctx *uctx, struct vm_region *r)
{
	// r must still be linked here, because its neighbours decide which tables can go.
	struct vm_region *prev = TAILQ_PREV(r, vm_region_head, link);
	struct vm_region *next = TAILQ_NEXT(r, link);
	vaddr_t begin = ROUNDDOWN(r->va, CORE_MMU_PGDIR_SIZE);
	vaddr_t last = ROUNDUP(r->va + r->size, CORE_MMU_PGDIR_SIZE);

	// Entries are cleared before the TLB is invalidated; in the other order a stale translation
	// could be loaded again in between.
	pgt_clear_range(uctx, r->va, r->va + r->size);
	tlbi_va_range_asid(r->va, r->size, SMALL_PAGE_SIZE, uctx->vm_info.asid);

	// Only tables wholly free of the neighbours are released. If a table spans 0x200000 and r
	// covers 0x300000 to 0x500000, a previous region ending at 0x280000 raises begin to 0x400000.
	// With no next region, last is 0x600000 and one table goes; a next region at 0x580000 lowers
	// last to 0x400000 and none does.
	if (prev)
		begin = MAX(begin, ROUNDUP(prev->va + prev->size, CORE_MMU_PGDIR_SIZE));
	if (next)
		last = MIN(last, ROUNDDOWN(next->va, CORE_MMU_PGDIR_SIZE));
	if (last <= begin)
		return false;
	pgt_flush_range(uctx, begin, last);
	return true;
}

// Installing the current context again makes the hardware map follow the changed tables. A context
// that isn't running gets its map when vm_set_ctx switches to it.
static void refresh_user_map(struct user_mode_ctx *uctx)
{
	if (ctx_is_current(uctx))
		vm_set_ctx(uctx->ts_ctx);
}

// Comparing va - r->va with the size avoids computing an end address that could wrap.
static struct vm_region *find_vm_region(const struct vm_info *vmi, vaddr_t va)
{
	struct vm_region *r = NULL;

	TAILQ_FOREACH(r, &vmi->regions, link)
		if (va >= r->va && va - r->va < r->size)
			return r;
	return NULL;
}

typedef bool (*cmp_regs_fn)(const struct vm_region *r0, const struct vm_region *r,
			    const struct vm_region *rn);

// Whether [va, va + len), starting in r0, is covered by abutting regions
// that cmp (when given) accepts.
static bool va_range_is_contiguous(struct vm_region *r0, vaddr_t va, size_t len, cmp_regs_fn cmp)
{
	struct vm_region *r = r0;
	vaddr_t end = 0;

	if (ADD_OVERFLOW(va, len, &end))
		return false;
	while (end > r->va + r->size) {
		struct vm_region *rn = TAILQ_NEXT(r, link);

		if (!rn || r->va + r->size != rn->va || (cmp && !cmp(r0, r, rn)))
			return false;
		r = rn;
	}
	return true;
}

// Accepts the next region only if it continues the same object without a jump in offset, with
// equal flags and attributes. The range then moves as one piece.
static bool cmp_region_for_remap(const struct vm_region *r0, const struct vm_region *r,
				 const struct vm_region *rn)
{
	return r0->flags == rn->flags && r0->attr == rn->attr && r0->mobj == rn->mobj &&
	       rn->offset == r->offset + r->size;
}

static bool cmp_region_for_get_flags(const struct vm_region *r0, const struct vm_region *r,
				     const struct vm_region *rn)
{
	return r0->flags == rn->flags;
}

// Splits r at va into r and a new region from va on.
static TEE_Result split_vm_region(struct user_mode_ctx *uctx, struct vm_region *r, vaddr_t va)
{
	struct vm_region *r2 = (struct vm_region *)calloc(1, sizeof(*r2));
	size_t diff = va - r->va;

	// va must lie strictly inside r; a split at either edge would create an empty region.
	assert(diff && diff < r->size);
	if (!r2)
		return TEE_ERROR_OUT_OF_MEMORY;
	r2->mobj = mobj_get(r->mobj);
	r2->offset = r->offset + diff;
	r2->va = va;
	r2->size = r->size - diff;
	r2->attr = r->attr;
	r2->flags = r->flags;
	r->size = diff;
	TAILQ_INSERT_AFTER(&uctx->vm_info.regions, r, r2, link);
	return TEE_SUCCESS;
}

// Undoes split_vm_region: r2 goes back into the region before it.
static void unsplit_vm_region(struct user_mode_ctx *uctx, struct vm_region *r2)
{
	struct vm_region *r = TAILQ_PREV(r2, vm_region_head, link);

	r->size += r2->size;
	umap_remove_region(&uctx->vm_info, r2);
}

// Makes [va, va + len) start and end at region boundaries; *r0_ret is the
// first region of the range.
static TEE_Result split_vm_range(struct user_mode_ctx *uctx, vaddr_t va, size_t len,
				 cmp_regs_fn cmp, struct vm_region **r0_ret)
{
	struct vm_region *r0 = NULL;
	struct vm_region *r = NULL;
	vaddr_t end = 0;
	bool split_first = false;
	TEE_Result res = TEE_SUCCESS;

	// Callers reject a zero len beforehand; with one, end - 1 would fall before the range.
	if ((va | len) & SMALL_PAGE_MASK || ADD_OVERFLOW(va, len, &end))
		return TEE_ERROR_BAD_PARAMETERS;
	r0 = find_vm_region(&uctx->vm_info, va);
	if (!r0 || !va_range_is_contiguous(r0, va, len, cmp))
		return TEE_ERROR_BAD_PARAMETERS;

	if (va != r0->va) {
		res = split_vm_region(uctx, r0, va);
		if (res)
			return res;
		r0 = TAILQ_NEXT(r0, link);
		split_first = true;
	}
	// Looked up only now, since the first split may have moved the end of the range into the new
	// region. end - 1 is used because end itself may belong to the next region or to none.
	r = find_vm_region(&uctx->vm_info, end - 1);
	if (end != r->va + r->size) {
		res = split_vm_region(uctx, r, end);
		if (res) {
			// The first split is undone so that a failed call leaves the original regions.
			if (split_first)
				unsplit_vm_region(uctx, r0);
			return res;
		}
	}
	*r0_ret = r0;
	return TEE_SUCCESS;
}

// Joins neighbours that describe one continuous mapping, including the regions that just touch
// either end of the range. Page tables need no update, as the joined region covers the same pages
// with the same attributes.
static void merge_vm_range(struct user_mode_ctx *uctx, vaddr_t va, size_t len)
{
	struct vm_region *r = NULL;
	struct vm_region *r_next = NULL;
	vaddr_t end = va + len;

	for (r = TAILQ_FIRST(&uctx->vm_info.regions); r; r = r_next) {
		r_next = TAILQ_NEXT(r, link);
		if (!r_next)
			return;
		if (r->va + r->size < va)
			continue;
		if (r->va > end)
			return;
		if (r->va + r->size != r_next->va || r->mobj != r_next->mobj ||
		    r->flags != r_next->flags || r->attr != r_next->attr ||
		    r->offset + r->size != r_next->offset)
			continue;
		r->size += r_next->size;
		umap_remove_region(&uctx->vm_info, r_next);
		// Stays on the grown region, so that a run of three or more matching regions collapses
		// into one.
		r_next = r;
	}
}

// Maps the kernel code and data that must be reachable while a user map is active, at the
// addresses the thread code reports. The protections carry no user access, and a zero size means
// there is nothing to map.
static TEE_Result map_kinit(struct user_mode_ctx *uctx)
{
	struct mobj *mobj = NULL;
	size_t offs = 0;
	vaddr_t va = 0;
	size_t sz = 0;
	TEE_Result res = TEE_SUCCESS;

	thread_get_user_kcode(&mobj, &offs, &va, &sz);
	if (sz) {
		res = vm_map(uctx, &va, sz, TEE_MATTR_PRX, VM_FLAG_PERMANENT, mobj, offs);
		if (res)
			return res;
	}
	thread_get_user_kdata(&mobj, &offs, &va, &sz);
	if (sz)
		return vm_map(uctx, &va, sz, TEE_MATTR_PRW, VM_FLAG_PERMANENT, mobj, offs);
	return TEE_SUCCESS;
}

// On success the context owns an ASID and the kernel regions. If mapping the second region fails,
// vm_info_final also takes back the first one and the ASID.
TEE_Result vm_info_init(struct user_mode_ctx *uctx, struct ts_ctx *ts_ctx)
{
	unsigned int asid = asid_alloc();
	TEE_Result res = TEE_SUCCESS;

	if (!asid)
		return TEE_ERROR_GENERIC;
	memset(&uctx->vm_info, 0, sizeof(uctx->vm_info));
	TAILQ_INIT(&uctx->vm_info.regions);
	SLIST_INIT(&uctx->pgt_cache);
	uctx->vm_info.asid = asid;
	uctx->ts_ctx = ts_ctx;

	res = map_kinit(uctx);
	if (res)
		vm_info_final(uctx);
	return res;
}

// A zero ASID marks a context without an address space, so a repeated call does nothing.
void vm_info_final(struct user_mode_ctx *uctx)
{
	struct vm_region *r = NULL;
	unsigned int asid = uctx->vm_info.asid;

	if (!asid)
		return;
	pgt_flush(uctx);
	// An even ASID and the odd one after it, such as 6 and 7, are both flushed. This comes before
	// asid_free, as the next owner would otherwise hit stale translations, and before the regions
	// drop their objects.
	tlbi_aside1is((uint64_t)asid << TLBI_ASID_SHIFT);
	tlbi_aside1is((uint64_t)(asid | 1) << TLBI_ASID_SHIFT);
	asid_free(asid);
	uctx->vm_info.asid = 0;
	while ((r = TAILQ_FIRST(&uctx->vm_info.regions)))
		umap_remove_region(&uctx->vm_info, r);
}

// *va is both input and output: zero lets the first suitable gap be chosen, another value demands
// that exact address. It is written only on success. The paddings are address space that must be
// free around the region when it is placed; they are not recorded in it.
TEE_Result vm_map_pad(struct user_mode_ctx *uctx, vaddr_t *va, size_t len, uint32_t prot,
		      uint32_t flags, struct mobj *mobj, size_t offs, size_t pad_begin,
		      size_t pad_end, size_t align)
{
	struct vm_region *reg = NULL;
	uint32_t mem_type = 0;
	size_t size = 0;
	TEE_Result res = TEE_SUCCESS;

	if (prot & ~TEE_MATTR_PROT_MASK)
		return TEE_ERROR_BAD_PARAMETERS;
	// A rounding that wraps would map nothing in place of a huge range, and
	// an empty region could never be found or unmapped again.
	if (!len || roundup_overflow(len, SMALL_PAGE_SIZE, &size))
		return TEE_ERROR_BAD_PARAMETERS;

	reg = (struct vm_region *)calloc(1, sizeof(*reg));
	if (!reg)
		return TEE_ERROR_OUT_OF_MEMORY;
	res = mobj_get_mem_type(mobj, &mem_type);
	if (res)
		goto err_free_reg;
	// The region holds its own reference, so the caller may drop its one after mapping. The error
	// path below gives it back.
	reg->mobj = mobj_get(mobj);
	reg->offset = offs;
	reg->va = *va;
	reg->size = size;
	reg->attr = TEE_MATTR_VALID_BLOCK | prot |
		    ((mem_type & TEE_MATTR_MEM_TYPE_MASK) << TEE_MATTR_MEM_TYPE_SHIFT);
	// This bit records the object's security state for vm_check_access_rights, which reads it from
	// the region.
	if (mobj_is_secure(mobj))
		reg->attr |= TEE_MATTR_SECURE;
	reg->flags = flags;

	res = umap_add_region(&uctx->vm_info, reg, pad_begin, pad_end, align);
	if (res)
		goto err_put_mobj;
	res = alloc_pgt(uctx);
	if (res) {
		// No entries have been written yet, so unlinking is enough to undo the placement.
		TAILQ_REMOVE(&uctx->vm_info.regions, reg, link);
		goto err_put_mobj;
	}

	set_um_region(uctx, reg);
	refresh_user_map(uctx);
	*va = reg->va;
	return TEE_SUCCESS;

err_put_mobj:
	mobj_put(reg->mobj);
err_free_reg:
	free(reg);
	return res;
}

// Moves a range in three phases: split and unlink the old regions, place them one after another at
// the new address, or put them all back on failure. *new_va may be zero for any address and is
// updated only on success.
TEE_Result vm_remap(struct user_mode_ctx *uctx, vaddr_t *new_va, vaddr_t old_va, size_t len,
		    size_t pad_begin, size_t pad_end)
{
	struct vm_region_head regs = TAILQ_HEAD_INITIALIZER(regs);
	struct vm_region_head undo = TAILQ_HEAD_INITIALIZER(undo);
	struct vm_info *vmi = &uctx->vm_info;
	struct vm_region *first_placed = NULL;
	struct vm_region *r = NULL;
	struct vm_region *r_next = NULL;
	bool split_begin = false;
	bool split_end = false;
	size_t nplaced = 0;
	vaddr_t next_va = 0;
	TEE_Result res = TEE_SUCCESS;

	assert(thread_get_tsd()->ctx == uctx->ts_ctx);

	if (!len || ((len | old_va) & SMALL_PAGE_MASK))
		return TEE_ERROR_BAD_PARAMETERS;
	// What the split below changes, for a rollback to join again.
	r = find_vm_region(vmi, old_va);
	split_begin = r && r->va != old_va;
	r = find_vm_region(vmi, old_va + len - 1);
	split_end = r && r->va + r->size != old_va + len;
	res = split_vm_range(uctx, old_va, len, cmp_region_for_remap, &r);
	if (res)
		return res;

	for (; r; r = r_next) {
		r_next = TAILQ_NEXT(r, link);
		if (r->va >= old_va + len)
			break;
		// The old addresses are freed before anything is placed, so the new range may overlap the
		// old one.
		rem_um_region(uctx, r);
		TAILQ_REMOVE(&vmi->regions, r, link);
		TAILQ_INSERT_TAIL(&regs, r, link);
	}
	// Tables may have been released above, so the installed map is renewed before placement goes
	// on.
	refresh_user_map(uctx);

	while ((r = TAILQ_FIRST(&regs))) {
		TAILQ_REMOVE(&regs, r, link);
		if (!nplaced) {
			r->va = *new_va;
			// The first region reserves room for the whole range by counting the rest as padding.
			// For regions of 0x3000 and 0x2000, len is 0x5000 and the first one asks for 0x2000
			// extra after it, so the second fits directly behind.
			res = umap_add_region(vmi, r, pad_begin, pad_end + len - r->size, 0);
		} else {
			r->va = next_va;
			res = umap_add_region(vmi, r, 0, 0, 0);
		}
		if (res) {
			// Back to the head, so the waiting regions keep their order for the rollback.
			TAILQ_INSERT_HEAD(&regs, r, link);
			goto err_restore_map;
		}
		if (!nplaced)
			first_placed = r;
		// Counted before the table check, because the region is already linked and the rollback
		// must take it out if that check fails.
		nplaced++;
		res = alloc_pgt(uctx);
		if (res)
			goto err_restore_map;
		set_um_region(uctx, r);
		next_va = r->va + r->size;
	}

	refresh_user_map(uctx);
	*new_va = first_placed->va;
	return TEE_SUCCESS;

err_restore_map:
	// The regions placed so far, in order, then the ones still waiting.
	for (r = first_placed; nplaced; nplaced--, r = r_next) {
		// The placed regions abut, so following the list from first_placed visits exactly those
		// nplaced regions.
		r_next = TAILQ_NEXT(r, link);
		rem_um_region(uctx, r);
		TAILQ_REMOVE(&vmi->regions, r, link);
		TAILQ_INSERT_TAIL(&undo, r, link);
	}
	TAILQ_CONCAT(&undo, &regs, link);
	next_va = old_va;
	while ((r = TAILQ_FIRST(&undo))) {
		TAILQ_REMOVE(&undo, r, link);
		r->va = next_va;
		next_va += r->size;
		// A failure here would leave the context without memory it had before the call, and no
		// earlier state remains to return to, hence the panic.
		if (umap_add_region(vmi, r, 0, 0, 0) || alloc_pgt(uctx))
			panic("Cannot restore mapping");
		set_um_region(uctx, r);
	}
	// Joining waits until all pieces are linked again, since unsplit_vm_region adds the size to
	// whatever region comes before in the list.
	if (split_end)
		unsplit_vm_region(uctx, find_vm_region(vmi, old_va + len));
	if (split_begin)
		unsplit_vm_region(uctx, find_vm_region(vmi, old_va));
	refresh_user_map(uctx);
	return res;
}

// len is rounded up to whole pages, so 0x1001 removes 0x2000 bytes. The whole range must be
// mapped, but it may span regions of different objects and flags. The only allocations are in the
// split, so once that succeeds the removal goes through.
TEE_Result vm_unmap(struct user_mode_ctx *uctx, vaddr_t va, size_t len)
{
	struct vm_region *r = NULL;
	struct vm_region *r_next = NULL;
	size_t unmapped = 0;
	size_t l = 0;
	vaddr_t end = 0;
	bool released = false;
	TEE_Result res = TEE_SUCCESS;

	assert(thread_get_tsd()->ctx == uctx->ts_ctx);

	if (!len || roundup_overflow(len, SMALL_PAGE_SIZE, &l) || (va & SMALL_PAGE_MASK) ||
	    ADD_OVERFLOW(va, l, &end))
		return TEE_ERROR_BAD_PARAMETERS;
	res = split_vm_range(uctx, va, l, NULL, &r);
	if (res)
		return res;

	// After the split the regions add up to exactly l, so the loop ends on a region boundary.
	for (; r && unmapped < l; r = r_next) {
		r_next = TAILQ_NEXT(r, link);
		unmapped += r->size;
		released |= rem_um_region(uctx, r);
		umap_remove_region(&uctx->vm_info, r);
	}
	if (released)
		refresh_user_map(uctx);
	return TEE_SUCCESS;
}

// The range may cover several regions with different objects; each keeps its memory type and
// security bits, and just the protection bits are replaced.
TEE_Result vm_set_prot(struct user_mode_ctx *uctx, vaddr_t va, size_t len, uint32_t prot)
{
	struct vm_region *r0 = NULL;
	struct vm_region *r = NULL;
	bool was_writable = false;
	TEE_Result res = TEE_SUCCESS;

	assert(thread_get_tsd()->ctx == uctx->ts_ctx);

	if ((prot & ~TEE_MATTR_PROT_MASK) || !len)
		return TEE_ERROR_BAD_PARAMETERS;
	res = split_vm_range(uctx, va, len, NULL, &r0);
	if (res)
		return res;

	for (r = r0; r && r->va < va + len; r = TAILQ_NEXT(r, link)) {
		if (r->attr & (TEE_MATTR_UW | TEE_MATTR_PW))
			was_writable = true;
		r->attr = (r->attr & ~TEE_MATTR_PROT_MASK) | prot;
		// The tables are rewritten before the TLB entries go, so that the next access loads the
		// new protection.
		set_um_region(uctx, r);
		tlbi_va_range_asid(r->va, r->size, SMALL_PAGE_SIZE, uctx->vm_info.asid);
	}
	// Memory that was writable may hold fresh code that is still in the data cache. It is cleaned
	// first and the instruction cache invalidated afterwards, so that fetches see the new bytes.
	// The clean uses user addresses, which need the context to be running.
	if (was_writable) {
		for (r = r0; r && r->va < va + len; r = TAILQ_NEXT(r, link))
			cache_op_inner(DCACHE_AREA_CLEAN, (void *)r->va, r->size);
		cache_op_inner(ICACHE_INVALIDATE, NULL, 0);
	}
	// Undoes the splits above wherever the attributes ended up equal again.
	merge_vm_range(uctx, va, len);
	return TEE_SUCCESS;
}

// Answers only when the whole range is mapped with the same flags, since one value could not
// describe a mixture.
TEE_Result vm_get_flags(struct user_mode_ctx *uctx, vaddr_t va, size_t len, uint32_t *flags)
{
	struct vm_region *r = NULL;

	if (!len || ((len | va) & SMALL_PAGE_MASK))
		return TEE_ERROR_BAD_PARAMETERS;
	r = find_vm_region(&uctx->vm_info, va);
	if (!r || !va_range_is_contiguous(r, va, len, cmp_region_for_get_flags))
		return TEE_ERROR_BAD_PARAMETERS;
	*flags = r->flags;
	return TEE_SUCCESS;
}

// The window of an object that one memory-reference parameter needs, in
// the object's page-aligned offsets.
struct param_mem {
	struct mobj *mobj;
	size_t offs;
	size_t size;
};

// Gives the sign without a subtraction, whose result could be cut short in an int.
static int cmp3(uintptr_t a, uintptr_t b)
{
	return a < b ? -1 : a > b;
}

// Entries without an object last; non-secure before secure; then by object,
// start and length.
static int cmp_param_mem(const void *a0, const void *a1)
{
	const struct param_mem *m0 = (const struct param_mem *)a0;
	const struct param_mem *m1 = (const struct param_mem *)a1;
	int ret = 0;

	if (!m0->mobj || !m1->mobj)
		return cmp3(!m0->mobj, !m1->mobj);
	ret = cmp3(mobj_is_secure(m0->mobj), mobj_is_secure(m1->mobj));
	if (!ret)
		ret = cmp3((uintptr_t)m0->mobj, (uintptr_t)m1->mobj);
	if (!ret)
		ret = cmp3(m0->offs, m1->offs);
	if (!ret)
		ret = cmp3(m0->size, m1->size);
	return ret;
}

static bool param_is_memref(const struct tee_ta_param *param, size_t n)
{
	switch (TEE_PARAM_TYPE_GET(param->types, n)) {
	case TEE_PARAM_TYPE_MEMREF_INPUT:
	case TEE_PARAM_TYPE_MEMREF_OUTPUT:
	case TEE_PARAM_TYPE_MEMREF_INOUT:
		return true;
	default:
		return false;
	}
}

// With a physical page offset of 0x80, offs 0x1010 and size 0x20, start is 0x1090 and end rounds
// to 0x2000, giving a window at 0x1000 of one page. An empty buffer on a page boundary still gets
// one page, so its address can be resolved.
static TEE_Result param_window(struct mobj *mobj, size_t offs, size_t size,
			       struct param_mem *mem)
{
	size_t start = 0;
	size_t end = 0;

	if (ADD_OVERFLOW(mobj_get_phys_offs(mobj, SMALL_PAGE_SIZE), offs, &start) ||
	    ADD_OVERFLOW(start, size, &end) || roundup_overflow(end, SMALL_PAGE_SIZE, &end))
		return TEE_ERROR_BAD_PARAMETERS;
	mem->mobj = mobj;
	mem->offs = ROUNDDOWN(start, SMALL_PAGE_SIZE);
	mem->size = MAX(end - mem->offs, (size_t)SMALL_PAGE_SIZE);
	return TEE_SUCCESS;
}

static TEE_Result param_mem_to_user_va(struct user_mode_ctx *uctx, struct mobj *mobj,
				       size_t offs, void **user_va)
{
	// This sum can't wrap, as param_window checked the same one.
	size_t pos = mobj_get_phys_offs(mobj, SMALL_PAGE_SIZE) + offs;
	struct vm_region *r = NULL;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		if (!(r->flags & VM_FLAG_EPHEMERAL) || r->mobj != mobj)
			continue;
		if (pos < r->offset || pos - r->offset >= r->size)
			continue;
		*user_va = (void *)(r->va + pos - r->offset);
		return TEE_SUCCESS;
	}
	return TEE_ERROR_GENERIC;
}

// Builds one window per memory reference, merges them, maps the results and then looks up each
// parameter's address. Entries of param_va for values or null objects are left as the caller set
// them. An error after the windows are built removes whatever was mapped.
TEE_Result vm_map_param(struct user_mode_ctx *uctx, struct tee_ta_param *param,
			void *param_va[TEE_NUM_PARAMS])
{
	struct param_mem mem[TEE_NUM_PARAMS] = { };
	struct vm_region *r = NULL;
	size_t m = 0;
	TEE_Result res = TEE_SUCCESS;

	for (size_t n = 0; n < TEE_NUM_PARAMS; n++) {
		if (!param_is_memref(param, n) || !param->u[n].mem.mobj)
			continue;
		res = param_window(param->u[n].mem.mobj, param->u[n].mem.offs,
				   param->u[n].mem.size, mem + n);
		if (res)
			return res;
	}

	// Sorting puts windows of one object side by side by start, so the merge has to compare only
	// with the last kept window.
	qsort(mem, TEE_NUM_PARAMS, sizeof(*mem), cmp_param_mem);
	// Windows of one object that touch or overlap become one.
	for (size_t n = 1; n < TEE_NUM_PARAMS && mem[n].mobj; n++) {
		// Windows at 0x1000 and 0x2000 of one page each touch and become 0x1000 with size 0x2000.
		// MAX covers a window lying wholly inside the previous one.
		if (mem[n].mobj == mem[m].mobj && mem[n].offs <= mem[m].offs + mem[m].size) {
			mem[m].size = MAX(mem[m].offs + mem[m].size, mem[n].offs + mem[n].size) -
				      mem[m].offs;
			continue;
		}
		mem[++m] = mem[n];
	}
	// m was the index of the last window kept and now becomes their count; it stays zero without
	// memory references.
	if (mem[0].mobj)
		m++;

	// Parameters of an earlier call must have been cleaned, as param_mem_to_user_va could
	// otherwise match a leftover region.
	TAILQ_FOREACH(r, &uctx->vm_info.regions, link)
		assert(!(r->flags & VM_FLAG_EPHEMERAL));

	for (size_t n = 0; n < m; n++) {
		vaddr_t va = 0;

		res = vm_map(uctx, &va, mem[n].size, TEE_MATTR_PRW | TEE_MATTR_URW,
			     VM_FLAG_EPHEMERAL | VM_FLAG_SHAREABLE, mem[n].mobj, mem[n].offs);
		if (res)
			goto err;
	}

	for (size_t n = 0; n < TEE_NUM_PARAMS; n++) {
		if (!param_is_memref(param, n) || !param->u[n].mem.mobj)
			continue;
		res = param_mem_to_user_va(uctx, param->u[n].mem.mobj, param->u[n].mem.offs,
					   param_va + n);
		if (res)
			goto err;
	}

	res = alloc_pgt(uctx);
	if (res)
		goto err;
	return TEE_SUCCESS;
err:
	vm_clean_param(uctx);
	return res;
}

// Removes the regions that vm_map_param created, recognised by their ephemeral flag. It also
// serves as that function's error path, so a partly mapped set is fine.
void vm_clean_param(struct user_mode_ctx *uctx)
{
	struct vm_region *r = NULL;
	struct vm_region *r_next = NULL;
	bool released = false;

	for (r = TAILQ_FIRST(&uctx->vm_info.regions); r; r = r_next) {
		r_next = TAILQ_NEXT(r, link);
		if (r->flags & VM_FLAG_EPHEMERAL) {
			released |= rem_um_region(uctx, r);
			umap_remove_region(&uctx->vm_info, r);
		}
	}
	if (released)
		refresh_user_map(uctx);
}

// The old map is taken down before its tables are handed back, so the hardware never walks a table
// that has been given up. Passing the current context again is how refresh_user_map rebuilds the
// map. A ctx that isn't a user mode one leaves no user map installed.
void vm_set_ctx(struct ts_ctx *ctx)
{
	struct thread_specific_data *tsd = thread_get_tsd();
	struct core_mmu_user_map map = { };

	// Clearing a slot that holds nothing would only flush the TLB.
	if (core_mmu_user_mapping_is_active())
		core_mmu_set_user_map(NULL);
	if (is_user_mode_ctx(tsd->ctx))
		pgt_put_all(to_user_mode_ctx(tsd->ctx));
	if (is_user_mode_ctx(ctx)) {
		core_mmu_create_user_map(to_user_mode_ctx(ctx), &map);
		core_mmu_set_user_map(&map);
	}
	// Set last, because the steps above need the outgoing context.
	tsd->ctx = ctx;
}

// The buffer must fit in a single private region; one that crosses two adjacent private regions
// gives false.
bool vm_buf_is_inside_um_private(const struct user_mode_ctx *uctx, const void *va, size_t size)
{
	struct vm_region *r = NULL;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		if (r->flags & VM_FLAGS_NONPRIV)
			continue;
		if (core_is_buffer_inside((vaddr_t)va, size, r->va, r->size))
			return true;
	}
	return false;
}

// Yields an offset from the object's first byte, so the page offset that param_window added is
// taken off again: region offset 0x1090 with a physical page offset of 0x80 gives 0x1010.
TEE_Result vm_buf_to_mboj_offs(const struct user_mode_ctx *uctx, const void *va, size_t size,
			       struct mobj **mobj, size_t *offs)
{
	struct vm_region *r = NULL;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		if (!r->mobj || !core_is_buffer_inside((vaddr_t)va, size, r->va, r->size))
			continue;
		*mobj = r->mobj;
		*offs = (vaddr_t)va - r->va + r->offset -
			mobj_get_phys_offs(r->mobj, SMALL_PAGE_SIZE);
		return TEE_SUCCESS;
	}
	return TEE_ERROR_BAD_PARAMETERS;
}

TEE_Result vm_va2pa(const struct user_mode_ctx *uctx, void *ua, paddr_t *pa)
{
	struct vm_region *r = find_vm_region(&uctx->vm_info, (vaddr_t)ua);
	size_t granule = 0;
	paddr_t p = 0;
	TEE_Result res = TEE_SUCCESS;

	if (!r)
		return TEE_ERROR_ACCESS_DENIED;
	// A null pa turns the call into a test of whether the address is mapped.
	if (!pa)
		return TEE_SUCCESS;
	granule = MAX(r->mobj->phys_granule, (size_t)SMALL_PAGE_SIZE);
	assert(!granule || IS_POWER_OF_TWO(granule));
	res = mobj_get_pa(r->mobj, r->offset + ROUNDDOWN((vaddr_t)ua - r->va, granule), granule,
			  &p);
	if (res)
		return res;
	*pa = p + ((vaddr_t)ua & (granule - 1));
	return TEE_SUCCESS;
}

// Searches the regions in address order and returns the first match, so memory mapped twice gives
// the lower address. The buffer must lie within one physically contiguous piece.
void *vm_pa2va(const struct user_mode_ctx *uctx, paddr_t pa, size_t size)
{
	struct vm_region *r = NULL;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		size_t granule = 0;
		size_t end = 0;

		if (!r->mobj)
			continue;
		granule = r->mobj->phys_granule;
		assert(!granule || IS_POWER_OF_TWO(granule));
		end = r->offset + r->size;
		for (size_t ofs = r->offset, piece = 0; ofs < end; ofs += piece) {
			paddr_t p = 0;

			piece = granule ? MIN(granule - (ofs & (granule - 1)), end - ofs) : end - ofs;
			// A piece without a physical address is passed over and the search goes on.
			if (mobj_get_pa(r->mobj, ofs, granule, &p))
				continue;
			if (core_is_buffer_inside(pa, size, p, piece))
				return (void *)(r->va + (ofs - r->offset) + (vaddr_t)(pa - p));
		}
	}
	return NULL;
}

TEE_Result vm_check_access_rights(const struct user_mode_ctx *uctx, uint32_t flags,
				  uaddr_t uaddr, size_t len)
{
	uaddr_t end = 0;

	if (ADD_OVERFLOW(uaddr, len, &end))
		return TEE_ERROR_ACCESS_DENIED;
	// No memory can be both, so asking for both is refused.
	if ((flags & TEE_MEMORY_ACCESS_NONSECURE) && (flags & TEE_MEMORY_ACCESS_SECURE))
		return TEE_ERROR_ACCESS_DENIED;
	if (!(flags & TEE_MEMORY_ACCESS_ANY_OWNER) &&
	    !vm_buf_is_inside_um_private(uctx, (void *)uaddr, len))
		return TEE_ERROR_ACCESS_DENIED;

	// Starts at the page holding uaddr: for 0x1ff0 and length 0x20, the pages at 0x1000 and 0x2000
	// are both checked. One unmapped or unsuitable page refuses the whole buffer.
	for (uaddr_t a = ROUNDDOWN(uaddr, SMALL_PAGE_SIZE); a < end; a += SMALL_PAGE_SIZE) {
		const struct vm_region *r = find_vm_region(&uctx->vm_info, a);

		if (!r)
			return TEE_ERROR_ACCESS_DENIED;
		if ((flags & TEE_MEMORY_ACCESS_NONSECURE) && (r->attr & TEE_MATTR_SECURE))
			return TEE_ERROR_ACCESS_DENIED;
		if ((flags & TEE_MEMORY_ACCESS_SECURE) && !(r->attr & TEE_MATTR_SECURE))
			return TEE_ERROR_ACCESS_DENIED;
		if ((flags & TEE_MEMORY_ACCESS_WRITE) && !(r->attr & TEE_MATTR_UW))
			return TEE_ERROR_ACCESS_DENIED;
		if ((flags & TEE_MEMORY_ACCESS_READ) && !(r->attr & TEE_MATTR_UR))
			return TEE_ERROR_ACCESS_DENIED;
	}
	return TEE_SUCCESS;
}
