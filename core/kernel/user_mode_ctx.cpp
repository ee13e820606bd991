// User-mode contexts of every registered kind.
#include <kernel/panic.h>
#include <kernel/ts_manager.h>
#include <kernel/user_mode_ctx.h>
#include <mm/mobj.h>
#include <mm/vm.h>
#include <trace.h>

// A context's kind is recognised by the address of its ops table, so each kind needs a table of
// its own. NULL gives NULL, which lets callers test a thread without a context.
static const struct user_mode_ctx_kind *find_kind(struct ts_ctx *ctx)
{
	const struct user_mode_ctx_kind *k = NULL;

	if (!ctx)
		return NULL;
	SCATTERED_ARRAY_FOREACH(k, user_mode_ctx_kinds, struct user_mode_ctx_kind)
		if (k->ops == ctx->ops)
			return k;
	return NULL;
}

bool is_user_mode_ctx(struct ts_ctx *ctx)
{
	return find_kind(ctx);
}

struct user_mode_ctx *to_user_mode_ctx(struct ts_ctx *ctx)
{
	const struct user_mode_ctx_kind *k = find_kind(ctx);

	if (!k)
		panic("not a user-mode context");
	// The position of the user_mode_ctx inside the larger context differs by kind, so the kind's
	// own function converts it.
	return k->to_uctx(ctx);
}

void user_mode_ctx_print_mappings(struct user_mode_ctx *uctx)
{
	struct vm_region *r = NULL;
	size_t n = 0;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		paddr_t pa = 0;
		// Six letters and the terminating zero: lower case for user rights, upper case for kernel
		// rights, as in "rw-RW-".
		char flags[7] = { };

		if (r->mobj)
			mobj_get_pa(r->mobj, r->offset, 0, &pa);
		flags[0] = r->attr & TEE_MATTR_UR ? 'r' : '-';
		flags[1] = r->attr & TEE_MATTR_UW ? 'w' : '-';
		flags[2] = r->attr & TEE_MATTR_UX ? 'x' : '-';
		flags[3] = r->attr & TEE_MATTR_PR ? 'R' : '-';
		flags[4] = r->attr & TEE_MATTR_PW ? 'W' : '-';
		flags[5] = r->attr & TEE_MATTR_PX ? 'X' : '-';
		EMSG_RAW(" region %2zu: va 0x%0*lx pa 0x%0*lx size 0x%06zx flags %s", n, 16,
			 (unsigned long)r->va, 16, (unsigned long)pa, r->size, flags);
		n++;
	}
}
