// The user-mode loader in each new address space: mapped before the TA,
// run to load it, and entered again to dump a crashed TA or to load at run
// time.
#include <assert.h>
#include <kernel/abort.h>
#include <kernel/ldelf_loader.h>
#include <kernel/ldelf_syscalls.h>
#include <kernel/scall.h>
#include <kernel/thread.h>
#include <kernel/user_access.h>
#include <kernel/user_mode_ctx.h>
#include <kernel/user_ta.h>
#include <ldelf.h>
#include <ldelf_image.h>
#include <mm/fobj.h>
#include <mm/mobj.h>
#include <mm/vm.h>
#include <string.h>
#include <trace.h>
#include <util.h>

// Records on the loader's stack keep its 32-byte alignment.
#define LDELF_STACK_ALIGN 32

// Fresh zeroed secure pages for sz bytes mapped with prot and flags at *va
// (0: where the space has room).
static TEE_Result map_fresh_pages(struct user_mode_ctx *uctx, size_t sz, uint32_t prot,
				  uint32_t flags, vaddr_t *va)
{
	size_t num_pgs = ROUNDUP(sz, SMALL_PAGE_SIZE) / SMALL_PAGE_SIZE;
	struct fobj *fobj = fobj_sec_mem_alloc(num_pgs);
	struct mobj *mobj = NULL;
	TEE_Result res = TEE_SUCCESS;

	if (!fobj)
		return TEE_ERROR_OUT_OF_MEMORY;
	mobj = mobj_with_fobj_alloc(fobj, NULL, TEE_MATTR_MEM_TYPE_CACHED);
	fobj_put(fobj);
	if (!mobj)
		return TEE_ERROR_OUT_OF_MEMORY;
	res = vm_map_pad(uctx, va, num_pgs * SMALL_PAGE_SIZE, prot, flags, mobj, 0, 0, 0, 0);
	mobj_put(mobj);
	return res;
}

TEE_Result ldelf_load_ldelf(struct user_mode_ctx *uctx)
{
	size_t code_size = ROUNDUP((size_t)ldelf_code_size, SMALL_PAGE_SIZE);
	vaddr_t stack_addr = 0;
	vaddr_t code_addr = 0;
	vaddr_t data_addr = 0;
	vaddr_t bb_addr = 0;
	TEE_Result res = TEE_SUCCESS;

	uctx->is_32bit = false;

	res = map_fresh_pages(uctx, BOUNCE_BUFFER_SIZE, TEE_MATTR_PRW, 0, &bb_addr);
	if (res)
		return res;
	uctx->bbuf = (void *)bb_addr;
	uctx->bbuf_size = BOUNCE_BUFFER_SIZE;

	res = map_fresh_pages(uctx, LDELF_STACK_SIZE, TEE_MATTR_PRW | TEE_MATTR_URW,
			      VM_FLAG_LDELF, &stack_addr);
	if (res)
		return res;
	uctx->ldelf_stack_ptr = stack_addr + LDELF_STACK_SIZE;

	res = map_fresh_pages(uctx, code_size, TEE_MATTR_PRW, VM_FLAG_LDELF, &code_addr);
	if (res)
		return res;
	uctx->entry_func = code_addr + ldelf_entry;

	data_addr = code_addr + code_size;
	res = map_fresh_pages(uctx, ldelf_data_size, TEE_MATTR_PRW | TEE_MATTR_URW, VM_FLAG_LDELF,
			      &data_addr);
	if (res)
		return res;

	vm_set_ctx(uctx->ts_ctx);
	memcpy((void *)code_addr, ldelf_data, ldelf_code_size);
	res = copy_to_user((void *)data_addr, ldelf_data + ldelf_code_size, ldelf_data_size);
	if (res)
		return res;
	return vm_set_prot(uctx, code_addr, code_size, TEE_MATTR_URX);
}

