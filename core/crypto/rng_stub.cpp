// Random numbers until the TRNG driver lands (issue #13 onward replaces this
// file): no hardware source is registered.
#include <crypto/crypto.h>

bool crypto_rng_hw_is_registered(void)
{
	return false;
}

TEE_Result crypto_rng_read(void *buf, size_t len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}
