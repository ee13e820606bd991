// The loader's system calls: zero-filled and binary-backed mappings, their
// protection and placement, and forward-only reads of the TA binaries that
// the loader opens through the TA stores.
#include <kernel/handle.h>
#include <kernel/ldelf_syscalls.h>
#include <kernel/panic.h>
#include <kernel/ts_store.h>
#include <kernel/user_access.h>
#include <kernel/user_mode_ctx.h>
#include <kernel/user_ta.h>
#include <ldelf.h>
#include <mm/file.h>
#include <mm/fobj.h>
#include <mm/mobj.h>
#include <mm/vm.h>
#include <crypto/crypto.h>
#include <stdlib.h>
#include <string.h>
#include <trace.h>
#include <util.h>

// One binary the loader has open: its store, the store's handle, the
// shared record of its read-only pages, and how far it has been read.
struct bin_handle {
	const struct ts_store_ops *op;
	struct ts_store_handle *h;
	struct file *f;
	size_t offs_bytes;
	size_t size_bytes;
};

// The loader session's open binaries, while it runs.
struct system_ctx {
	struct handle_db db;
};

// n rounded up to whole pages in *res; true when that wraps.
static bool roundup_pages_overflow(size_t n, size_t *res)
{
	if (ADD_OVERFLOW(n, SMALL_PAGE_SIZE - 1, res))
		return true;
	*res &= ~(size_t)SMALL_PAGE_MASK;
	return false;
}

static struct user_mode_ctx *current_uctx(void)
{
	struct ts_session *s = ts_get_current_session();

	return &to_user_ta_ctx(s->ctx)->uctx;
}

static struct bin_handle *find_binh(struct ts_session *sess, unsigned long handle)
{
	struct system_ctx *sys_ctx = (struct system_ctx *)sess->user_ctx;

	if (!sys_ctx || handle > INT32_MAX)
		return NULL;
	return (struct bin_handle *)handle_lookup(&sys_ctx->db, (int)handle);
}

// Fresh zeroed pages for num_bytes, shared through f when given.
static struct mobj *alloc_pages(size_t num_bytes, struct file *f, struct fobj **fobj)
{
	size_t num_pgs = 0;
	struct fobj *fo = NULL;
	struct mobj *mobj = NULL;

	if (roundup_pages_overflow(num_bytes, &num_pgs))
		return NULL;
	num_pgs /= SMALL_PAGE_SIZE;
	if (!num_pgs || num_pgs > UINT32_MAX)
		return NULL;
	fo = fobj_sec_mem_alloc(num_pgs);
	if (!fo)
		return NULL;
	mobj = mobj_with_fobj_alloc(fo, f, TEE_MATTR_MEM_TYPE_CACHED);
	if (fobj && mobj)
		*fobj = fo;
	else
		fobj_put(fo);
	return mobj;
}

static void restore_unmap(struct user_mode_ctx *uctx, vaddr_t va, size_t sz)
{
	TEE_Result res = vm_unmap(uctx, va, sz);

	if (res) {
		EMSG("vm_unmap(%#lx, %#zx) returned %#" PRIx32, (unsigned long)va, sz, res);
		panic("Can't restore memory map");
	}
}

TEE_Result ldelf_syscall_map_zi(vaddr_t *va, size_t num_bytes, size_t pad_begin, size_t pad_end,
				unsigned long flags)
{
	struct user_mode_ctx *uctx = current_uctx();
	uint32_t prot = TEE_MATTR_URW | TEE_MATTR_PRW;
	uint32_t vm_flags = 0;
	struct mobj *mobj = NULL;
	vaddr_t va_copy = 0;
	TEE_Result res = TEE_SUCCESS;

	if (flags & ~(unsigned long)LDELF_MAP_FLAG_SHAREABLE)
		return TEE_ERROR_BAD_PARAMETERS;
	if (flags & LDELF_MAP_FLAG_SHAREABLE)
		vm_flags |= VM_FLAG_SHAREABLE;
	res = copy_from_user(&va_copy, va, sizeof(va_copy));
	if (res)
		return res;
	mobj = alloc_pages(num_bytes, NULL, NULL);
	if (!mobj)
		return TEE_ERROR_OUT_OF_MEMORY;
	res = vm_map_pad(uctx, &va_copy, num_bytes, prot, vm_flags, mobj, 0, pad_begin, pad_end, 0);
	mobj_put(mobj);
	if (res)
		return res;
	res = copy_to_user(va, &va_copy, sizeof(va_copy));
	if (res)
		restore_unmap(uctx, va_copy, ROUNDUP(num_bytes, SMALL_PAGE_SIZE));
	return res;
}

