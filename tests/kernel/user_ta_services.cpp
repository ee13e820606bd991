// User TAs in the test build: a TA store asked first that serves images the
// normal world hands in, the region log of user TA contexts, and the loader
// system calls run against their contract in a context of their own.
#include <kernel/embedded_ts.h>
#include <kernel/ldelf_loader.h>
#include <kernel/ldelf_syscalls.h>
#include <kernel/mutex.h>
#include <kernel/pseudo_ta.h>
#include <kernel/tee_ta_manager.h>
#include <kernel/ts_store.h>
#include <kernel/user_mode_ctx.h>
#include <kernel/user_ta.h>
#include <ldelf.h>
#include <mm/core_memprot.h>
#include <mm/vm.h>
#include <stdlib.h>
#include <string.h>
#include <test_ta_uuids.h>

#include "user_ta_services.h"

// Holds one TA image in memory and offers it through a TA store, walks the loaded user TA
// contexts, and checks the loader's system calls. invoke is the way in: the set command replaces
// the image under images_mu, which the store's open takes as well. The contract command builds a
// user TA context by hand, loads the loader into it and runs the check functions in order on
// scratch memory in the loader's stack. They share that context and stop at the first failure,
// giving its line number, or 0; contract tears the context down either way.
#define PTA_ORDER_ta_images 5100
// Before the early TAs (10): the keys sort as text, so two digits.
#define TS_STORE_ORDER_TEST_IMAGES 05

namespace {

// The one image served, set between opens; its close answers close_res.
struct served_image {
	// ts.ts and bytes point to the same allocation; bytes is the pointer that gets freed, and NULL
	// there means nothing is served.
	struct embedded_ts ts;
	uint8_t *bytes;
	TEE_Result close_res;
};

struct mutex images_mu = MUTEX_INITIALIZER;
struct served_image served;

// Replaces the image with a private copy, so the caller's buffer may go away afterwards. With size
// 0, or when the allocation fails, the old image is dropped and nothing is served.
void set_image(const TEE_UUID *uuid, const void *img, size_t size, TEE_Result close_res)
{
	uint8_t *copy = size ? (uint8_t *)malloc(size) : NULL;

	mutex_lock(&images_mu);
	free(served.bytes);
	served = { };
	if (copy) {
		memcpy(copy, img, size);
		served.ts.uuid = *uuid;
		served.ts.size = size;
		served.ts.ts = copy;
		served.bytes = copy;
		served.close_res = close_res;
	}
	mutex_unlock(&images_mu);
}

TEE_Result images_open(const TEE_UUID *uuid, struct ts_store_handle **h)
{
	TEE_Result res = TEE_ERROR_ITEM_NOT_FOUND;

	mutex_lock(&images_mu);
	// Compared and opened under one hold of the lock, so set_image cannot swap the image between
	// the two.
	if (served.bytes && !memcmp(&served.ts.uuid, uuid, sizeof(*uuid)))
		res = emb_ts_open(&served.ts, h);
	mutex_unlock(&images_mu);
	return res;
}

TEE_Result images_close(struct ts_store_handle *h)
{
	TEE_Result res = emb_ts_close(h);

	// A real failure of the close wins over the configured answer.
	return res ? res : served.close_res;
}

} // namespace

REGISTER_TA_STORE(TS_STORE_ORDER_TEST_IMAGES) = {
	.description = "test images",
	.open = images_open,
	.get_size = emb_ts_get_size,
	.get_tag = emb_ts_get_tag,
	.read = emb_ts_read,
	.close = images_close,
};