// One run of the loader at entry with x0 and the stack at arg. The loader's
// system calls are served while it runs; the binaries it left open are
// closed after it, and a failing close is the run's result.
static TEE_Result run_ldelf(struct ts_session *sess, struct user_mode_ctx *uctx, vaddr_t entry,
			    uaddr_t arg, bool clear_vfp, uint32_t *panicked)
{
	uint32_t panic_code = 0;
	TEE_Result res = TEE_SUCCESS;
	TEE_Result cleanup_res = TEE_SUCCESS;

	*panicked = 0;
	sess->handle_scall = scall_handle_ldelf;
	res = thread_enter_user_mode(arg, 0, 0, 0, arg, entry, false, panicked, &panic_code);
	sess->handle_scall = sess->ctx->ops->handle_scall;
	if (clear_vfp)
		thread_user_clear_vfp(&uctx->vfp);
	cleanup_res = ldelf_sess_cleanup(sess);
	return res ? res : cleanup_res;
}

TEE_Result ldelf_init_with_ldelf(struct ts_session *sess, struct user_mode_ctx *uctx)
{
	uaddr_t usr_stack = uctx->ldelf_stack_ptr - ROUNDUP(sizeof(struct ldelf_arg),
							     LDELF_STACK_ALIGN);
	struct ldelf_arg arg = { };
	uint32_t panicked = 0;
	TEE_Result res = TEE_SUCCESS;

	arg.uuid = sess->ctx->uuid;
	res = copy_to_user((void *)usr_stack, &arg, sizeof(arg));
	if (res)
		return res;
	res = run_ldelf(sess, uctx, uctx->entry_func, usr_stack, true, &panicked);
	if (panicked) {
		abort_print_current_ts();
		EMSG("ldelf panicked");
		return TEE_ERROR_GENERIC;
	}
	if (res) {
		EMSG("ldelf failed with res: %#" PRIx32, res);
		return res;
	}

	res = copy_from_user(&arg, (const void *)usr_stack, sizeof(arg));
	if (res)
		return res;
	if (is_user_ta_ctx(sess->ctx)) {
		if (arg.flags & ~TA_FLAGS_MASK)
			return TEE_ERROR_BAD_FORMAT;
		// Entries of one context share its stack, parameter block and
		// bounce buffer: a user TA is entered by one thread at a time.
		to_user_ta_ctx(sess->ctx)->ta_ctx.flags = arg.flags & ~TA_FLAG_CONCURRENT;
	}
	uctx->is_32bit = arg.is_32bit;
	uctx->entry_func = arg.entry_func;
	uctx->load_addr = arg.load_addr;
	uctx->stack_ptr = arg.stack_ptr;
	uctx->dump_entry_func = arg.dump_entry;
	uctx->dl_entry_func = arg.dl_entry;
	return TEE_SUCCESS;
}

static uint32_t dump_map_flags(const struct vm_region *r)
{
	uint32_t f = 0;

	if (r->attr & TEE_MATTR_UR)
		f |= DUMP_MAP_READ;
	if (r->attr & TEE_MATTR_UW)
		f |= DUMP_MAP_WRITE;
	if (r->attr & TEE_MATTR_UX)
		f |= DUMP_MAP_EXEC;
	if (r->attr & TEE_MATTR_SECURE)
		f |= DUMP_MAP_SECURE;
	if (r->flags & VM_FLAG_EPHEMERAL)
		f |= DUMP_MAP_EPHEM;
	if (r->flags & VM_FLAG_LDELF)
		f |= DUMP_MAP_LDELF;
	return f;
}

static void dump_regs(struct dump_entry_arg *arg, const struct thread_abort_regs *ar,
		      bool is_32bit)
{
	if (is_32bit) {
		const uint64_t *x = &ar->x0;

		for (size_t n = 0; n < 15; n++)
			arg->regs.arm32[n] = x[n];
		arg->regs.arm32[15] = ar->elr;
		arg->is_32bit = 1;
	} else {
		arg->regs.arm64.fp = ar->x29;
		arg->regs.arm64.sp = ar->sp_el0;
		arg->regs.arm64.pc = ar->elr;
	}
}