// The range's flags, refused for a region the TA may not change.
static TEE_Result check_changeable(struct user_mode_ctx *uctx, vaddr_t va, size_t sz,
				   uint32_t *vm_flags)
{
	TEE_Result res = vm_get_flags(uctx, va, sz, vm_flags);

	if (res)
		return res;
	if (*vm_flags & VM_FLAG_PERMANENT)
		return TEE_ERROR_ACCESS_DENIED;
	return TEE_SUCCESS;
}

TEE_Result ldelf_syscall_unmap(vaddr_t va, size_t num_bytes)
{
	struct user_mode_ctx *uctx = current_uctx();
	uint32_t vm_flags = 0;
	size_t sz = 0;
	TEE_Result res = TEE_SUCCESS;

	if (roundup_pages_overflow(num_bytes, &sz))
		return TEE_ERROR_BAD_PARAMETERS;
	res = check_changeable(uctx, va, sz, &vm_flags);
	if (res)
		return res;
	return vm_unmap(uctx, va, sz);
}

// Ends the store's handle and drops the file; the store's end-of-image
// check is the result.
static TEE_Result binh_close(struct bin_handle *binh)
{
	TEE_Result res = TEE_SUCCESS;

	if (binh->h)
		res = binh->op->close(binh->h);
	file_put(binh->f);
	free(binh);
	return res;
}

static void free_sys_ctx_if_empty(struct ts_session *sess)
{
	struct system_ctx *sys_ctx = (struct system_ctx *)sess->user_ctx;

	if (sys_ctx && handle_db_is_empty(&sys_ctx->db)) {
		handle_db_destroy(&sys_ctx->db, NULL);
		free(sys_ctx);
		sess->user_ctx = NULL;
	}
}

// Opens uuid in the first store that has it; a store that has no such
// image or cannot be reached passes it on, and the last one's answer
// stands.
static TEE_Result open_in_stores(const TEE_UUID *uuid, struct bin_handle *binh)
{
	const struct ts_store_ops *op = NULL;
	TEE_Result res = TEE_ERROR_ITEM_NOT_FOUND;

	TA_STORES_FOREACH(op) {
		res = op->open(uuid, &binh->h);
		if (res != TEE_ERROR_ITEM_NOT_FOUND && res != TEE_ERROR_STORAGE_NOT_AVAILABLE)
			break;
	}
	if (!res)
		binh->op = op;
	return res;
}

TEE_Result ldelf_syscall_open_bin(const TEE_UUID *uuid, size_t uuid_size, uint32_t *handle)
{
	struct ts_session *sess = ts_get_current_session();
	struct user_mode_ctx *uctx = current_uctx();
	struct system_ctx *sys_ctx = NULL;
	struct bin_handle *binh = NULL;
	uint8_t tag[FILE_TAG_SIZE] = { };
	unsigned int tag_len = sizeof(tag);
	TEE_UUID uu = { };
	uint32_t h32 = 0;
	int h = -1;
	TEE_Result res = TEE_SUCCESS;

	res = copy_from_user(&uu, uuid, sizeof(uu));
	if (res)
		return res;
	res = vm_check_access_rights(uctx, TEE_MEMORY_ACCESS_WRITE | TEE_MEMORY_ACCESS_ANY_OWNER,
				     (uaddr_t)handle, sizeof(*handle));
	if (res)
		return res;
	if (uuid_size != sizeof(uu))
		return TEE_ERROR_BAD_PARAMETERS;

	if (!sess->user_ctx) {
		sys_ctx = (struct system_ctx *)calloc(1, sizeof(*sys_ctx));
		if (!sys_ctx)
			return TEE_ERROR_OUT_OF_MEMORY;
		sess->user_ctx = sys_ctx;
	}
	sys_ctx = (struct system_ctx *)sess->user_ctx;

	binh = (struct bin_handle *)calloc(1, sizeof(*binh));
	if (!binh) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto err;
	}
	res = is_user_ta_ctx(sess->ctx) ? open_in_stores(&uu, binh) : TEE_ERROR_ITEM_NOT_FOUND;
	if (res)
		goto err;
	res = binh->op->get_size(binh->h, &binh->size_bytes);
	if (res)
		goto err;
	res = binh->op->get_tag(binh->h, tag, &tag_len);
	if (res)
		goto err;
	binh->f = file_get_by_tag(tag, tag_len);
	if (!binh->f) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto err;
	}
	h = handle_get(&sys_ctx->db, binh);
	if (h < 0) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto err;
	}
	h32 = h;
	res = copy_to_user(handle, &h32, sizeof(h32));
	if (!res)
		return TEE_SUCCESS;
	handle_put(&sys_ctx->db, h);
