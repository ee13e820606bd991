// A host test without sessions: no thread serves a user context, so every
// user-memory access answers as for a pseudo-TA called from the normal world.
#include <kernel/pseudo_ta.h>
#include <kernel/ts_manager.h>
#include <kernel/user_mode_ctx.h>
#include <mm/vm.h>
#include <stdlib.h>

struct ts_session *ts_get_current_session_may_fail(void)
{
	return nullptr;
}

bool is_pseudo_ta_ctx(struct ts_ctx *ctx)
{
	return false;
}

bool is_user_mode_ctx(struct ts_ctx *ctx)
{
	return false;
}

struct user_mode_ctx *to_user_mode_ctx(struct ts_ctx *ctx)
{
	abort();
}

TEE_Result vm_check_access_rights(const struct user_mode_ctx *uctx, uint32_t flags,
				  uaddr_t uaddr, size_t len)
{
	abort();
}

extern "C" uint8_t __text_start[1];
uint8_t __text_start[1];
