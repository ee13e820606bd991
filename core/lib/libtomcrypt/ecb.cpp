// AES, DES and triple DES in ECB mode over LibTomCrypt.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string_ext.h>
#include <util.h>

#include "tomcrypt_glue.h"

struct ltc_ecb_ctx {
	struct crypto_cipher_ctx ctx;
	int cipher_idx;
	bool des3;
	int (*update)(const unsigned char *src, unsigned char *dst, unsigned long len,
		      symmetric_ECB *ecb);
	symmetric_ECB state;
};

static struct ltc_ecb_ctx *to_ecb_ctx(struct crypto_cipher_ctx *ctx);

// ECB has no IV. The direction is chosen only once the key schedule
// stands, so an update after a failed init is refused.
static TEE_Result ltc_ecb_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			       const uint8_t *key1, size_t key1_len,
			       const uint8_t *key2, size_t key2_len,
			       const uint8_t *iv, size_t iv_len)
{
	struct ltc_ecb_ctx *c = to_ecb_ctx(ctx);
	unsigned char des3_buf[24];
	const unsigned char *key = key1;
	int err = CRYPT_OK;

	c->update = nullptr;
	if (c->des3)
		key = ltc_des3_key(key1, &key1_len, des3_buf);
	err = ecb_start(c->cipher_idx, key, (int)key1_len, 0, &c->state);
	memzero_explicit(des3_buf, sizeof(des3_buf));
	if (err != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	c->update = mode == TEE_MODE_ENCRYPT ? ecb_encrypt : ecb_decrypt;
	return TEE_SUCCESS;
}

static TEE_Result ltc_ecb_update(struct crypto_cipher_ctx *ctx, bool last_block,
				 const uint8_t *data, size_t len, uint8_t *dst)
{
	struct ltc_ecb_ctx *c = to_ecb_ctx(ctx);

	if (!c->update)
		return TEE_ERROR_BAD_STATE;
	if (!len)
		return TEE_SUCCESS;
	if (c->update(data, dst, len, &c->state) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

static void ltc_ecb_final(struct crypto_cipher_ctx *ctx)
{
	ecb_done(&to_ecb_ctx(ctx)->state);
}

static void ltc_ecb_free_ctx(struct crypto_cipher_ctx *ctx)
{
	struct ltc_ecb_ctx *c = to_ecb_ctx(ctx);

	memzero_explicit(c, sizeof(*c));
	free(c);
}

static void ltc_ecb_copy_state(struct crypto_cipher_ctx *dst_ctx,
			       struct crypto_cipher_ctx *src_ctx)
{
	struct ltc_ecb_ctx *dst = to_ecb_ctx(dst_ctx);
	struct ltc_ecb_ctx *src = to_ecb_ctx(src_ctx);

	assert(dst->cipher_idx == src->cipher_idx);
	dst->update = src->update;
	dst->state = src->state;
}

static const struct crypto_cipher_ops ltc_ecb_ops = {
	.init = ltc_ecb_init,
	.update = ltc_ecb_update,
	.final = ltc_ecb_final,
	.free_ctx = ltc_ecb_free_ctx,
	.copy_state = ltc_ecb_copy_state,
};

static struct ltc_ecb_ctx *to_ecb_ctx(struct crypto_cipher_ctx *ctx)
{
	assert(ctx && ctx->ops == &ltc_ecb_ops);
	return container_of(ctx, struct ltc_ecb_ctx, ctx);
}

static TEE_Result ltc_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx, const char *name,
				    bool des3)
{
	int idx = find_cipher(name);
	struct ltc_ecb_ctx *c = nullptr;

	if (idx < 0)
		return TEE_ERROR_NOT_SUPPORTED;
	c = (struct ltc_ecb_ctx *)calloc(1, sizeof(*c));
	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	c->ctx.ops = &ltc_ecb_ops;
	c->cipher_idx = idx;
	c->des3 = des3;
	*ctx = &c->ctx;
	return TEE_SUCCESS;
}

TEE_Result crypto_aes_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return ltc_ecb_alloc_ctx(ctx, "aes", false);
}

TEE_Result crypto_des_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return ltc_ecb_alloc_ctx(ctx, "des", false);
}

TEE_Result crypto_des3_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return ltc_ecb_alloc_ctx(ctx, "3des", true);
}