err:
	if (binh)
		binh_close(binh);
	free_sys_ctx_if_empty(sess);
	return res;
}

// Reads len bytes into a kernel or user destination, or past them (both 0).
static TEE_Result binh_read(struct bin_handle *binh, vaddr_t va_core, vaddr_t va_user,
			    size_t len)
{
	TEE_Result res = TEE_SUCCESS;

	if (!len)
		return TEE_SUCCESS;
	res = binh->op->read(binh->h, (void *)va_core, (void *)va_user, len);
	if (!res)
		binh->offs_bytes += len;
	return res;
}

// Binaries are read forward only: a gap is read past, and what lies beyond
// the binary's end is zero-filled.
static TEE_Result binh_copy_to(struct bin_handle *binh, vaddr_t va_core, vaddr_t va_user,
			       size_t offs_bytes, size_t num_bytes)
{
	size_t next_offs = 0;
	size_t rb = 0;
	TEE_Result res = TEE_SUCCESS;

	if (offs_bytes < binh->offs_bytes)
		return TEE_ERROR_BAD_STATE;
	if (ADD_OVERFLOW(offs_bytes, num_bytes, &next_offs))
		return TEE_ERROR_BAD_PARAMETERS;
	if (offs_bytes > binh->offs_bytes) {
		res = binh_read(binh, 0, 0, MIN(offs_bytes, binh->size_bytes) - binh->offs_bytes);
		if (res)
			return res;
	}
	if (next_offs <= binh->size_bytes)
		return binh_read(binh, va_core, va_user, num_bytes);

	rb = offs_bytes < binh->size_bytes ? binh->size_bytes - offs_bytes : 0;
	res = binh_read(binh, va_core, va_user, rb);
	if (res)
		return res;
	if (va_core)
		memset((void *)(va_core + rb), 0, num_bytes - rb);
	else
		res = clear_user((void *)(va_user + rb), num_bytes - rb);
	binh->offs_bytes = binh->size_bytes;
	return res;
}

TEE_Result ldelf_syscall_close_bin(unsigned long handle)
{
	struct ts_session *sess = ts_get_current_session();
	struct system_ctx *sys_ctx = (struct system_ctx *)sess->user_ctx;
	struct bin_handle *binh = find_binh(sess, handle);
	TEE_Result res = TEE_SUCCESS;
	TEE_Result close_res = TEE_SUCCESS;

	if (!binh)
		return TEE_ERROR_BAD_PARAMETERS;
	handle_put(&sys_ctx->db, (int)handle);
	// Reading to the end is what makes the store check the whole image.
	if (binh->offs_bytes < binh->size_bytes)
		res = binh_read(binh, 0, 0, binh->size_bytes - binh->offs_bytes);
	close_res = binh_close(binh);
	free_sys_ctx_if_empty(sess);
	return res ? res : close_res;
}

// The protection of a binary mapping from the loader's flags.
static uint32_t map_prot(unsigned long flags)
{
	uint32_t prot = TEE_MATTR_UR | TEE_MATTR_PR;

	if (flags & LDELF_MAP_FLAG_WRITEABLE)
		prot |= TEE_MATTR_UW | TEE_MATTR_PW;
	if (flags & LDELF_MAP_FLAG_EXECUTABLE)
		prot |= TEE_MATTR_UX;
	if (flags & LDELF_MAP_FLAG_BTI)
		prot |= TEE_MATTR_GUARDED;
	return prot;
}

// Locks the binary's file; a thread that has to wait leaves the user
// address space while it sleeps.
static void lock_file(struct user_mode_ctx *uctx, struct file *f)
{
	if (file_trylock(f))
		return;
	vm_set_ctx(NULL);
	file_lock(f);
	vm_set_ctx(uctx->ts_ctx);
}

