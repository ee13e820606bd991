// The driver-crypto registry and the hash and MAC allocators the crypto
// interface asks before software.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <drivers/crypto/drvcrypt.h>
#include <tee_api_defines.h>

// Filled while drivers probe, never emptied. A probe deferred past crypto
// start-up may still register, so a slot is published with release order
// and read with acquire order; a lost race for a slot is a refusal.
static void *crypt_algo[CRYPTO_MAX_ALGO];

TEE_Result drvcrypt_register(enum drvcrypt_algo_id algo_id, void *ops)
{
	void *empty = nullptr;

	if ((unsigned int)algo_id >= CRYPTO_MAX_ALGO || !ops)
		return TEE_ERROR_BAD_PARAMETERS;
	if (!__atomic_compare_exchange_n(&crypt_algo[algo_id], &empty, ops, false,
					 __ATOMIC_RELEASE, __ATOMIC_RELAXED))
		return TEE_ERROR_GENERIC;
	return TEE_SUCCESS;
}

void *drvcrypt_get_ops(enum drvcrypt_algo_id algo_id)
{
	if ((unsigned int)algo_id >= CRYPTO_MAX_ALGO)
		return nullptr;
	return __atomic_load_n(&crypt_algo[algo_id], __ATOMIC_ACQUIRE);
}

TEE_Result drvcrypt_hash_alloc_ctx(struct crypto_hash_ctx **ctx, uint32_t algo)
{
	auto allocate = (drvcrypt_hash_allocate)drvcrypt_get_ops(CRYPTO_HASH);

	assert(ctx);
	if (!allocate)
		return TEE_ERROR_NOT_IMPLEMENTED;
	return allocate(ctx, algo);
}

// The HASH block computes HMAC only over the digests it has: MD5 and the
// SHA-1 and SHA-2 families. Every other MAC is for a block-cipher driver.
TEE_Result drvcrypt_mac_alloc_ctx(struct crypto_mac_ctx **ctx, uint32_t algo)
{
	uint32_t main_alg = TEE_ALG_GET_MAIN_ALG(algo);
	enum drvcrypt_algo_id family = CRYPTO_CMAC;
	drvcrypt_mac_allocate allocate = nullptr;

	assert(ctx);
	if (main_alg >= TEE_MAIN_ALGO_MD5 && main_alg <= TEE_MAIN_ALGO_SHA512)
		family = CRYPTO_HMAC;
	allocate = (drvcrypt_mac_allocate)drvcrypt_get_ops(family);
	if (!allocate)
		return TEE_ERROR_NOT_IMPLEMENTED;
	return allocate(ctx, algo);
}