namespace {

// Calls fn on the address space of every loaded context of uuid; their count.
uint32_t for_each_uctx(const TEE_UUID *uuid, void (*fn)(struct user_mode_ctx *uctx))
{
	struct tee_ta_ctx *ctx = NULL;
	uint32_t n = 0;

	// Held for the whole walk so that no context disappears under fn; fn therefore must not take
	// tee_ta_mutex itself.
	mutex_lock(&tee_ta_mutex);
	TAILQ_FOREACH(ctx, &tee_ctxes, link) {
		// A context still being initialized is passed over, since its address space may be half
		// built.
		if (!is_user_ta_ctx(&ctx->ts_ctx) || ctx->is_initializing ||
		    memcmp(&ctx->ts_ctx.uuid, uuid, sizeof(*uuid)))
			continue;
		fn(&to_user_ta_ctx(&ctx->ts_ctx)->uctx);
		n++;
	}
	mutex_unlock(&tee_ta_mutex);
	return n;
}

void drop_dump_entry(struct user_mode_ctx *uctx)
{
	uctx->dump_entry_func = 0;
}

// User memory of the context under test that the loader calls read and
// write: it lies on the loader's stack.
struct scratch {
	vaddr_t va;
	uint32_t handle;
	TEE_UUID uuid;
	uint8_t buf[128];
};

// Returns from the enclosing function, so it belongs in functions whose result is a line number.
// Binaries left open by an early return are closed by the session clean-up in contract.
#define CHECK(cond)                     \
	do {                            \
		if (!(cond))            \
			return __LINE__; \
	} while (0)

// The system call takes user addresses, so the UUID is copied into the scratch area and the handle
// is read back from it.
TEE_Result open_bin(struct scratch *u, const TEE_UUID *uuid, uint32_t *h)
{
	TEE_Result res = TEE_SUCCESS;

	u->uuid = *uuid;
	res = ldelf_syscall_open_bin(&u->uuid, sizeof(u->uuid), &u->handle);
	*h = u->handle;
	return res;
}

// The end is exclusive: a region at 0x1000 of size 0x1000 holds 0x1fff but not 0x2000. Gives NULL
// in a gap.
struct vm_region *region_at(struct user_mode_ctx *uctx, vaddr_t va)
{
	struct vm_region *r = NULL;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link)
		if (va >= r->va && va < r->va + r->size)
			return r;
	return NULL;
}

uint32_t check_reads(struct scratch *u, const struct embedded_ts *img, vaddr_t code_va)
{
	const TEE_UUID nowhere = { 0xd96a5b41, 0, 0, { 0, 0, 0, 0, 0, 0, 0, 0x77 } };
	uint32_t h = 0;

	CHECK(open_bin(u, &nowhere, &h) == TEE_ERROR_ITEM_NOT_FOUND);
	u->uuid = img->uuid;
	// One byte short of the 16 of a TEE_UUID.
	CHECK(ldelf_syscall_open_bin(&u->uuid, 15, &u->handle) == TEE_ERROR_BAD_PARAMETERS);
	CHECK(!open_bin(u, &img->uuid, &h));

	CHECK(!ldelf_syscall_copy_from_bin(u->buf, 0, 64, h));
	CHECK(!memcmp(u->buf, img->ts, 64));
	// Binaries are read forward only.
	CHECK(ldelf_syscall_copy_from_bin(u->buf, 0, 16, h) == TEE_ERROR_BAD_STATE);
	// Offset plus size wraps around here, which has to be caught as a bad parameter rather than
	// read as a small range.
	CHECK(ldelf_syscall_copy_from_bin(u->buf, SIZE_MAX, 2, h) == TEE_ERROR_BAD_PARAMETERS);
	// Not the TA's to write: its code.
	CHECK(ldelf_syscall_copy_from_bin((void *)code_va, 64, 16, h) == TEE_ERROR_ACCESS_DENIED);
	// 100 bytes from 20 before the end: the 80 past it are zeros.
	memset(u->buf, 0xa5, sizeof(u->buf));
	// Skipping forward is allowed: the last read ended at 64 and this one starts 20 bytes before
	// the end.
	CHECK(!ldelf_syscall_copy_from_bin(u->buf, img->size - 20, 100, h));
	CHECK(!memcmp(u->buf, img->ts + img->size - 20, 20));
	for (size_t n = 20; n < 100; n++)
		CHECK(!u->buf[n]);
	// The fill pattern just past the 100 bytes must survive, so zero padding stops at the
	// requested size.
	CHECK(u->buf[100] == 0xa5);
	CHECK(!ldelf_syscall_close_bin(h));
	// A closed handle is no longer valid, so closing it twice is an error.
	CHECK(ldelf_syscall_close_bin(h) == TEE_ERROR_BAD_PARAMETERS);
	return 0;
}

