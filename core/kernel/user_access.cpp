// Kernel access to user memory, the per-context bounce buffer and the
// references that stand for kernel objects in user space.
#include <assert.h>
#include <kernel/pseudo_ta.h>
#include <kernel/ts_manager.h>
#include <kernel/user_access.h>
#include <kernel/user_mode_ctx.h>
#include <mm/vm.h>
#include <string.h>
#include <string_ext.h>
#include <util.h>

// Allocations start at multiples of this, so offsets in the bounce buffer are rounded up to it and
// bb_free refuses a pointer that is not on such a multiple.
#define BB_ALIGN 16

struct user_mode_ctx *get_current_uctx(void)
{
	struct ts_session *s = ts_get_current_session_may_fail();

	// A pseudo-TA has no user space of its own, so its caller's context, one session below, is the
	// one whose memory and bounce buffer get used.
	if (s && !is_user_mode_ctx(s->ctx) && is_pseudo_ta_ctx(s->ctx))
		s = s->link_tsd.next;
	if (!s || !is_user_mode_ctx(s->ctx))
		return NULL;
	return to_user_mode_ctx(s->ctx);
}

TEE_Result check_user_access(uint32_t flags, const void *uaddr, size_t len)
{
	struct user_mode_ctx *uctx = get_current_uctx();

	if (!uctx)
		return TEE_ERROR_GENERIC;
	return vm_check_access_rights(uctx, flags, (uaddr_t)uaddr, len);
}

// The rights check covers the whole range before the first byte moves, so a refused copy leaves
// kaddr untouched.
static TEE_Result copy_in(uint32_t flags, void *kaddr, const void *uaddr, size_t len)
{
	TEE_Result res = check_user_access(flags, uaddr, len);

	if (!res)
		memcpy(kaddr, uaddr, len);
	return res;
}

static TEE_Result copy_out(uint32_t flags, void *uaddr, const void *kaddr, size_t len)
{
	TEE_Result res = check_user_access(flags, uaddr, len);

	if (!res)
		memcpy(uaddr, kaddr, len);
	return res;
}

TEE_Result copy_from_user(void *kaddr, const void *uaddr, size_t len)
{
	return copy_in(TEE_MEMORY_ACCESS_READ | TEE_MEMORY_ACCESS_ANY_OWNER, kaddr, uaddr, len);
}

// Without the any-owner flag, memory shared with the TA by a client is refused; only the TA's
// private memory passes.
TEE_Result copy_from_user_private(void *kaddr, const void *uaddr, size_t len)
{
	return copy_in(TEE_MEMORY_ACCESS_READ, kaddr, uaddr, len);
}

TEE_Result copy_to_user(void *uaddr, const void *kaddr, size_t len)
{
	return copy_out(TEE_MEMORY_ACCESS_WRITE | TEE_MEMORY_ACCESS_ANY_OWNER, uaddr, kaddr, len);
}

TEE_Result copy_to_user_private(void *uaddr, const void *kaddr, size_t len)
{
	return copy_out(TEE_MEMORY_ACCESS_WRITE, uaddr, kaddr, len);
}

TEE_Result clear_user(void *uaddr, size_t n)
{
	TEE_Result res = check_user_access(TEE_MEMORY_ACCESS_WRITE | TEE_MEMORY_ACCESS_ANY_OWNER,
					   uaddr, n);

	if (!res)
		memset(uaddr, 0, n);
	return res;
}

// Hands out space as a stack. At offset 0, a request for 20 bytes returns the base and moves the
// offset to 32, so the next block starts there. NULL means no user context, no buffer, or too
// little room.
void *bb_alloc(size_t len)
{
	struct user_mode_ctx *uctx = get_current_uctx();
	size_t end = 0;
	void *bb = NULL;

	if (!uctx || !uctx->bbuf || ADD_OVERFLOW(uctx->bbuf_offs, len, &end) ||
	    end > uctx->bbuf_size)
		return NULL;
	bb = (uint8_t *)uctx->bbuf + uctx->bbuf_offs;
	uctx->bbuf_offs = ROUNDUP(end, BB_ALIGN);
	return bb;
}