TEE_Result ldelf_dump_state(struct user_mode_ctx *uctx)
{
	struct ts_session *sess = ts_get_current_session();
	struct dump_entry_arg *arg = NULL;
	struct vm_region *r = NULL;
	size_t num_maps = 0;
	size_t sz = 0;
	uaddr_t usr_stack = 0;
	uint32_t panicked = 0;
	TEE_Result res = TEE_SUCCESS;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link)
		if (r->attr & TEE_MATTR_URWX)
			num_maps++;
	sz = ROUNDUP(sizeof(*arg) + num_maps * sizeof(struct dump_map), LDELF_STACK_ALIGN);
	arg = (struct dump_entry_arg *)bb_alloc(sz);
	if (!arg)
		return TEE_ERROR_OUT_OF_MEMORY;
	memset(arg, 0, sz);

	num_maps = 0;
	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		struct dump_map *m = &arg->maps[num_maps];
		paddr_t pa = 0;

		if (!(r->attr & TEE_MATTR_URWX))
			continue;
		if (!mobj_get_pa(r->mobj, r->offset, 0, &pa))
			m->pa = pa;
		m->va = r->va;
		m->sz = r->size;
		m->flags = dump_map_flags(r);
		num_maps++;
	}
	arg->num_maps = num_maps;
	dump_regs(arg, &thread_get_tsd()->abort_regs, uctx->is_32bit);

	usr_stack = uctx->ldelf_stack_ptr - sz;
	res = copy_to_user((void *)usr_stack, arg, sz);
	bb_free(arg, sz);
	if (res)
		return res;
	res = run_ldelf(sess, uctx, uctx->dump_entry_func, usr_stack, true, &panicked);
	if (panicked) {
		// A loader that cannot dump is never asked again.
		uctx->dump_entry_func = 0;
		EMSG("ldelf dump function panicked");
		abort_print_current_ts();
		return TEE_ERROR_TARGET_DEAD;
	}
	return res;
}

// Runs the dynamic-loading entry over the sz-byte record arg and reads the
// record back into it.
static TEE_Result run_dl_entry(struct user_mode_ctx *uctx, struct dl_entry_arg *arg, size_t sz)
{
	uaddr_t usr_stack = uctx->ldelf_stack_ptr - sz;
	uint32_t panicked = 0;
	TEE_Result res = TEE_SUCCESS;

	res = copy_to_user((void *)usr_stack, arg, sz);
	if (res)
		return res;
	res = run_ldelf(ts_get_current_session(), uctx, uctx->dl_entry_func, usr_stack, false,
			&panicked);
	if (panicked) {
		EMSG("ldelf dl_entry function panicked");
		abort_print_current_ts();
		return TEE_ERROR_TARGET_DEAD;
	}
	if (res)
		return res;
	res = copy_from_user(arg, (const void *)usr_stack, sz);
	if (res)
		return res;
	return arg->ret;
}

TEE_Result ldelf_dlopen(struct user_mode_ctx *uctx, TEE_UUID *uuid, uint32_t flags)
{
	struct dl_entry_arg arg = { };

	assert(uuid);
	arg.cmd = LDELF_DL_ENTRY_DLOPEN;
	arg.uuid = *uuid;
	arg.dlopen.flags = flags;
	return run_dl_entry(uctx, &arg, sizeof(arg));
}

TEE_Result ldelf_dlsym(struct user_mode_ctx *uctx, TEE_UUID *uuid, const char *sym,
		       size_t symlen, vaddr_t *val)
{
	size_t sz = 0;
	struct dl_entry_arg *arg = NULL;
	TEE_Result res = TEE_SUCCESS;

	// The record and the name with its NUL, rounded up to the alignment.
	if (ADD_OVERFLOW(symlen, sizeof(*arg) + LDELF_STACK_ALIGN, &sz))
		return TEE_ERROR_OUT_OF_MEMORY;
	sz &= ~(size_t)(LDELF_STACK_ALIGN - 1);
	arg = (struct dl_entry_arg *)bb_alloc(sz);
	if (!arg)
		return TEE_ERROR_OUT_OF_MEMORY;
	memset(arg, 0, sz);
	arg->cmd = LDELF_DL_ENTRY_DLSYM;
	if (uuid)
		arg->uuid = *uuid;
	memcpy(arg->dlsym.symbol, sym, symlen);
	arg->dlsym.symbol[symlen] = '\0';
	res = run_dl_entry(uctx, arg, sz);
	if (!res)
		*val = arg->dlsym.val;
	bb_free(arg, sz);
	return res;
}