uint32_t check_map_bin(struct user_mode_ctx *uctx, struct scratch *u,
		       const struct embedded_ts *img)
{
	// Each row breaks one rule on a valid handle: writable with shareable, writable with
	// executable, an offset that is not page aligned, an unknown flag, and a handle that was not
	// opened.
	const struct {
		unsigned long flags;
		size_t offs;
		uint32_t handle_add;
	} bad[] = {
		{ LDELF_MAP_FLAG_SHAREABLE | LDELF_MAP_FLAG_WRITEABLE, 0, 0 },
		{ LDELF_MAP_FLAG_WRITEABLE | LDELF_MAP_FLAG_EXECUTABLE, 0, 0 },
		{ LDELF_MAP_FLAG_SHAREABLE, 0x800, 0 },
		{ 0x10, 0, 0 },
		{ LDELF_MAP_FLAG_SHAREABLE, 0, 100 },
	};
	uint32_t vm_flags = 0;
	paddr_t pa1 = 0;
	paddr_t pa2 = 0;
	vaddr_t first = 0;
	uint32_t h = 0;
	uint32_t h2 = 0;

	CHECK(!open_bin(u, &img->uuid, &h));
	for (const auto &b : bad) {
		// Reset before each call, because the variable carries the requested address in and the
		// chosen one out; a leftover value would ask for a fixed place.
		u->va = 0;
		CHECK(ldelf_syscall_map_bin(&u->va, SMALL_PAGE_SIZE, h + b.handle_add, b.offs, 0, 0,
					    b.flags) == TEE_ERROR_BAD_PARAMETERS);
	}
	u->va = 0;
	CHECK(ldelf_syscall_map_bin(&u->va, (size_t)UINT32_MAX + 1, h, 0, 0, 0,
				    LDELF_MAP_FLAG_SHAREABLE) == TEE_ERROR_BAD_PARAMETERS);

	// A read-only page becomes the file's, and a second instance maps it.
	u->va = 0;
	CHECK(!ldelf_syscall_map_bin(&u->va, SMALL_PAGE_SIZE, h, 0, 0, 0,
				     LDELF_MAP_FLAG_SHAREABLE));
	first = u->va;
	CHECK(!memcmp((void *)first, img->ts, SMALL_PAGE_SIZE));
	CHECK(!vm_get_flags(uctx, first, SMALL_PAGE_SIZE, &vm_flags));
	CHECK(vm_flags & VM_FLAG_READONLY);
	// The page is shared through the file, so it must not become writable, while making it
	// executable is fine.
	CHECK(ldelf_syscall_set_prot(first, SMALL_PAGE_SIZE, LDELF_MAP_FLAG_WRITEABLE) ==
	      TEE_ERROR_ACCESS_DENIED);
	CHECK(!ldelf_syscall_set_prot(first, SMALL_PAGE_SIZE, LDELF_MAP_FLAG_EXECUTABLE));
	CHECK(region_at(uctx, first)->attr & TEE_MATTR_UX);

	CHECK(!open_bin(u, &img->uuid, &h2));
	u->va = 0;
	// The first page is now held as a shared one-page piece of the file. Mapping it unshared, or
	// with a length of two pages, does not match that piece and is refused.
	CHECK(ldelf_syscall_map_bin(&u->va, SMALL_PAGE_SIZE, h2, 0, 0, 0, 0) ==
	      TEE_ERROR_BAD_PARAMETERS);
	u->va = 0;
	CHECK(ldelf_syscall_map_bin(&u->va, 2 * SMALL_PAGE_SIZE, h2, 0, 0, 0,
				    LDELF_MAP_FLAG_SHAREABLE) == TEE_ERROR_BAD_PARAMETERS);
	u->va = 0;
	CHECK(!ldelf_syscall_map_bin(&u->va, SMALL_PAGE_SIZE, h2, 0, 0, 0,
				     LDELF_MAP_FLAG_SHAREABLE));
	// Two addresses with one physical page behind them prove that the page is shared and not
	// copied.
	CHECK(u->va != first);
	CHECK(!vm_va2pa(uctx, (void *)first, &pa1) && !vm_va2pa(uctx, (void *)u->va, &pa2));
	CHECK(pa1 == pa2);
	CHECK(!ldelf_syscall_unmap(u->va, SMALL_PAGE_SIZE));
	// A length of 1 is rounded up to the whole page.
	CHECK(!ldelf_syscall_unmap(first, 1));

	// A writable mapping gets pages of its own, filled from the binary.
	u->va = 0;
	CHECK(!ldelf_syscall_map_bin(&u->va, SMALL_PAGE_SIZE, h2, SMALL_PAGE_SIZE, 0, 0,
				     LDELF_MAP_FLAG_WRITEABLE));
	CHECK(!memcmp((void *)u->va, img->ts + SMALL_PAGE_SIZE, SMALL_PAGE_SIZE));
	CHECK(!vm_get_flags(uctx, u->va, SMALL_PAGE_SIZE, &vm_flags) &&
	      !(vm_flags & VM_FLAG_READONLY));
	CHECK(!ldelf_syscall_unmap(u->va, SMALL_PAGE_SIZE));
	CHECK(!ldelf_syscall_close_bin(h2));
	CHECK(!ldelf_syscall_close_bin(h));
	return 0;
}

