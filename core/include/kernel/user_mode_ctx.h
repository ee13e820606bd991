// Telling user-mode contexts apart from the other trusted-service contexts.
#pragma once
#include <kernel/user_mode_ctx_struct.h>
#include <scattered_array.h>
#include <stdbool.h>

struct ts_ctx;
struct ts_ops;

// A kind of context that runs in user mode with an address space of its
// own: contexts whose ops is ops, and where their address space lies.
struct user_mode_ctx_kind {
	const struct ts_ops *ops;
	struct user_mode_ctx *(*to_uctx)(struct ts_ctx *ctx);
};

// Registers a kind at link time (the user-TA context module does for user TAs).
#define DECLARE_USER_MODE_CTX_KIND(kind_ops, to_uctx_fn) \
	SCATTERED_ARRAY_DEFINE_ITEM(user_mode_ctx_kinds, struct user_mode_ctx_kind) = \
		{ .ops = &(kind_ops), .to_uctx = (to_uctx_fn) }

extern "C" {
// Whether ctx (which may be null) is of a registered user-mode kind.
bool is_user_mode_ctx(struct ts_ctx *ctx);
// The address space of a user-mode context; anything else panics.
struct user_mode_ctx *to_user_mode_ctx(struct ts_ctx *ctx);
// Logs the regions of uctx in order, with their user and kernel access
// as rwx and RWX (a letter replaced by - when absent).
void user_mode_ctx_print_mappings(struct user_mode_ctx *uctx);
}
