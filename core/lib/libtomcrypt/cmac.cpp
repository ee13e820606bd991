// CMAC (LibTomCrypt's OMAC1) over AES and triple DES.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string_ext.h>
#include <util.h>

#include "tomcrypt_glue.h"

// Computes CMACs by wrapping LibTomCrypt's omac_state in a crypto_mac_ctx. An allocator picks the
// cipher by name, init keys the state, update absorbs data and final writes the tag. The
// operations are reached through one ops table, and each gets back to the wrapper with
// to_omac_ctx.
struct ltc_omac_ctx {
	struct crypto_mac_ctx ctx;
	int cipher_idx;
	omac_state state;
};

// Declared early because its body needs ltc_omac_ops, whose initialiser in turn names the
// functions that call it.
static struct ltc_omac_ctx *to_omac_ctx(struct crypto_mac_ctx *ctx);

// A missing key is refused by the cipher's key setup rather than by
// LibTomCrypt's argument check, which would halt the kernel.
static TEE_Result ltc_omac_init(struct crypto_mac_ctx *ctx, const uint8_t *key, size_t len)
{
	static const uint8_t empty_key[1] = {};
	struct ltc_omac_ctx *c = to_omac_ctx(ctx);

	if (omac_init(&c->state, c->cipher_idx, key ? key : empty_key, len) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

static TEE_Result ltc_omac_update(struct crypto_mac_ctx *ctx, const uint8_t *data, size_t len)
{
	struct ltc_omac_ctx *c = to_omac_ctx(ctx);

	if (omac_process(&c->state, data, len) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

static TEE_Result ltc_omac_final(struct crypto_mac_ctx *ctx, uint8_t *digest, size_t len)
{
	struct ltc_omac_ctx *c = to_omac_ctx(ctx);
	// Goes in as the room in digest, and omac_done writes no more than that: with AES, a len of 8
	// yields the first 8 bytes of the 16-byte tag.
	unsigned long out_len = len;

	if (omac_done(&c->state, digest, &out_len) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

static void ltc_omac_free_ctx(struct crypto_mac_ctx *ctx)
{
	struct ltc_omac_ctx *c = to_omac_ctx(ctx);

	// The state contains the key schedule and the subkeys derived from it, so it is cleared before
	// the memory goes back to the heap.
	memzero_explicit(c, sizeof(*c));
	free(c);
}

static void ltc_omac_copy_state(struct crypto_mac_ctx *dst_ctx, struct crypto_mac_ctx *src_ctx)
{
	struct ltc_omac_ctx *dst = to_omac_ctx(dst_ctx);
	struct ltc_omac_ctx *src = to_omac_ctx(src_ctx);

	// cipher_idx is not copied, so both contexts must already use the same cipher for the copied
	// schedule to fit.
	assert(dst->cipher_idx == src->cipher_idx);
	dst->state = src->state;
}

static const struct crypto_mac_ops ltc_omac_ops = {
	.init = ltc_omac_init,
	.update = ltc_omac_update,
	.final = ltc_omac_final,
	.free_ctx = ltc_omac_free_ctx,
	.copy_state = ltc_omac_copy_state,
};

static struct ltc_omac_ctx *to_omac_ctx(struct crypto_mac_ctx *ctx)
{
	assert(ctx && ctx->ops == &ltc_omac_ops);
	return container_of(ctx, struct ltc_omac_ctx, ctx);
}

static TEE_Result crypto_common_cmac_alloc_ctx(struct crypto_mac_ctx **ctx_ret,
					       const char *name)
{
	struct ltc_omac_ctx *c = nullptr;
	TEE_Result res = TEE_ERROR_GENERIC;

	if (!ctx_ret)
		return TEE_ERROR_BAD_PARAMETERS;
	res = ltc_alloc_cipher_ctx(&c, name, &ltc_omac_ops);
	// The caller's pointer is written only on success and keeps its old value otherwise.
	if (res == TEE_SUCCESS)
		*ctx_ret = &c->ctx;
	return res;
}

TEE_Result crypto_aes_cmac_alloc_ctx(struct crypto_mac_ctx **ctx)
{
	return crypto_common_cmac_alloc_ctx(ctx, "aes");
}

TEE_Result crypto_des3_cmac_alloc_ctx(struct crypto_mac_ctx **ctx)
{
	return crypto_common_cmac_alloc_ctx(ctx, "3des");
}