uint32_t check_regions(struct user_mode_ctx *uctx, struct scratch *u)
{
	struct vm_region *perm = NULL;
	struct vm_region *r = NULL;
	vaddr_t zi = 0;

	// Ends with the last permanent region; which one does not matter, as the loader may not unmap,
	// reprotect or move any of them.
	TAILQ_FOREACH(r, &uctx->vm_info.regions, link)
		if (r->flags & VM_FLAG_PERMANENT)
			perm = r;
	CHECK(perm);
	CHECK(ldelf_syscall_unmap(perm->va, perm->size) == TEE_ERROR_ACCESS_DENIED);
	CHECK(ldelf_syscall_set_prot(perm->va, perm->size, 0) == TEE_ERROR_ACCESS_DENIED);
	u->va = 0;
	CHECK(ldelf_syscall_remap(perm->va, &u->va, perm->size, 0, 0) == TEE_ERROR_ACCESS_DENIED);

	u->va = 0;
	CHECK(ldelf_syscall_map_zi(&u->va, SMALL_PAGE_SIZE, 0, 0, LDELF_MAP_FLAG_WRITEABLE) ==
	      TEE_ERROR_BAD_PARAMETERS);
	// 100 bytes become one page, readable and writable for the user without any flag; asking for
	// writable, as above, is an error.
	CHECK(!ldelf_syscall_map_zi(&u->va, 100, 0, 0, 0));
	zi = u->va;
	r = region_at(uctx, zi);
	CHECK(r && r->size == SMALL_PAGE_SIZE && !r->flags &&
	      (r->attr & TEE_MATTR_PROT_MASK) == (TEE_MATTR_URW | TEE_MATTR_PRW));
	// Rounding this size up to whole pages would overflow.
	CHECK(ldelf_syscall_unmap(zi, SIZE_MAX) == TEE_ERROR_BAD_PARAMETERS);
	CHECK(ldelf_syscall_set_prot(zi, SMALL_PAGE_SIZE, LDELF_MAP_FLAG_SHAREABLE) ==
	      TEE_ERROR_BAD_PARAMETERS);
	// Unlike a mapping of the binary, a later protection change may combine writable and
	// executable; the kernel's own rights stay read and write.
	CHECK(!ldelf_syscall_set_prot(zi, SMALL_PAGE_SIZE,
				      LDELF_MAP_FLAG_WRITEABLE | LDELF_MAP_FLAG_EXECUTABLE));
	CHECK((region_at(uctx, zi)->attr & TEE_MATTR_PROT_MASK) ==
	      (TEE_MATTR_URWX | TEE_MATTR_PRW));
	u->va = 0;
	// Moves the page, so the new address has to be the one that is unmapped.
	CHECK(!ldelf_syscall_remap(zi, &u->va, SMALL_PAGE_SIZE, 0, 0));
	CHECK(region_at(uctx, u->va) && !ldelf_syscall_unmap(u->va, SMALL_PAGE_SIZE));
	return 0;
}

// A store's failing end-of-image check fails the close, and so the clean-up
// after a loader that left the binary open.
uint32_t check_close_failure(struct ts_session *sess, struct scratch *u,
			     const struct embedded_ts *img)
{
	const TEE_UUID uuid = { 0xd96a5b41, 0, 0, { 0, 0, 0, 0, 0, 0, 0, 0x78 } };
	uint32_t h = 0;

	// The same bytes under a second UUID, which our store answers, so its close result can be
	// chosen.
	set_image(&uuid, img->ts, img->size, TA_IMAGES_CLOSE_FAILURE);
	CHECK(!open_bin(u, &uuid, &h));
	CHECK(ldelf_syscall_close_bin(h) == TA_IMAGES_CLOSE_FAILURE);
	// Two binaries stay open, one with a failing close. The clean-up must still finish, report
	// that failure and clear user_ctx, after which a second clean-up has nothing to do.
	CHECK(!open_bin(u, &uuid, &h));
	CHECK(!open_bin(u, &img->uuid, &h));
	CHECK(ldelf_sess_cleanup(sess) == TA_IMAGES_CLOSE_FAILURE);
	CHECK(!sess->user_ctx);
	CHECK(!ldelf_sess_cleanup(sess));
	set_image(&uuid, NULL, 0, TEE_SUCCESS);
	return 0;
}

