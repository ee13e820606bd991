// The driver-crypto registry until it lands (issue #14 replaces this file):
// no accelerator driver has registered, so every family is empty and the
// interface falls back to software.
#include <assert.h>
#include <crypto/crypto_impl.h>

TEE_Result drvcrypt_hash_alloc_ctx(struct crypto_hash_ctx **ctx, uint32_t algo)
{
	assert(ctx);
	return TEE_ERROR_NOT_IMPLEMENTED;
}

TEE_Result drvcrypt_mac_alloc_ctx(struct crypto_mac_ctx **ctx, uint32_t algo)
{
	assert(ctx);
	return TEE_ERROR_NOT_IMPLEMENTED;
}

TEE_Result drvcrypt_cipher_alloc_ctx(struct crypto_cipher_ctx **ctx, uint32_t algo)
{
	assert(ctx);
	return TEE_ERROR_NOT_IMPLEMENTED;
}

TEE_Result drvcrypt_asym_alloc_ecc_keypair(struct ecc_keypair *key, uint32_t type,
					   size_t size_bits)
{
	return TEE_ERROR_NOT_IMPLEMENTED;
}

TEE_Result drvcrypt_asym_alloc_ecc_public_key(struct ecc_public_key *key, uint32_t type,
					      size_t size_bits)
{
	return TEE_ERROR_NOT_IMPLEMENTED;
}
