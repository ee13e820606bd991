// The driver-crypto registry: an accelerator driver offers one algorithm
// family to the crypto interface, which asks it before software. A driver
// answers TEE_ERROR_NOT_IMPLEMENTED for an algorithm it leaves to software.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

struct crypto_hash_ctx;
struct crypto_mac_ctx;

enum drvcrypt_algo_id {
	CRYPTO_HASH = 0,
	CRYPTO_HMAC,
	CRYPTO_CMAC,
	CRYPTO_RSA,
	CRYPTO_MATH,
	CRYPTO_CIPHER,
	CRYPTO_ECC,
	CRYPTO_X25519,
	CRYPTO_X448,
	CRYPTO_DH,
	CRYPTO_DSA,
	CRYPTO_AUTHENC,
	CRYPTO_MAX_ALGO,
};

struct drvcrypt_buf {
	uint8_t *data;
	size_t length;
};

// What CRYPTO_HASH, CRYPTO_HMAC and CRYPTO_CMAC hold: a bare allocator
// that returns a context with the driver's own operations table.
typedef TEE_Result (*drvcrypt_hash_allocate)(struct crypto_hash_ctx **ctx, uint32_t algo);
typedef TEE_Result (*drvcrypt_mac_allocate)(struct crypto_mac_ctx **ctx, uint32_t algo);

extern "C" {
// Stores ops in the family's slot, normally from a driver's probe. A taken
// slot, or a family out of range, is refused and the first driver stays.
// A driver whose probe was deferred may register after crypto start-up:
// contexts allocated before then simply stay with software.
TEE_Result drvcrypt_register(enum drvcrypt_algo_id algo_id, void *ops);
// The family's record, or null.
void *drvcrypt_get_ops(enum drvcrypt_algo_id algo_id);
}

static inline TEE_Result drvcrypt_register_hash(drvcrypt_hash_allocate allocate)
{
	return drvcrypt_register(CRYPTO_HASH, (void *)allocate);
}

static inline TEE_Result drvcrypt_register_hmac(drvcrypt_mac_allocate allocate)
{
	return drvcrypt_register(CRYPTO_HMAC, (void *)allocate);
}

static inline TEE_Result drvcrypt_register_cmac(drvcrypt_mac_allocate allocate)
{
	return drvcrypt_register(CRYPTO_CMAC, (void *)allocate);
}
