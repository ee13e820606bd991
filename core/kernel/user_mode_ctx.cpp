// User-mode contexts of every registered kind.
#include <kernel/panic.h>
#include <kernel/ts_manager.h>
#include <kernel/user_mode_ctx.h>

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
	return k->to_uctx(ctx);
}
