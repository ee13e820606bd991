// SM3 and HMAC-SM3 behind the crypto interface's hash and MAC tables.
#include "sm3.h"

#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>

// Two adapters put the streaming SM3 and HMAC-SM3 routines behind the tables sm3_hash_ops and
// sm3_hmac_ops. An allocator hands out the embedded base with its table pointer set; the table
// functions check that pointer and cast the base back to reach the sm3_context beside it. A caller
// runs init, then update as often as needed, then final. The allocator leaves zeros, not SM3's
// starting state, so init cannot be skipped.
struct sm3_hash_ctx {
	struct crypto_hash_ctx hash_ctx;
	struct sm3_context sm3_ctx;
};

// mac_ctx has to stay the first member, because to_hmac_ctx casts the base pointer straight to
// this type.
struct sm3_hmac_ctx {
	struct crypto_mac_ctx mac_ctx;
	struct sm3_context sm3_ctx;
};

extern const struct crypto_hash_ops sm3_hash_ops;
extern const struct crypto_mac_ops sm3_hmac_ops;

static struct sm3_hash_ctx *to_hash_ctx(struct crypto_hash_ctx *ctx)
{
	// The table address serves as a type tag: a context from another allocator has a different ops
	// pointer and fails here, before the cast.
	assert(ctx && ctx->ops == &sm3_hash_ops);
	return (struct sm3_hash_ctx *)ctx;
}

static struct sm3_hmac_ctx *to_hmac_ctx(struct crypto_mac_ctx *ctx)
{
	assert(ctx && ctx->ops == &sm3_hmac_ops);
	return (struct sm3_hmac_ctx *)ctx;
}

// A destination shorter than the digest takes its first bytes.
static TEE_Result sm3_finish(struct sm3_context *ctx, uint8_t *digest, size_t len,
			     void (*finish)(struct sm3_context *, uint8_t *))
{
	uint8_t block_digest[SM3_DIGEST_SIZE];

	// Refused before finish runs, so the running state is left as it was.
	if (!len)
		return TEE_ERROR_BAD_PARAMETERS;
	if (len >= SM3_DIGEST_SIZE) {
		finish(ctx, digest);
		return TEE_SUCCESS;
	}
	// finish writes 32 bytes whatever len is, so a short destination goes through a local block:
	// for len 20, 32 bytes land in block_digest and 20 are copied out.
	finish(ctx, block_digest);
	memcpy(digest, block_digest, len);
	memzero_explicit(block_digest, sizeof(block_digest));
	return TEE_SUCCESS;
}

static TEE_Result op_sm3_hash_init(struct crypto_hash_ctx *ctx)
{
	sm3_init(&to_hash_ctx(ctx)->sm3_ctx);
	return TEE_SUCCESS;
}

static TEE_Result op_sm3_hash_update(struct crypto_hash_ctx *ctx, const uint8_t *data,
				     size_t len)
{
	sm3_update(&to_hash_ctx(ctx)->sm3_ctx, data, len);
	return TEE_SUCCESS;
}

static TEE_Result op_sm3_hash_final(struct crypto_hash_ctx *ctx, uint8_t *digest, size_t len)
{
	return sm3_finish(&to_hash_ctx(ctx)->sm3_ctx, digest, len, sm3_final);
}

static void op_sm3_hash_free_ctx(struct crypto_hash_ctx *ctx)
{
	struct sm3_hash_ctx *c = to_hash_ctx(ctx);

	memzero_explicit(&c->sm3_ctx, sizeof(c->sm3_ctx));
	free(c);
}

static void op_sm3_hash_copy_state(struct crypto_hash_ctx *dst_ctx,
				   struct crypto_hash_ctx *src_ctx)
{
	to_hash_ctx(dst_ctx)->sm3_ctx = to_hash_ctx(src_ctx)->sm3_ctx;
}

const struct crypto_hash_ops sm3_hash_ops = {
	.init = op_sm3_hash_init,
	.update = op_sm3_hash_update,
	.final = op_sm3_hash_final,
	.free_ctx = op_sm3_hash_free_ctx,
	.copy_state = op_sm3_hash_copy_state,
};

TEE_Result crypto_sm3_alloc_ctx(struct crypto_hash_ctx **ctx)
{
	struct sm3_hash_ctx *c = (struct sm3_hash_ctx *)calloc(1, sizeof(*c));

	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	c->hash_ctx.ops = &sm3_hash_ops;
	*ctx = &c->hash_ctx;
	return TEE_SUCCESS;
}

static TEE_Result op_sm3_hmac_init(struct crypto_mac_ctx *ctx, const uint8_t *key, size_t len)
{
	sm3_hmac_init(&to_hmac_ctx(ctx)->sm3_ctx, key, len);
	return TEE_SUCCESS;
}

static TEE_Result op_sm3_hmac_update(struct crypto_mac_ctx *ctx, const uint8_t *data,
				     size_t len)
{
	sm3_hmac_update(&to_hmac_ctx(ctx)->sm3_ctx, data, len);
	return TEE_SUCCESS;
}

static TEE_Result op_sm3_hmac_final(struct crypto_mac_ctx *ctx, uint8_t *digest, size_t len)
{
	return sm3_finish(&to_hmac_ctx(ctx)->sm3_ctx, digest, len, sm3_hmac_final);
}

static void op_sm3_hmac_free_ctx(struct crypto_mac_ctx *ctx)
{
	struct sm3_hmac_ctx *c = to_hmac_ctx(ctx);

	// The pads in sm3_ctx are the key XORed with constants, so freeing them unwiped would leave
	// the key in the heap.
	memzero_explicit(&c->sm3_ctx, sizeof(c->sm3_ctx));
	free(c);
}

static void op_sm3_hmac_copy_state(struct crypto_mac_ctx *dst_ctx,
				   struct crypto_mac_ctx *src_ctx)
{
	// The pads are copied too, so the destination can finish its MAC without being given the key.
	to_hmac_ctx(dst_ctx)->sm3_ctx = to_hmac_ctx(src_ctx)->sm3_ctx;
}

const struct crypto_mac_ops sm3_hmac_ops = {
	.init = op_sm3_hmac_init,
	.update = op_sm3_hmac_update,
	.final = op_sm3_hmac_final,
	.free_ctx = op_sm3_hmac_free_ctx,
	.copy_state = op_sm3_hmac_copy_state,
};

TEE_Result crypto_hmac_sm3_alloc_ctx(struct crypto_mac_ctx **ctx)
{
	struct sm3_hmac_ctx *c = (struct sm3_hmac_ctx *)calloc(1, sizeof(*c));

	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	c->mac_ctx.ops = &sm3_hmac_ops;
	*ctx = &c->mac_ctx;
	return TEE_SUCCESS;
}
