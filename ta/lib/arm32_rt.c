// Division by zero in libgcc's AArch32 helpers lands here; libgcc's own
// versions would call the C library's raise().
#include <tee_internal_api.h>

void __aeabi_idiv0(void)
{
	TEE_Panic(TEE_ERROR_GENERIC);
}

void __aeabi_ldiv0(void)
{
	TEE_Panic(TEE_ERROR_GENERIC);
}