// Maps the pages of a read-only slice other instances already filled.
static TEE_Result map_shared_slice(struct user_mode_ctx *uctx, struct bin_handle *binh,
				   const struct file_slice *fs, unsigned int page_offs,
				   size_t num_rounded, uint32_t prot, unsigned long flags,
				   vaddr_t *va, size_t pad_begin, size_t pad_end)
{
	struct mobj *mobj = NULL;
	TEE_Result res = TEE_SUCCESS;

	if (fs->page_offset != page_offs || num_rounded / SMALL_PAGE_SIZE > fs->fobj->num_pages ||
	    !(flags & LDELF_MAP_FLAG_SHAREABLE))
		return TEE_ERROR_BAD_PARAMETERS;
	mobj = mobj_with_fobj_alloc(fs->fobj, binh->f, TEE_MATTR_MEM_TYPE_CACHED);
	if (!mobj)
		return TEE_ERROR_OUT_OF_MEMORY;
	res = vm_map_pad(uctx, va, num_rounded, prot, VM_FLAG_READONLY, mobj, 0, pad_begin,
			 pad_end, 0);
	mobj_put(mobj);
	return res;
}

// Maps fresh pages filled from the binary; read-only ones become the file's
// slice at page_offs for later instances.
static TEE_Result map_filled_pages(struct user_mode_ctx *uctx, struct bin_handle *binh,
				   unsigned int page_offs, size_t offs_bytes, size_t num_bytes,
				   size_t num_rounded, uint32_t prot, unsigned long flags,
				   vaddr_t *va, size_t pad_begin, size_t pad_end)
{
	bool writeable = flags & LDELF_MAP_FLAG_WRITEABLE;
	struct fobj *fobj = NULL;
	struct mobj *mobj = alloc_pages(num_rounded, writeable ? NULL : binh->f, &fobj);
	TEE_Result res = TEE_SUCCESS;

	if (!mobj)
		return TEE_ERROR_OUT_OF_MEMORY;
	res = vm_map_pad(uctx, va, num_rounded, TEE_MATTR_PRW, writeable ? 0 : VM_FLAG_READONLY,
			 mobj, 0, pad_begin, pad_end, 0);
	mobj_put(mobj);
	if (res)
		goto out;
	res = binh_copy_to(binh, *va, 0, offs_bytes, num_bytes);
	if (!res)
		res = vm_set_prot(uctx, *va, num_rounded, prot);
	if (!res && !writeable)
		res = file_add_slice(binh->f, fobj, page_offs);
	if (res)
		restore_unmap(uctx, *va, num_rounded);
out:
	fobj_put(fobj);
	return res;
}

TEE_Result ldelf_syscall_map_bin(vaddr_t *va, size_t num_bytes, unsigned long handle,
				 size_t offs_bytes, size_t pad_begin, size_t pad_end,
				 unsigned long flags)
{
	const unsigned long accept_flags = LDELF_MAP_FLAG_SHAREABLE | LDELF_MAP_FLAG_WRITEABLE |
					   LDELF_MAP_FLAG_EXECUTABLE | LDELF_MAP_FLAG_BTI;
	struct ts_session *sess = ts_get_current_session();
	struct user_mode_ctx *uctx = current_uctx();
	struct bin_handle *binh = NULL;
	struct file_slice *fs = NULL;
	unsigned int page_offs = 0;
	size_t num_rounded = 0;
	uint32_t prot = 0;
	vaddr_t va_copy = 0;
	TEE_Result res = TEE_SUCCESS;

	res = copy_from_user(&va_copy, va, sizeof(va_copy));
	if (res)
		return res;
	binh = find_binh(sess, handle);
	if (!binh || (flags & ~accept_flags) ||
	    ((flags & LDELF_MAP_FLAG_SHAREABLE) && (flags & LDELF_MAP_FLAG_WRITEABLE)) ||
	    ((flags & LDELF_MAP_FLAG_WRITEABLE) && (flags & LDELF_MAP_FLAG_EXECUTABLE)) ||
	    (offs_bytes & SMALL_PAGE_MASK))
		return TEE_ERROR_BAD_PARAMETERS;
	prot = map_prot(flags);
	if (roundup_pages_overflow(num_bytes, &num_rounded) || !num_rounded ||
	    num_rounded > UINT32_MAX || offs_bytes / SMALL_PAGE_SIZE > UINT32_MAX)
		return TEE_ERROR_BAD_PARAMETERS;
	page_offs = offs_bytes / SMALL_PAGE_SIZE;

	lock_file(uctx, binh->f);
	fs = file_find_slice(binh->f, page_offs);
	if (fs)
		res = map_shared_slice(uctx, binh, fs, page_offs, num_rounded, prot, flags,
				       &va_copy, pad_begin, pad_end);
	else
		res = map_filled_pages(uctx, binh, page_offs, offs_bytes, num_bytes, num_rounded,
				       prot, flags, &va_copy, pad_begin, pad_end);
	file_unlock(binh->f);
	if (res)
		return res;
	res = copy_to_user(va, &va_copy, sizeof(va_copy));
	if (res)
		restore_unmap(uctx, va_copy, num_rounded);
	return res;
}

