// HMAC over LibTomCrypt's hash descriptors.
//
// LibTomCrypt 1.18.2's hmac_state owns a heap copy of the padded key
// (hmac_init allocates it, hmac_done frees it without clearing the
// pointer). The glue therefore owns that buffer in between: it frees it
// when an unfinished state is re-initialised or freed, gives a copied
// state its own buffer, and treats a state without one as not started.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <util.h>

#include "tomcrypt_glue.h"

struct ltc_hmac_ctx {
	struct crypto_mac_ctx ctx;
	int hash_idx;
	hmac_state state;
};

static struct ltc_hmac_ctx *to_hmac_ctx(struct crypto_mac_ctx *ctx);

static size_t hmac_key_size(const struct ltc_hmac_ctx *c)
{
	return hash_descriptor[c->hash_idx].blocksize;
}

static void hmac_release_key(struct ltc_hmac_ctx *c)
{
	if (c->state.key) {
		memzero_explicit(c->state.key, hmac_key_size(c));
		free(c->state.key);
		c->state.key = nullptr;
	}
}

// HMAC pads its key with zeros to the block size, so the empty key (which
// LibTomCrypt refuses) is the one-byte key 00.
static TEE_Result ltc_hmac_init(struct crypto_mac_ctx *ctx, const uint8_t *key, size_t len)
{
	static const uint8_t empty_key[1] = {};
	struct ltc_hmac_ctx *c = to_hmac_ctx(ctx);

	hmac_release_key(c);
	if (!len) {
		key = empty_key;
		len = sizeof(empty_key);
	}
	if (hmac_init(&c->state, c->hash_idx, key, len) != CRYPT_OK) {
		c->state.key = nullptr;
		return TEE_ERROR_BAD_STATE;
	}
	return TEE_SUCCESS;
}

static TEE_Result ltc_hmac_update(struct crypto_mac_ctx *ctx, const uint8_t *data, size_t len)
{
	struct ltc_hmac_ctx *c = to_hmac_ctx(ctx);

	if (!c->state.key || hmac_process(&c->state, data, len) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

// hmac_done keeps the key only when it could not allocate its buffers.
static TEE_Result ltc_hmac_final(struct crypto_mac_ctx *ctx, uint8_t *digest, size_t len)
{
	struct ltc_hmac_ctx *c = to_hmac_ctx(ctx);
	unsigned long out_len = len;
	int err = CRYPT_OK;

	if (!c->state.key)
		return TEE_ERROR_BAD_STATE;
	err = hmac_done(&c->state, digest, &out_len);
	if (err != CRYPT_MEM)
		c->state.key = nullptr;
	return err == CRYPT_OK ? TEE_SUCCESS : TEE_ERROR_BAD_STATE;
}

static void ltc_hmac_free_ctx(struct crypto_mac_ctx *ctx)
{
	struct ltc_hmac_ctx *c = to_hmac_ctx(ctx);

	hmac_release_key(c);
	memzero_explicit(c, sizeof(*c));
	free(c);
}

// Without memory for the key copy the destination is left not started,
// so its final answers TEE_ERROR_BAD_STATE instead of using a key it
// shares with the source.
static void ltc_hmac_copy_state(struct crypto_mac_ctx *dst_ctx, struct crypto_mac_ctx *src_ctx)
{
	struct ltc_hmac_ctx *dst = to_hmac_ctx(dst_ctx);
	struct ltc_hmac_ctx *src = to_hmac_ctx(src_ctx);
	unsigned char *key = nullptr;

	assert(dst->hash_idx == src->hash_idx);
	if (dst == src)
		return;
	hmac_release_key(dst);
	if (src->state.key) {
		key = (unsigned char *)malloc(hmac_key_size(src));
		if (key)
			memcpy(key, src->state.key, hmac_key_size(src));
	}
	dst->state = src->state;
	dst->state.key = key;
}

static const struct crypto_mac_ops ltc_hmac_ops = {
	.init = ltc_hmac_init,
	.update = ltc_hmac_update,
	.final = ltc_hmac_final,
	.free_ctx = ltc_hmac_free_ctx,
	.copy_state = ltc_hmac_copy_state,
};

static struct ltc_hmac_ctx *to_hmac_ctx(struct crypto_mac_ctx *ctx)
{
	assert(ctx && ctx->ops == &ltc_hmac_ops);
	return container_of(ctx, struct ltc_hmac_ctx, ctx);
}

static TEE_Result ltc_hmac_alloc_ctx(struct crypto_mac_ctx **ctx, const char *name)
{
	int idx = find_hash(name);
	struct ltc_hmac_ctx *c = nullptr;

	if (idx < 0)
		return TEE_ERROR_NOT_SUPPORTED;
	c = (struct ltc_hmac_ctx *)calloc(1, sizeof(*c));
	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	c->ctx.ops = &ltc_hmac_ops;
	c->hash_idx = idx;
	*ctx = &c->ctx;
	return TEE_SUCCESS;
}

#define LTC_HMAC_ALLOCATOR(fn, name) \
	TEE_Result fn(struct crypto_mac_ctx **ctx) { return ltc_hmac_alloc_ctx(ctx, name); }

LTC_HMAC_ALLOCATOR(crypto_hmac_md5_alloc_ctx, "md5")
LTC_HMAC_ALLOCATOR(crypto_hmac_sha1_alloc_ctx, "sha1")
LTC_HMAC_ALLOCATOR(crypto_hmac_sha224_alloc_ctx, "sha224")
LTC_HMAC_ALLOCATOR(crypto_hmac_sha256_alloc_ctx, "sha256")
LTC_HMAC_ALLOCATOR(crypto_hmac_sha384_alloc_ctx, "sha384")
LTC_HMAC_ALLOCATOR(crypto_hmac_sha512_alloc_ctx, "sha512")
LTC_HMAC_ALLOCATOR(crypto_hmac_sha3_224_alloc_ctx, "sha3-224")
LTC_HMAC_ALLOCATOR(crypto_hmac_sha3_256_alloc_ctx, "sha3-256")
LTC_HMAC_ALLOCATOR(crypto_hmac_sha3_384_alloc_ctx, "sha3-384")
LTC_HMAC_ALLOCATOR(crypto_hmac_sha3_512_alloc_ctx, "sha3-512")
