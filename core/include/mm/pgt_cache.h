// The page-table cache: the level-3 tables of user address spaces, lent to
// the context that runs and kept tagged with their owner afterwards.
#pragma once
#include <conf.h>
#include <stdbool.h>
#include <stddef.h>
#include <sys/queue.h>
#include <types_ext.h>
#include <util.h>

struct ts_ctx;
struct user_mode_ctx;

#define PGT_SIZE SMALL_PAGE_SIZE
#define PGT_NUM_PGT_PER_PAGE 1
// Two tables for each thread, shared by every context.
#define PGT_CACHE_SIZE ROUNDUP(CFG_NUM_THREADS * 2, PGT_NUM_PGT_PER_PAGE)

struct pgt {
	void *tbl;		// a 4 KiB level-3 table
	vaddr_t vabase;		// the user address it maps, 2 MiB aligned
	struct ts_ctx *ctx;	// owner; null when free
	bool populated;		// entries written for the owner's regions
	SLIST_ENTRY(pgt) link;
};

SLIST_HEAD(pgt_cache, pgt);

extern "C" {
void pgt_init(void);
// Whether the context's regions fit in the tables the cache has.
bool pgt_check_avail(struct user_mode_ctx *uctx);
// Gives the running context a table for each 2 MiB piece of its regions, on
// its list in address order; sleeps until tables are returned when none is
// free or cached (thread context only).
void pgt_get_all(struct user_mode_ctx *uctx);
// Moves the context's tables to the cache, owner and entries kept.
void pgt_put_all(struct user_mode_ctx *uctx);
// Frees every table of the context, lent or cached.
void pgt_flush(struct user_mode_ctx *uctx);
// Frees the tables of the context whose whole 2 MiB lies in [begin, last).
void pgt_flush_range(struct user_mode_ctx *uctx, vaddr_t begin, vaddr_t last);
// Clears the entries of [begin, end) in every table of the context.
void pgt_clear_range(struct user_mode_ctx *uctx, vaddr_t begin, vaddr_t end);
// A cached table of ctx at vabase, taken off the cache; null when none.
struct pgt *pgt_pop_from_cache_list(vaddr_t vabase, struct ts_ctx *ctx);
// Puts a table back at the head of the cache.
void pgt_push_to_cache_list(struct pgt *pgt);
}