TEE_Result ldelf_syscall_copy_from_bin(void *dst, size_t offs, size_t num_bytes,
				       unsigned long handle)
{
	struct ts_session *sess = ts_get_current_session();
	struct user_mode_ctx *uctx = current_uctx();
	struct bin_handle *binh = NULL;
	TEE_Result res = TEE_SUCCESS;

	res = vm_check_access_rights(uctx, TEE_MEMORY_ACCESS_WRITE | TEE_MEMORY_ACCESS_ANY_OWNER,
				     (uaddr_t)dst, num_bytes);
	if (res)
		return res;
	binh = find_binh(sess, handle);
	if (!binh)
		return TEE_ERROR_BAD_PARAMETERS;
	return binh_copy_to(binh, 0, (vaddr_t)dst, offs, num_bytes);
}

TEE_Result ldelf_syscall_set_prot(unsigned long va, size_t num_bytes, unsigned long flags)
{
	const unsigned long accept_flags = LDELF_MAP_FLAG_WRITEABLE | LDELF_MAP_FLAG_EXECUTABLE |
					   LDELF_MAP_FLAG_BTI;
	struct user_mode_ctx *uctx = current_uctx();
	uint32_t vm_flags = 0;
	uint32_t prot = 0;
	size_t sz = 0;
	TEE_Result res = TEE_SUCCESS;

	if (flags & ~accept_flags)
		return TEE_ERROR_BAD_PARAMETERS;
	prot = map_prot(flags);
	if (roundup_pages_overflow(num_bytes, &sz))
		return TEE_ERROR_BAD_PARAMETERS;
	res = check_changeable(uctx, va, sz, &vm_flags);
	if (res)
		return res;
	// Pages other instances share stay read-only.
	if ((vm_flags & VM_FLAG_READONLY) && (prot & (TEE_MATTR_UW | TEE_MATTR_PW)))
		return TEE_ERROR_ACCESS_DENIED;
	return vm_set_prot(uctx, va, sz, prot);
}

TEE_Result ldelf_syscall_remap(unsigned long old_va, vaddr_t *new_va, size_t num_bytes,
			       size_t pad_begin, size_t pad_end)
{
	struct user_mode_ctx *uctx = current_uctx();
	uint32_t vm_flags = 0;
	vaddr_t va = 0;
	TEE_Result res = TEE_SUCCESS;
	TEE_Result res2 = TEE_SUCCESS;

	res = copy_from_user(&va, new_va, sizeof(va));
	if (res)
		return res;
	res = check_changeable(uctx, old_va, num_bytes, &vm_flags);
	if (res)
		return res;
	res = vm_remap(uctx, &va, old_va, num_bytes, pad_begin, pad_end);
	if (res)
		return res;
	res = copy_to_user(new_va, &va, sizeof(va));
	if (res) {
		vaddr_t back = old_va;

		res2 = vm_remap(uctx, &back, va, num_bytes, 0, 0);
		if (res2) {
			EMSG("vm_remap(%#lx, %#lx, %#zx) returned %#" PRIx32, (unsigned long)va,
			     old_va, num_bytes, res2);
			panic("Can't restore memory map");
		}
	}
	return res;
}

TEE_Result ldelf_syscall_gen_rnd_num(void *buf, size_t num_bytes)
{
	void *b = bb_alloc(num_bytes);
	TEE_Result res = TEE_SUCCESS;

	if (!b)
		return TEE_ERROR_OUT_OF_MEMORY;
	res = crypto_rng_read(b, num_bytes);
	if (!res)
		res = copy_to_user(buf, b, num_bytes);
	bb_free(b, num_bytes);
	return res;
}

TEE_Result ldelf_sess_cleanup(struct ts_session *sess)
{
	struct system_ctx *sys_ctx = (struct system_ctx *)sess->user_ctx;
	TEE_Result res = TEE_SUCCESS;

	if (!sys_ctx)
		return TEE_SUCCESS;
	// Closing checks an image to its end: one that fails fails the run.
	for (size_t n = 0; n < sys_ctx->db.max_ptrs; n++) {
		struct bin_handle *binh = (struct bin_handle *)handle_put(&sys_ctx->db, n);
		TEE_Result close_res = TEE_SUCCESS;

		if (!binh)
			continue;
		close_res = binh_close(binh);
		if (!res)
			res = close_res;
	}
	free_sys_ctx_if_empty(sess);
	return res;
}
