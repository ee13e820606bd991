// Telling user-mode contexts apart from the other trusted-service contexts.
#pragma once
#include <kernel/user_mode_ctx_struct.h>
#include <stdbool.h>

struct ts_ctx;

extern "C" {
// Whether ctx (which may be null) runs in user mode with an address space of
// its own. Defined by the user-TA context module, the owner of such contexts.
bool is_user_mode_ctx(struct ts_ctx *ctx);
// The address space of a context for which is_user_mode_ctx holds.
struct user_mode_ctx *to_user_mode_ctx(struct ts_ctx *ctx);
}
