// AES, DES and triple DES in CBC mode over LibTomCrypt; the IV is one block.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string_ext.h>
#include <util.h>

#include "tomcrypt_glue.h"

struct ltc_cbc_ctx {
	struct crypto_cipher_ctx ctx;
	int cipher_idx;
	bool des3;
	int (*update)(const unsigned char *src, unsigned char *dst, unsigned long len,
		      symmetric_CBC *cbc);
	symmetric_CBC state;
};

static struct ltc_cbc_ctx *to_cbc_ctx(struct crypto_cipher_ctx *ctx);

// The direction is chosen only once the key schedule stands, so an update
// after a failed init is refused.
static TEE_Result ltc_cbc_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			       const uint8_t *key1, size_t key1_len,
			       const uint8_t *key2, size_t key2_len,
			       const uint8_t *iv, size_t iv_len)
{
	struct ltc_cbc_ctx *c = to_cbc_ctx(ctx);
	unsigned char des3_buf[24];
	const unsigned char *key = key1;
	int err = CRYPT_OK;

	c->update = nullptr;
	if ((int)iv_len != cipher_descriptor[c->cipher_idx].block_length)
		return TEE_ERROR_BAD_PARAMETERS;
	if (c->des3)
		key = ltc_des3_key(key1, &key1_len, des3_buf);
	err = cbc_start(c->cipher_idx, iv, key, (int)key1_len, 0, &c->state);
	memzero_explicit(des3_buf, sizeof(des3_buf));
	if (err != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	c->update = mode == TEE_MODE_ENCRYPT ? cbc_encrypt : cbc_decrypt;
	return TEE_SUCCESS;
}

static TEE_Result ltc_cbc_update(struct crypto_cipher_ctx *ctx, bool last_block,
				 const uint8_t *data, size_t len, uint8_t *dst)
{
	struct ltc_cbc_ctx *c = to_cbc_ctx(ctx);

	if (!c->update)
		return TEE_ERROR_BAD_STATE;
	if (!len)
		return TEE_SUCCESS;
	if (c->update(data, dst, len, &c->state) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

static void ltc_cbc_final(struct crypto_cipher_ctx *ctx)
{
	cbc_done(&to_cbc_ctx(ctx)->state);
}

static void ltc_cbc_free_ctx(struct crypto_cipher_ctx *ctx)
{
	struct ltc_cbc_ctx *c = to_cbc_ctx(ctx);

	memzero_explicit(c, sizeof(*c));
	free(c);
}

static void ltc_cbc_copy_state(struct crypto_cipher_ctx *dst_ctx,
			       struct crypto_cipher_ctx *src_ctx)
{
	struct ltc_cbc_ctx *dst = to_cbc_ctx(dst_ctx);
	struct ltc_cbc_ctx *src = to_cbc_ctx(src_ctx);

	assert(dst->cipher_idx == src->cipher_idx);
	dst->update = src->update;
	dst->state = src->state;
}

static const struct crypto_cipher_ops ltc_cbc_ops = {
	.init = ltc_cbc_init,
	.update = ltc_cbc_update,
	.final = ltc_cbc_final,
	.free_ctx = ltc_cbc_free_ctx,
	.copy_state = ltc_cbc_copy_state,
};

static struct ltc_cbc_ctx *to_cbc_ctx(struct crypto_cipher_ctx *ctx)
{
	assert(ctx && ctx->ops == &ltc_cbc_ops);
	return container_of(ctx, struct ltc_cbc_ctx, ctx);
}

static TEE_Result ltc_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx, const char *name,
				    bool des3)
{
	int idx = find_cipher(name);
	struct ltc_cbc_ctx *c = nullptr;

	if (idx < 0)
		return TEE_ERROR_NOT_SUPPORTED;
	c = (struct ltc_cbc_ctx *)calloc(1, sizeof(*c));
	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	c->ctx.ops = &ltc_cbc_ops;
	c->cipher_idx = idx;
	c->des3 = des3;
	*ctx = &c->ctx;
	return TEE_SUCCESS;
}

TEE_Result crypto_aes_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return ltc_cbc_alloc_ctx(ctx, "aes", false);
}

TEE_Result crypto_des_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return ltc_cbc_alloc_ctx(ctx, "des", false);
}

TEE_Result crypto_des3_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return ltc_cbc_alloc_ctx(ctx, "3des", true);
}
