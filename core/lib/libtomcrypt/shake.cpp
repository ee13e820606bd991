// SHAKE128 and SHAKE256 on LibTomCrypt's SHA-3 sponge: the final squeezes
// exactly as many bytes as the caller asks for.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string_ext.h>
#include <util.h>

#include "tomcrypt_glue.h"

// Implements the crypto interface's hash context for the two SHAKE variants. An alloc function
// binds a zeroed context to one of two operation tables, and the callbacks in that table recover
// the context from its base and drive the sponge. The caller runs init, then the updates, then
// final; copy_state forks a running computation into another context of the same variant.
struct shake_ctx {
	struct crypto_hash_ctx ctx;
	hash_state sha3;
};

// Declared early: it compares against the operation tables, which themselves name callbacks that
// call it.
static struct shake_ctx *to_shake_ctx(struct crypto_hash_ctx *ctx);

static TEE_Result shake_result(int err)
{
	return err == CRYPT_OK ? TEE_SUCCESS : TEE_ERROR_BAD_STATE;
}

static TEE_Result do_shake128_init(struct crypto_hash_ctx *ctx)
{
	return shake_result(sha3_shake_init(&to_shake_ctx(ctx)->sha3, 128));
}

static TEE_Result do_shake256_init(struct crypto_hash_ctx *ctx)
{
	return shake_result(sha3_shake_init(&to_shake_ctx(ctx)->sha3, 256));
}

static TEE_Result do_sha3_update(struct crypto_hash_ctx *ctx, const uint8_t *data, size_t len)
{
	struct shake_ctx *c = to_shake_ctx(ctx);

	// An empty update changes nothing, so data may be null when len is 0.
	if (!len)
		return TEE_SUCCESS;
	return shake_result(sha3_shake_process(&c->sha3, data, len));
}

static TEE_Result do_shake_final(struct crypto_hash_ctx *ctx, uint8_t *digest, size_t len)
{
	return shake_result(sha3_shake_done(&to_shake_ctx(ctx)->sha3, digest, len));
}

static void do_shake_free(struct crypto_hash_ctx *ctx)
{
	struct shake_ctx *c = to_shake_ctx(ctx);

	// Wiped before release, since the sponge state derives from the hashed input.
	memzero_explicit(c, sizeof(*c));
	free(c);
}

static void do_shake_copy_state(struct crypto_hash_ctx *dst_ctx,
				struct crypto_hash_ctx *src_ctx)
{
	struct shake_ctx *dst = to_shake_ctx(dst_ctx);
	struct shake_ctx *src = to_shake_ctx(src_ctx);

	// The variants absorb at different rates (168 and 136 bytes), so a state moved under the other
	// table would not match its init.
	assert(dst->ctx.ops == src->ctx.ops);
	dst->sha3 = src->sha3;
}

static const struct crypto_hash_ops shake128_ops = {
	.init = do_shake128_init,
	.update = do_sha3_update,
	.final = do_shake_final,
	.free_ctx = do_shake_free,
	.copy_state = do_shake_copy_state,
};

static const struct crypto_hash_ops shake256_ops = {
	.init = do_shake256_init,
	.update = do_sha3_update,
	.final = do_shake_final,
	.free_ctx = do_shake_free,
	.copy_state = do_shake_copy_state,
};

static struct shake_ctx *to_shake_ctx(struct crypto_hash_ctx *ctx)
{
	assert(ctx && (ctx->ops == &shake128_ops || ctx->ops == &shake256_ops));
	return container_of(ctx, struct shake_ctx, ctx);
}

static TEE_Result shake_alloc_ctx(struct crypto_hash_ctx **ctx,
				  const struct crypto_hash_ops *ops)
{
	struct shake_ctx *c = (struct shake_ctx *)calloc(1, sizeof(*c));

	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	// Set before the context is handed out, since to_shake_ctx recognises a context by this
	// pointer.
	c->ctx.ops = ops;
	*ctx = &c->ctx;
	return TEE_SUCCESS;
}

TEE_Result crypto_shake128_alloc_ctx(struct crypto_hash_ctx **ctx)
{
	return shake_alloc_ctx(ctx, &shake128_ops);
}

TEE_Result crypto_shake256_alloc_ctx(struct crypto_hash_ctx **ctx)
{
	return shake_alloc_ctx(ctx, &shake256_ops);
}
