// Copies to user memory. No session runs a user context yet, and without
// one every check answers TEE_ERROR_GENERIC, as for a pseudo-TA called from
// the normal world.
#include <kernel/user_access.h>

TEE_Result copy_to_user(void *uaddr, const void *kaddr, size_t len)
{
	(void)uaddr;
	(void)kaddr;
	(void)len;
	return TEE_ERROR_GENERIC;
}
