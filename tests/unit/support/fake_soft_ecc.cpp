// Software ECC keys for tests of the crypto interface alone, without the
// bignum glue: the software provider declines every key type.
#include <crypto/crypto_impl.h>

TEE_Result crypto_asym_alloc_ecc_keypair(struct ecc_keypair *, uint32_t, size_t)
{
	return TEE_ERROR_NOT_IMPLEMENTED;
}

TEE_Result crypto_asym_alloc_ecc_public_key(struct ecc_public_key *, uint32_t, size_t)
{
	return TEE_ERROR_NOT_IMPLEMENTED;
}
