// Starts cryptography at boot, on the boot thread. The crypto system-call
// layer (a later issue) takes this init call over with its own state.
#include <crypto/crypto.h>
#include <initcall.h>
#include <kernel/panic.h>
#include <trace.h>

static TEE_Result tee_cryp_init(void)
{
	TEE_Result res = crypto_init();

	if (res) {
		EMSG("Failed to initialize crypto API: %#x", res);
		panic();
	}
	return TEE_SUCCESS;
}

initcall(tee_cryp_init);
