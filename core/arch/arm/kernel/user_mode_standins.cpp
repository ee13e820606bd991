// What user mode needs of the kernel's user address spaces and user-memory
// access, in their smallest real form until those are linked in: no user
// range is accessible. The real definitions replace these weak ones.
#include <kernel/user_mode_ctx.h>
#include <kernel/ts_manager.h>
#include <kernel/user_access.h>
#include <mm/vm.h>
#include <string.h>

__attribute__((weak)) TEE_Result vm_check_access_rights(const struct user_mode_ctx *uctx,
							uint32_t flags, uaddr_t uaddr, size_t len)
{
	return TEE_ERROR_ACCESS_DENIED;
}

__attribute__((weak)) TEE_Result copy_from_user(void *kaddr, const void *uaddr, size_t len)
{
	struct ts_session *s = ts_get_current_session_may_fail();
	TEE_Result res = TEE_ERROR_GENERIC;

	if (!s || !is_user_mode_ctx(s->ctx))
		return res;
	res = vm_check_access_rights(to_user_mode_ctx(s->ctx),
				     TEE_MEMORY_ACCESS_READ | TEE_MEMORY_ACCESS_ANY_OWNER,
				     (uaddr_t)uaddr, len);
	if (!res)
		memcpy(kaddr, uaddr, len);
	return res;
}
