// The record a cipher driver registers under CRYPTO_CIPHER; the bridge
// wraps the driver's context in an interface context.
#pragma once
#include <drivers/crypto/drvcrypt.h>
#include <stdbool.h>

struct drvcrypt_cipher_init {
	void *ctx;
	bool encrypt;
	struct drvcrypt_buf key1;
	struct drvcrypt_buf key2;
	struct drvcrypt_buf iv;
};

// dst.length is src.length: cipher modes keep the length.
struct drvcrypt_cipher_update {
	void *ctx;
	bool encrypt;
	bool last;
	struct drvcrypt_buf src;
	struct drvcrypt_buf dst;
};

// A null slot is an operation the driver does not offer.
struct drvcrypt_cipher {
	TEE_Result (*alloc_ctx)(void **ctx, uint32_t algo);
	void (*free_ctx)(void *ctx);
	TEE_Result (*init)(struct drvcrypt_cipher_init *dinit);
	TEE_Result (*update)(struct drvcrypt_cipher_update *dupdate);
	void (*final)(void *ctx);
	void (*copy_state)(void *dst_ctx, void *src_ctx);
};

static inline TEE_Result drvcrypt_register_cipher(const struct drvcrypt_cipher *ops)
{
	return drvcrypt_register(CRYPTO_CIPHER, (void *)ops);
}
