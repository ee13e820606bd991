// The page-table cache: ten level-3 tables for all user address spaces.
// A table is free, lent to a running context (on its list) or cached with
// owner, base and entries kept, so a context that runs again finds its
// tables filled.
#include <assert.h>
#include <kernel/mutex.h>
#include <kernel/user_mode_ctx_struct.h>
#include <mm/core_mmu.h>
#include <mm/pgt_cache.h>
#include <mm/vm.h>
#include <string.h>

static struct pgt pgt_entries[PGT_CACHE_SIZE];
// Not cleared at boot: a table is zeroed when it is handed to an owner.
static uint8_t pgt_tables[PGT_CACHE_SIZE][PGT_SIZE] __aligned(PGT_SIZE)
	__section(".bss.nozi.pgt_cache");

static struct pgt_cache pgt_free_list = SLIST_HEAD_INITIALIZER(pgt_free_list);
// Most recently returned first; eviction takes the last.
static struct pgt_cache pgt_cache_list = SLIST_HEAD_INITIALIZER(pgt_cache_list);
static struct mutex pgt_mu = MUTEX_INITIALIZER;
static struct condvar pgt_cv = CONDVAR_INITIALIZER;

void pgt_init(void)
{
	for (size_t n = PGT_CACHE_SIZE; n; n--) {
		struct pgt *p = pgt_entries + n - 1;

		p->tbl = pgt_tables[n - 1];
		SLIST_INSERT_HEAD(&pgt_free_list, p, link);
	}
}

// Calls fn(vabase) for every 2 MiB piece the regions touch, in address
// order, each piece once; stops early when fn returns false.
template <typename Fn> static bool for_each_piece(struct user_mode_ctx *uctx, Fn fn)
{
	struct vm_region *r = NULL;
	vaddr_t last = 0;
	bool have_last = false;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		vaddr_t b = ROUNDDOWN(r->va, CORE_MMU_PGDIR_SIZE);

		for (; b < r->va + r->size; b += CORE_MMU_PGDIR_SIZE) {
			if (have_last && b == last)
				continue;
			last = b;
			have_last = true;
			if (!fn(b))
				return false;
		}
	}
	return true;
}

bool pgt_check_avail(struct user_mode_ctx *uctx)
{
	size_t count = 0;

	for_each_piece(uctx, [&](vaddr_t) { return ++count <= PGT_CACHE_SIZE; });
	return count <= PGT_CACHE_SIZE;
}

static void free_pgt(struct pgt *p)
{
	p->ctx = NULL;
	p->vabase = 0;
	p->populated = false;
	SLIST_INSERT_HEAD(&pgt_free_list, p, link);
}

// Unlinks the entry after prev (or the head when prev is null).
static struct pgt *unlink_after(struct pgt_cache *list, struct pgt *prev)
{
	struct pgt *p = prev ? SLIST_NEXT(prev, link) : SLIST_FIRST(list);

	if (prev)
		SLIST_NEXT(prev, link) = SLIST_NEXT(p, link);
	else
		SLIST_REMOVE_HEAD(list, link);
	return p;
}

// Moves the tables of list for which pred holds to the free list.
template <typename Pred> static bool free_matching(struct pgt_cache *list, Pred pred)
{
	struct pgt *prev = NULL;
	struct pgt *p = SLIST_FIRST(list);
	bool freed = false;

	while (p) {
		if (pred(p)) {
			unlink_after(list, prev);
			free_pgt(p);
			freed = true;
			p = prev ? SLIST_NEXT(prev, link) : SLIST_FIRST(list);
		} else {
			prev = p;
			p = SLIST_NEXT(p, link);
		}
	}
	return freed;
}

static struct pgt *pop_from_cache_list(vaddr_t vabase, struct ts_ctx *ctx)
{
	struct pgt *prev = NULL;
	struct pgt *p = NULL;

	SLIST_FOREACH(p, &pgt_cache_list, link) {
		if (p->ctx == ctx && p->vabase == vabase)
			return unlink_after(&pgt_cache_list, prev);
		prev = p;
	}
	return NULL;
}

static struct pgt *pop_least_recently_cached(void)
{
	struct pgt *prev = NULL;
	struct pgt *p = SLIST_FIRST(&pgt_cache_list);

	if (!p)
		return NULL;
	while (SLIST_NEXT(p, link)) {
		prev = p;
		p = SLIST_NEXT(p, link);
	}
	return unlink_after(&pgt_cache_list, prev);
}

// Moves the context's own tables, in their order, to the head of the cache.
static void put_all_locked(struct user_mode_ctx *uctx)
{
	struct pgt *last = NULL;
	struct pgt *p = NULL;

	SLIST_FOREACH(p, &uctx->pgt_cache, link)
		last = p;
	if (!last)
		return;
	SLIST_NEXT(last, link) = SLIST_FIRST(&pgt_cache_list);
	SLIST_FIRST(&pgt_cache_list) = SLIST_FIRST(&uctx->pgt_cache);
	SLIST_INIT(&uctx->pgt_cache);
}

