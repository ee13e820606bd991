// AES in XTS mode over LibTomCrypt. The tweak lives in the context and
// LibTomCrypt advances it past the blocks of each update, so a data unit
// can be processed in several updates of whole blocks.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <util.h>

#include "tomcrypt_glue.h"

// Plugs LibTomCrypt's XTS into the generic cipher interface: callers hold the embedded
// crypto_cipher_ctx and reach these functions through the ltc_xts_ops table. Init loads both keys
// and the tweak and picks the direction by storing a function pointer, which update then calls
// without knowing the mode. Allocation comes first, then init, the updates and final; copy_state
// can duplicate a running operation into a second context.
#define XTS_TWEAK_SIZE 16

struct ltc_xts_ctx {
	struct crypto_cipher_ctx ctx;
	int cipher_idx;
	// Also the ready flag: init clears it first and sets it only on success, and update refuses to
	// run while it is null.
	int (*update)(const unsigned char *src, unsigned long len, unsigned char *dst,
		      unsigned char *tweak, symmetric_xts *xts);
	symmetric_xts state;
	uint8_t tweak[XTS_TWEAK_SIZE];
};

static struct ltc_xts_ctx *to_xts_ctx(struct crypto_cipher_ctx *ctx);

// A null IV of the right length is the all-zero tweak.
static TEE_Result ltc_xts_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			       const uint8_t *key1, size_t key1_len,
			       const uint8_t *key2, size_t key2_len,
			       const uint8_t *iv, size_t iv_len)
{
	struct ltc_xts_ctx *c = to_xts_ctx(ctx);

	c->update = nullptr;
	// xts_start takes a single key length for both keys, so unequal lengths are refused here.
	if (key1_len != key2_len || iv_len != XTS_TWEAK_SIZE)
		return TEE_ERROR_BAD_PARAMETERS;
	if (iv)
		memcpy(c->tweak, iv, XTS_TWEAK_SIZE);
	else
		memset(c->tweak, 0, XTS_TWEAK_SIZE);
	if (xts_start(c->cipher_idx, key1, key2, key1_len, 0, &c->state) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	c->update = mode == TEE_MODE_ENCRYPT ? xts_encrypt : xts_decrypt;
	return TEE_SUCCESS;
}

static TEE_Result ltc_xts_update(struct crypto_cipher_ctx *ctx, bool last_block,
				 const uint8_t *data, size_t len, uint8_t *dst)
{
	struct ltc_xts_ctx *c = to_xts_ctx(ctx);

	if (!c->update)
		return TEE_ERROR_BAD_STATE;
	if (!len)
		return TEE_SUCCESS;
	if (c->update(data, len, dst, c->tweak, &c->state) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

static void ltc_xts_final(struct crypto_cipher_ctx *ctx)
{
	xts_done(&to_xts_ctx(ctx)->state);
}

static void ltc_xts_free_ctx(struct crypto_cipher_ctx *ctx)
{
	struct ltc_xts_ctx *c = to_xts_ctx(ctx);

	// The context holds the key schedules; memzero_explicit is not optimised away as a plain
	// memset before free can be.
	memzero_explicit(c, sizeof(*c));
	free(c);
}

static void ltc_xts_copy_state(struct crypto_cipher_ctx *dst_ctx,
			       struct crypto_cipher_ctx *src_ctx)
{
	struct ltc_xts_ctx *dst = to_xts_ctx(dst_ctx);
	struct ltc_xts_ctx *src = to_xts_ctx(src_ctx);

	assert(dst->cipher_idx == src->cipher_idx);
	dst->update = src->update;
	dst->state = src->state;
	memcpy(dst->tweak, src->tweak, XTS_TWEAK_SIZE);
}

static const struct crypto_cipher_ops ltc_xts_ops = {
	.init = ltc_xts_init,
	.update = ltc_xts_update,
	.final = ltc_xts_final,
	.free_ctx = ltc_xts_free_ctx,
	.copy_state = ltc_xts_copy_state,
};

static struct ltc_xts_ctx *to_xts_ctx(struct crypto_cipher_ctx *ctx)
{
	// The ops pointer serves as a type tag: container_of alone would turn a foreign context into
	// garbage unnoticed.
	assert(ctx && ctx->ops == &ltc_xts_ops);
	return container_of(ctx, struct ltc_xts_ctx, ctx);
}

TEE_Result crypto_aes_xts_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	struct ltc_xts_ctx *c = nullptr;
	TEE_Result res = ltc_alloc_cipher_ctx(&c, "aes", &ltc_xts_ops);

	if (res == TEE_SUCCESS)
		*ctx = &c->ctx;
	return res;
}