void bb_free(void *bb, size_t len)
{
	struct user_mode_ctx *uctx = get_current_uctx();
	vaddr_t b = (vaddr_t)bb;
	vaddr_t base = 0;
	size_t offs = 0;
	size_t end = 0;

	if (!uctx || !bb)
		return;
	base = (vaddr_t)uctx->bbuf;
	if (b < base || b - base >= uctx->bbuf_size)
		return;
	offs = b - base;
	if (offs % BB_ALIGN || ADD_OVERFLOW(offs, len, &end) || end > uctx->bbuf_size)
		return;
	// Only the newest block can be given back. With 20 bytes at 0 and 8 at 32 the offset is 48;
	// freeing the first compares 32 with 48 and changes nothing, while freeing the second, then
	// the first, returns to 0.
	if (ROUNDUP(end, BB_ALIGN) == uctx->bbuf_offs)
		uctx->bbuf_offs = offs;
}

void bb_free_wipe(void *bb, size_t len)
{
	// The wipe comes before the release and does not depend on bb_free accepting the block, so len
	// must not exceed what was allocated.
	if (bb)
		memzero_explicit(bb, len);
	bb_free(bb, len);
}

void bb_reset(void)
{
	struct user_mode_ctx *uctx = get_current_uctx();

	if (uctx)
		uctx->bbuf_offs = 0;
}

static TEE_Result bb_dup(uint32_t flags, const void *src, size_t len, void **p)
{
	void *buf = bb_alloc(len);
	TEE_Result res = TEE_SUCCESS;

	if (!buf)
		return TEE_ERROR_OUT_OF_MEMORY;
	// A zero length skips the access check, so src is not looked at and the caller still gets a
	// non-NULL pointer.
	if (len) {
		res = copy_in(flags, buf, src, len);
		if (res) {
			bb_free(buf, len);
			return res;
		}
	}
	*p = buf;
	return TEE_SUCCESS;
}

TEE_Result bb_memdup_user(const void *src, size_t len, void **p)
{
	return bb_dup(TEE_MEMORY_ACCESS_READ | TEE_MEMORY_ACCESS_ANY_OWNER, src, len, p);
}

TEE_Result bb_memdup_user_private(const void *src, size_t len, void **p)
{
	return bb_dup(TEE_MEMORY_ACCESS_READ, src, len, p);
}

TEE_Result bb_strndup_user(const char *src, size_t maxlen, char **dst, size_t *dstlen)
{
	size_t l = 0;
	char *d = NULL;

	if (maxlen) {
		// All of maxlen must be readable, not just the string: a short string close to the end of
		// a mapping is refused when maxlen reaches past it.
		TEE_Result res = check_user_access(TEE_MEMORY_ACCESS_READ |
						   TEE_MEMORY_ACCESS_ANY_OWNER, src, maxlen);

		if (res)
			return res;
		l = strnlen(src, maxlen);
	}
	// The block is one byte longer than *dstlen, and bb_free needs that full size. For 16
	// characters, 17 bytes move the offset by 32; freeing with 16 would round to 16 and release
	// nothing.
	d = (char *)bb_alloc(l + 1);
	if (!d)
		return TEE_ERROR_OUT_OF_MEMORY;
	memcpy(d, src, l);
	d[l] = '\0';
	*dst = d;
	*dstlen = l;
	return TEE_SUCCESS;
}

uint32_t kaddr_to_uref(void *kaddr)
{
	vaddr_t uref = (vaddr_t)kaddr - VCORE_START_VA;

	// An address below VCORE_START_VA wraps to a huge unsigned value, so this one test catches
	// both ends of the range.
	assert(uref < UINT32_MAX);
	return (uint32_t)uref;
}

// Adds the base back without testing what lies there, so a reference received from user space must
// be matched against known objects before it is dereferenced.
vaddr_t uref_to_vaddr(uint32_t uref)
{
	return VCORE_START_VA + uref;
}

TEE_Result copy_kaddr_to_uref(uint32_t *uref, void *kaddr)
{
	uint32_t ref = kaddr_to_uref(kaddr);

	return copy_to_user_private(uref, &ref, sizeof(ref));
}
