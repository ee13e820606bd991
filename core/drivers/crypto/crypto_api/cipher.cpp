// The cipher bridge: an interface cipher context around the context of the
// driver registered under CRYPTO_CIPHER.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <drivers/crypto/drvcrypt_cipher.h>
#include <stdlib.h>
#include <util.h>

// Forwards the crypto interface's cipher calls to a hardware driver's operations. The allocator
// looks up the registered driver record, lets the driver create its own context and wraps both in
// a crypto_cipher whose base is returned to the caller. Later calls recover the wrapper from that
// base, pack their arguments into the driver's request structures and return its result.
struct crypto_cipher {
	struct crypto_cipher_ctx cipher_ctx;
	void *ctx;
	const struct drvcrypt_cipher *op;
};

// Declared early because it compares against cipher_ops, whose initialiser names the functions
// that call it.
static struct crypto_cipher *to_cipher(struct crypto_cipher_ctx *ctx);

static bool buf_ok(const uint8_t *data, size_t len)
{
	// Null is accepted only with length zero, so a mode without a second key or IV can pass
	// neither.
	return data || !len;
}

static TEE_Result cipher_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			      const uint8_t *key1, size_t key1_len,
			      const uint8_t *key2, size_t key2_len,
			      const uint8_t *iv, size_t iv_len)
{
	struct crypto_cipher *c = to_cipher(ctx);
	struct drvcrypt_cipher_init dinit = {};

	if (!buf_ok(key1, key1_len) || !buf_ok(key2, key2_len) || !buf_ok(iv, iv_len))
		return TEE_ERROR_BAD_PARAMETERS;
	if (!c->op->init)
		return TEE_ERROR_NOT_IMPLEMENTED;
	dinit.ctx = c->ctx;
	dinit.encrypt = mode == TEE_MODE_ENCRYPT;
	// The casts drop const to fit the request's fields; no key bytes are copied here.
	dinit.key1 = { (uint8_t *)key1, key1_len };
	dinit.key2 = { (uint8_t *)key2, key2_len };
	dinit.iv = { (uint8_t *)iv, iv_len };
	return c->op->init(&dinit);
}

// The direction was fixed at init; the driver keeps it in its context.
static TEE_Result cipher_update(struct crypto_cipher_ctx *ctx, bool last_block,
				const uint8_t *data, size_t len, uint8_t *dst)
{
	struct crypto_cipher *c = to_cipher(ctx);
	struct drvcrypt_cipher_update dupdate = {};

	if (!dst || !buf_ok(data, len))
		return TEE_ERROR_BAD_PARAMETERS;
	if (!c->op->update)
		return TEE_ERROR_NOT_IMPLEMENTED;
	dupdate.ctx = c->ctx;
	dupdate.encrypt = false;
	dupdate.last = last_block;
	dupdate.src = { (uint8_t *)data, len };
	// The destination is described with the source's length, so dst needs room for len bytes.
	dupdate.dst = { dst, len };
	return c->op->update(&dupdate);
}

static void cipher_final(struct crypto_cipher_ctx *ctx)
{
	struct crypto_cipher *c = to_cipher(ctx);

	if (c->op->final)
		c->op->final(c->ctx);
}

static void cipher_free_ctx(struct crypto_cipher_ctx *ctx)
{
	struct crypto_cipher *c = to_cipher(ctx);

	// The driver's context goes first, since the pointer to it is kept in c.
	if (c->op->free_ctx)
		c->op->free_ctx(c->ctx);
	free(c);
}

static void cipher_copy_state(struct crypto_cipher_ctx *dst_ctx,
			      struct crypto_cipher_ctx *src_ctx)
{
	struct crypto_cipher *dst = to_cipher(dst_ctx);
	struct crypto_cipher *src = to_cipher(src_ctx);

	if (dst->op->copy_state)
		dst->op->copy_state(dst->ctx, src->ctx);
}

static const struct crypto_cipher_ops cipher_ops = {
	.init = cipher_init,
	.update = cipher_update,
	.final = cipher_final,
	.free_ctx = cipher_free_ctx,
	.copy_state = cipher_copy_state,
};

static struct crypto_cipher *to_cipher(struct crypto_cipher_ctx *ctx)
{
	assert(ctx && ctx->ops == &cipher_ops);
	return container_of(ctx, struct crypto_cipher, cipher_ctx);
}

// The record is looked at before anything is allocated, so a board without
// a cipher driver sends every cipher to software at no cost.
TEE_Result drvcrypt_cipher_alloc_ctx(struct crypto_cipher_ctx **ctx, uint32_t algo)
{
	const struct drvcrypt_cipher *op =
		(const struct drvcrypt_cipher *)drvcrypt_get_ops(CRYPTO_CIPHER);
	struct crypto_cipher *c = nullptr;
	TEE_Result res = TEE_ERROR_GENERIC;

	assert(ctx);
	if (!op || !op->alloc_ctx)
		return TEE_ERROR_NOT_IMPLEMENTED;
	c = (struct crypto_cipher *)calloc(1, sizeof(*c));
	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	res = op->alloc_ctx(&c->ctx, algo);
	// On failure only the wrapper is released: the driver's free_ctx is not called, *ctx is not
	// written, and the driver's error code is returned unchanged.
	if (res != TEE_SUCCESS) {
		free(c);
		return res;
	}
	c->cipher_ctx.ops = &cipher_ops;
	// The table functions use c->op without a null check, so it is set before the context is
	// handed out.
	c->op = op;
	*ctx = &c->cipher_ctx;
	return TEE_SUCCESS;
}