static struct pgt *take_table(vaddr_t vabase, struct ts_ctx *ctx)
{
	struct pgt *p = pop_from_cache_list(vabase, ctx);

	if (p)
		return p;
	p = SLIST_FIRST(&pgt_free_list);
	if (p)
		SLIST_REMOVE_HEAD(&pgt_free_list, link);
	else
		p = pop_least_recently_cached();
	if (!p)
		return NULL;
	memset(p->tbl, 0, PGT_SIZE);
	p->populated = false;
	p->vabase = vabase;
	p->ctx = ctx;
	return p;
}

static bool get_all_locked(struct user_mode_ctx *uctx)
{
	struct pgt *tail = NULL;

	return for_each_piece(uctx, [&](vaddr_t b) {
		struct pgt *p = take_table(b, uctx->ts_ctx);

		if (!p)
			return false;
		if (tail)
			SLIST_INSERT_AFTER(tail, p, link);
		else
			SLIST_INSERT_HEAD(&uctx->pgt_cache, p, link);
		tail = p;
		return true;
	});
}

void pgt_get_all(struct user_mode_ctx *uctx)
{
	if (TAILQ_EMPTY(&uctx->vm_info.regions))
		return;

	mutex_lock(&pgt_mu);
	put_all_locked(uctx);
	while (!get_all_locked(uctx)) {
		put_all_locked(uctx);
		assert(pgt_check_avail(uctx));
		condvar_broadcast(&pgt_cv);
		condvar_wait(&pgt_cv, &pgt_mu);
	}
	mutex_unlock(&pgt_mu);
}

void pgt_put_all(struct user_mode_ctx *uctx)
{
	mutex_lock(&pgt_mu);
	if (!SLIST_EMPTY(&uctx->pgt_cache)) {
		put_all_locked(uctx);
		condvar_broadcast(&pgt_cv);
	}
	mutex_unlock(&pgt_mu);
}

void pgt_flush(struct user_mode_ctx *uctx)
{
	struct ts_ctx *ctx = uctx->ts_ctx;
	bool freed = false;

	mutex_lock(&pgt_mu);
	freed = free_matching(&uctx->pgt_cache, [](struct pgt *) { return true; });
	freed |= free_matching(&pgt_cache_list, [ctx](struct pgt *p) { return p->ctx == ctx; });
	if (freed)
		condvar_broadcast(&pgt_cv);
	mutex_unlock(&pgt_mu);
}

void pgt_flush_range(struct user_mode_ctx *uctx, vaddr_t begin, vaddr_t last)
{
	struct ts_ctx *ctx = uctx->ts_ctx;
	auto inside = [=](struct pgt *p) {
		return p->ctx == ctx && p->vabase >= begin &&
		       p->vabase + CORE_MMU_PGDIR_SIZE <= last;
	};
	bool freed = false;

	mutex_lock(&pgt_mu);
	freed = free_matching(&uctx->pgt_cache, inside);
	freed |= free_matching(&pgt_cache_list, inside);
	if (freed)
		condvar_broadcast(&pgt_cv);
	mutex_unlock(&pgt_mu);
}

static void clear_in_table(struct pgt *p, vaddr_t begin, vaddr_t end)
{
	vaddr_t b = MAX(begin, p->vabase);
	vaddr_t e = MIN(end, p->vabase + CORE_MMU_PGDIR_SIZE);
	uint64_t *tbl = (uint64_t *)p->tbl;

	if (b >= e)
		return;
	memset(tbl + ((b - p->vabase) >> SMALL_PAGE_SHIFT), 0,
	       ((e - b) >> SMALL_PAGE_SHIFT) * sizeof(uint64_t));
}

void pgt_clear_range(struct user_mode_ctx *uctx, vaddr_t begin, vaddr_t end)
{
	struct pgt *p = NULL;

	mutex_lock(&pgt_mu);
	SLIST_FOREACH(p, &uctx->pgt_cache, link)
		clear_in_table(p, begin, end);
	SLIST_FOREACH(p, &pgt_cache_list, link)
		if (p->ctx == uctx->ts_ctx)
			clear_in_table(p, begin, end);
	mutex_unlock(&pgt_mu);
}

struct pgt *pgt_pop_from_cache_list(vaddr_t vabase, struct ts_ctx *ctx)
{
	struct pgt *p = NULL;

	mutex_lock(&pgt_mu);
	p = pop_from_cache_list(vabase, ctx);
	mutex_unlock(&pgt_mu);
	return p;
}

void pgt_push_to_cache_list(struct pgt *pgt)
{
	mutex_lock(&pgt_mu);
	SLIST_INSERT_HEAD(&pgt_cache_list, pgt, link);
	mutex_unlock(&pgt_mu);
}