uint32_t contract(void)
{
	static const TEE_UUID plain_uuid = KIT_TA_ARM_UUID;
	const TEE_UUID ctx_uuid = { 0xd96a5b41, 0, 0, { 0, 0, 0, 0, 0, 0, 0, 0x79 } };
	const struct embedded_ts *img = find_early_ta(&plain_uuid);
	struct tee_ta_session s = { };
	struct user_ta_ctx *utc = NULL;
	struct scratch *u = NULL;
	uint32_t line = 0;
	TEE_Result res = TEE_SUCCESS;

	// The checks compare mapped bytes with img->ts directly, so the image must be stored
	// uncompressed, and check_map_bin maps its second page.
	if (!img || img->uncompressed_size || img->size < 2 * SMALL_PAGE_SIZE)
		return __LINE__;
	mutex_lock(&tee_ta_mutex);
	res = tee_ta_init_user_ta_session(&ctx_uuid, &s);
	mutex_unlock(&tee_ta_mutex);
	if (res)
		return __LINE__;
	utc = to_user_ta_ctx(s.ts_sess.ctx);
	// The loader's system calls act on the current session, so it has to be pushed before anything
	// is loaded.
	ts_push_current_session(&s.ts_sess);
	if (ldelf_load_ldelf(&utc->uctx)) {
		line = __LINE__;
	} else {
		// 1024 bytes below the stack pointer leave ample room for struct scratch, whose largest
		// member is the 128 byte buffer.
		u = (struct scratch *)(utc->uctx.ldelf_stack_ptr - 1024);
		line = check_reads(u, img, utc->uctx.entry_func);
		if (!line)
			line = check_map_bin(&utc->uctx, u, img);
		if (!line)
			line = check_regions(&utc->uctx, u);
		if (!line)
			line = check_close_failure(&s.ts_sess, u, img);
	}
	// Also runs after a failed check, to close whatever that check left open.
	ldelf_sess_cleanup(&s.ts_sess);
	ts_pop_current_session();

	// This session was not opened through the manager, so the context is unlinked and destroyed by
	// hand. Unlinking comes first, so nobody can find it while it is freed.
	mutex_lock(&tee_ta_mutex);
	TAILQ_REMOVE(&tee_ctxes, &utc->ta_ctx, link);
	condvar_broadcast(&tee_ta_init_cv);
	mutex_unlock(&tee_ta_mutex);
	condvar_destroy(&utc->ta_ctx.busy_cv);
	utc->ta_ctx.ts_ctx.ops->destroy(&utc->ta_ctx.ts_ctx);
	return line;
}

TEE_Result invoke(void *, uint32_t cmd, uint32_t types, TEE_Param p[TEE_NUM_PARAMS])
{
	switch (cmd) {
	case TA_IMAGES_CMD_SET:
		// The types must match exactly and the first buffer must be as long as a UUID, because it
		// is cast to one below.
		if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT,
					     TEE_PARAM_TYPE_MEMREF_INPUT,
					     TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_NONE) ||
		    p[0].memref.size != sizeof(TEE_UUID))
			return TEE_ERROR_BAD_PARAMETERS;
		set_image((const TEE_UUID *)p[0].memref.buffer, p[1].memref.buffer,
			  p[1].memref.size, p[2].value.a);
		return TEE_SUCCESS;
	case TA_IMAGES_CMD_PRINT_MAPPINGS:
		if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT,
					     TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_NONE,
					     TEE_PARAM_TYPE_NONE) ||
		    p[0].memref.size != sizeof(TEE_UUID))
			return TEE_ERROR_BAD_PARAMETERS;
		p[1].value.a = for_each_uctx((const TEE_UUID *)p[0].memref.buffer,
					     user_mode_ctx_print_mappings);
		return TEE_SUCCESS;
	case TA_IMAGES_CMD_DROP_DUMP_ENTRY:
		if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_NONE,
					     TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE) ||
		    p[0].memref.size != sizeof(TEE_UUID))
			return TEE_ERROR_BAD_PARAMETERS;
		for_each_uctx((const TEE_UUID *)p[0].memref.buffer, drop_dump_entry);
		return TEE_SUCCESS;
	case TA_IMAGES_CMD_CONTRACT:
		if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_NONE,
					     TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE))
			return TEE_ERROR_BAD_PARAMETERS;
		p[0].value.a = contract();
		return TEE_SUCCESS;
	default:
		return TEE_ERROR_NOT_IMPLEMENTED;
	}
}

} // namespace

pseudo_ta_register(ta_images, .uuid = TA_IMAGES_PTA_UUID, .name = "ta_images.pta",
		   .flags = PTA_DEFAULT_FLAGS, .invoke_command_entry_point = invoke);
