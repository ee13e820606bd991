// Reading user memory for the system-call trampolines, in its smallest real
// form until the user-memory access functions are complete: the rights are
// checked against the current user context, then the bytes copied. The real
// definition replaces this weak one.
#include <kernel/user_mode_ctx.h>
#include <kernel/ts_manager.h>
#include <kernel/user_access.h>
#include <mm/vm.h>
#include <string.h>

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
