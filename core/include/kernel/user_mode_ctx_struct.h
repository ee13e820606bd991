// A user-mode context: its address space, entry points, stacks and bounce
// buffer. Embedded in the context of a user TA.
#pragma once
#include <kernel/thread.h>
#include <mm/pgt_cache.h>
#include <mm/vm.h>
#include <stdbool.h>
#include <stddef.h>
#include <types_ext.h>

struct ts_ctx;

struct user_mode_ctx {
	struct vm_info vm_info;
	void *regions;			// unused: there is no pager
	struct pgt_cache pgt_cache;	// the tables lent while the context runs
	struct thread_user_vfp_state vfp;
	struct ts_ctx *ts_ctx;		// the owning context
	uaddr_t entry_func;		// where the next entry starts: loader, then TA
	uaddr_t load_addr;
	uaddr_t dump_entry_func;	// loader entry points, 0 when absent
	uaddr_t dl_entry_func;
	uaddr_t ldelf_stack_ptr;
	bool is_32bit;
	uaddr_t stack_ptr;
	void *bbuf;			// the bounce buffer
	size_t bbuf_size;
	size_t bbuf_offs;
};
