// AES in counter mode over LibTomCrypt: the IV is the initial counter
// block, counted as one big-endian number.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string_ext.h>
#include <util.h>
#include <tomcrypt.h>

#include "tomcrypt_glue.h"

// Runs AES in counter mode behind the crypto_cipher_ops interface. init checks the IV, starts the
// counter state and then stores the routine for the direction; update works only through that
// stored pointer. The state carries the key schedule, the counter and unused key stream from one
// update to the next, so the order of updates matters.
struct ltc_ctr_ctx {
	struct crypto_cipher_ctx ctx;
	int cipher_idx;
	int (*update)(const unsigned char *src, unsigned char *dst, unsigned long len,
		      symmetric_CTR *ctr);
	symmetric_CTR state;
};

static struct ltc_ctr_ctx *to_ctr_ctx(struct crypto_cipher_ctx *ctx);

static TEE_Result ltc_ctr_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			       const uint8_t *key1, size_t key1_len,
			       const uint8_t *key2, size_t key2_len,
			       const uint8_t *iv, size_t iv_len)
{
	struct ltc_ctr_ctx *c = to_ctr_ctx(ctx);

	// Cleared before the first check, so a failed second init cannot leave the earlier direction
	// in force.
	c->update = nullptr;
	if ((int)iv_len != cipher_descriptor[c->cipher_idx].block_length)
		return TEE_ERROR_BAD_PARAMETERS;
	// Big-endian counting carries from the last byte towards the first: a block ending in 00 ff is
	// followed by one ending in 01 00. The 0 selects the default number of rounds.
	if (ctr_start(c->cipher_idx, iv, key1, (int)key1_len, 0, CTR_COUNTER_BIG_ENDIAN,
		      &c->state) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	// Chosen only once the key schedule stands: an update after a failed
	// init is refused.
	c->update = mode == TEE_MODE_ENCRYPT ? ctr_encrypt : ctr_decrypt;
	return TEE_SUCCESS;
}

static TEE_Result ltc_ctr_update(struct crypto_cipher_ctx *ctx, bool last_block,
				 const uint8_t *data, size_t len, uint8_t *dst)
{
	struct ltc_ctr_ctx *c = to_ctr_ctx(ctx);

	// Data need not come in whole blocks: after a first update of 5 bytes, the other 11 key stream
	// bytes of that block serve the next update.
	if (!c->update || c->update(data, dst, len, &c->state) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

static void ltc_ctr_final(struct crypto_cipher_ctx *ctx)
{
	ctr_done(&to_ctr_ctx(ctx)->state);
}

static void ltc_ctr_free_ctx(struct crypto_cipher_ctx *ctx)
{
	struct ltc_ctr_ctx *c = to_ctr_ctx(ctx);

	// Wiped before the free because the state holds the key schedule.
	memzero_explicit(c, sizeof(*c));
	free(c);
}

static void ltc_ctr_copy_state(struct crypto_cipher_ctx *dst_ctx,
			       struct crypto_cipher_ctx *src_ctx)
{
	struct ltc_ctr_ctx *dst = to_ctr_ctx(dst_ctx);
	struct ltc_ctr_ctx *src = to_ctr_ctx(src_ctx);

	assert(dst->cipher_idx == src->cipher_idx);
	// Travels with the state, so a copy can continue mid-stream in the same direction.
	dst->update = src->update;
	dst->state = src->state;
}

static const struct crypto_cipher_ops ltc_ctr_ops = {
	.init = ltc_ctr_init,
	.update = ltc_ctr_update,
	.final = ltc_ctr_final,
	.free_ctx = ltc_ctr_free_ctx,
	.copy_state = ltc_ctr_copy_state,
};

static struct ltc_ctr_ctx *to_ctr_ctx(struct crypto_cipher_ctx *ctx)
{
	assert(ctx && ctx->ops == &ltc_ctr_ops);
	return container_of(ctx, struct ltc_ctr_ctx, ctx);
}

TEE_Result crypto_aes_ctr_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	struct ltc_ctr_ctx *c = nullptr;
	TEE_Result res = ltc_alloc_cipher_ctx(&c, "aes", &ltc_ctr_ops);

	if (res == TEE_SUCCESS)
		*ctx = &c->ctx;
	return res;
}
