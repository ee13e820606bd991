// SM4 in ECB, CBC, CTR and XTS behind the crypto interface's cipher tables.
#include "sm4.h"

#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>

// Adapts the SM4 mode routines to the crypto interface, with one context type and one operation
// table per mode. Init checks the lengths, expands the key and stores the IV or counter; update
// passes the data to the matching sm4_crypt function, which advances that stored value in place,
// so a message can be split over several calls. The hand-written part of a mode is its init and
// update; SM4_OPS generates the rest, from the allocator to the final wipe. A context has to be
// initialised before its first update, since allocation leaves the schedule all zeros.
struct sm4_ecb_ctx {
	struct crypto_cipher_ctx ctx;
	struct sm4_context state;
};

// iv is the chaining value: after an update it holds the last ciphertext block, in either
// direction, ready for the next call.
struct sm4_cbc_ctx {
	struct crypto_cipher_ctx ctx;
	struct sm4_context state;
	uint8_t iv[SM4_BLOCK_SIZE];
};

struct sm4_ctr_ctx {
	struct crypto_cipher_ctx ctx;
	struct sm4_context state;
	uint8_t ctr[SM4_BLOCK_SIZE];
};

// state is for the data key, the other two for the tweak key: state_ek turns iv into the starting
// tweak, and state_dk turns the running tweak back into an iv for the next update.
struct sm4_xts_ctx {
	struct crypto_cipher_ctx ctx;
	struct sm4_context state;
	struct sm4_context state_ek;
	struct sm4_context state_dk;
	uint8_t iv[SM4_BLOCK_SIZE];
};

// The cast helpers need these addresses before the tables are defined. The extern also gives the
// tables external linkage, which a const object at namespace scope does not have by default in
// C++.
extern const struct crypto_cipher_ops sm4_ecb_ops;
extern const struct crypto_cipher_ops sm4_cbc_ops;
extern const struct crypto_cipher_ops sm4_ctr_ops;
extern const struct crypto_cipher_ops sm4_xts_ops;

// Generates one checked downcast per mode. The cast holds only while ctx is the first member of
// the context type.
#define SM4_TO_CTX(type, ops_table)                                                  \
	static struct type *to_##type(struct crypto_cipher_ctx *ctx)                 \
	{                                                                            \
		assert(ctx && ctx->ops == &ops_table);                               \
		return (struct type *)ctx;                                           \
	}

SM4_TO_CTX(sm4_ecb_ctx, sm4_ecb_ops)
SM4_TO_CTX(sm4_cbc_ctx, sm4_cbc_ops)
SM4_TO_CTX(sm4_ctr_ctx, sm4_ctr_ops)
SM4_TO_CTX(sm4_xts_ctx, sm4_xts_ops)

static void sm4_setkey_by_mode(struct sm4_context *state, TEE_OperationMode mode,
			       const uint8_t *key)
{
	// From here on the direction lives in the schedule and its mode field, since update is given
	// no direction. A mode other than TEE_MODE_ENCRYPT selects decryption.
	if (mode == TEE_MODE_ENCRYPT)
		sm4_setkey_enc(state, key);
	else
		sm4_setkey_dec(state, key);
}

static TEE_Result sm4_ecb_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			       const uint8_t *key1, size_t key1_len, const uint8_t *, size_t,
			       const uint8_t *, size_t)
{
	struct sm4_ecb_ctx *c = to_sm4_ecb_ctx(ctx);

	// ECB uses neither a second key nor an IV, so those parameters are unnamed and their contents
	// ignored.
	if (key1_len != SM4_KEY_SIZE)
		return TEE_ERROR_BAD_STATE;
	sm4_setkey_by_mode(&c->state, mode, key1);
	return TEE_SUCCESS;
}

static TEE_Result sm4_ecb_update(struct crypto_cipher_ctx *ctx, bool, const uint8_t *data,
				 size_t len, uint8_t *dst)
{
	sm4_crypt_ecb(&to_sm4_ecb_ctx(ctx)->state, len, data, dst);
	return TEE_SUCCESS;
}

static TEE_Result sm4_cbc_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			       const uint8_t *key1, size_t key1_len, const uint8_t *, size_t,
			       const uint8_t *iv, size_t iv_len)
{
	struct sm4_cbc_ctx *c = to_sm4_cbc_ctx(ctx);

	// Both lengths are checked before anything is written, so a refused init keeps the earlier key
	// and iv. The exact IV length also bounds the fixed 16-byte copy below.
	if (key1_len != SM4_KEY_SIZE || iv_len != SM4_BLOCK_SIZE)
		return TEE_ERROR_BAD_PARAMETERS;
	sm4_setkey_by_mode(&c->state, mode, key1);
	memcpy(c->iv, iv, SM4_BLOCK_SIZE);
	return TEE_SUCCESS;
}

static TEE_Result sm4_cbc_update(struct crypto_cipher_ctx *ctx, bool, const uint8_t *data,
				 size_t len, uint8_t *dst)
{
	struct sm4_cbc_ctx *c = to_sm4_cbc_ctx(ctx);

	sm4_crypt_cbc(&c->state, len, c->iv, data, dst);
	return TEE_SUCCESS;
}

// CTR runs the block cipher forwards whichever way it is used.
static TEE_Result sm4_ctr_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode,
			       const uint8_t *key1, size_t key1_len, const uint8_t *, size_t,
			       const uint8_t *iv, size_t iv_len)
{
	struct sm4_ctr_ctx *c = to_sm4_ctr_ctx(ctx);

	if (key1_len != SM4_KEY_SIZE || iv_len != SM4_BLOCK_SIZE)
		return TEE_ERROR_BAD_PARAMETERS;
	sm4_setkey_enc(&c->state, key1);
	memcpy(c->ctr, iv, SM4_BLOCK_SIZE);
	return TEE_SUCCESS;
}

static TEE_Result sm4_ctr_update(struct crypto_cipher_ctx *ctx, bool, const uint8_t *data,
				 size_t len, uint8_t *dst)
{
	struct sm4_ctr_ctx *c = to_sm4_ctr_ctx(ctx);

	// c->ctr moves on by one per block: after 48 bytes it is 3 higher, and the next call continues
	// from there.
	sm4_crypt_ctr(&c->state, len, c->ctr, data, dst);
	return TEE_SUCCESS;
}

static TEE_Result sm4_xts_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			       const uint8_t *key1, size_t key1_len, const uint8_t *key2,
			       size_t key2_len, const uint8_t *iv, size_t iv_len)
{
	struct sm4_xts_ctx *c = to_sm4_xts_ctx(ctx);

	if (key1_len != SM4_KEY_SIZE || key2_len != SM4_KEY_SIZE || iv_len != SM4_BLOCK_SIZE)
		return TEE_ERROR_BAD_STATE;
	// Only the data key follows mode. The tweak is made by encryption in both directions, so
	// state_ek does not depend on it.
	sm4_setkey_by_mode(&c->state, mode, key1);
	sm4_setkey_enc(&c->state_ek, key2);
	sm4_setkey_dec(&c->state_dk, key2);
	memcpy(c->iv, iv, SM4_BLOCK_SIZE);
	return TEE_SUCCESS;
}

// Stealing needs a whole block before the tail: a last chunk of 1 to 15
// bytes, which the cipher syscalls can pass, is refused, not asserted on.
static TEE_Result sm4_xts_update(struct crypto_cipher_ctx *ctx, bool, const uint8_t *data,
				 size_t len, uint8_t *dst)
{
	struct sm4_xts_ctx *c = to_sm4_xts_ctx(ctx);

	// An empty call succeeds and leaves iv alone; passed on, it would fail the one-block assertion
	// in sm4_crypt_xts.
	if (!len)
		return TEE_SUCCESS;
	if (len < SM4_BLOCK_SIZE)
		return TEE_ERROR_BAD_PARAMETERS;
	// Only the last chunk may have a tail: 32 bytes advance c->iv for the next call, while 40
	// bytes end in stealing and leave it unchanged.
	sm4_crypt_xts(&c->state, &c->state_ek, &c->state_dk, len, c->iv, data, dst);
	return TEE_SUCCESS;
}

// Past its base, a context is plain state: final wipes all of it, a copy
// takes all of it (both sides share the base's table).
#define SM4_OPS(name)                                                                \
	static void name##_final(struct crypto_cipher_ctx *ctx)                      \
	{                                                                            \
		struct name##_ctx *c = to_##name##_ctx(ctx);                         \
		memzero_explicit((uint8_t *)c + sizeof(c->ctx),                      \
				 sizeof(*c) - sizeof(c->ctx));                       \
	}                                                                            \
	static void name##_free_ctx(struct crypto_cipher_ctx *ctx)                   \
	{                                                                            \
		free(to_##name##_ctx(ctx));                                          \
	}                                                                            \
	static void name##_copy_state(struct crypto_cipher_ctx *dst,                \
				      struct crypto_cipher_ctx *src)                 \
	{                                                                            \
		*to_##name##_ctx(dst) = *to_##name##_ctx(src);                       \
	}                                                                            \
	const struct crypto_cipher_ops name##_ops = {                                \
		.init = name##_init,                                                 \
		.update = name##_update,                                             \
		.final = name##_final,                                               \
		.free_ctx = name##_free_ctx,                                         \
		.copy_state = name##_copy_state,                                     \
	};                                                                           \
	TEE_Result crypto_##name##_alloc_ctx(struct crypto_cipher_ctx **ctx)         \
	{                                                                            \
		struct name##_ctx *c = (struct name##_ctx *)calloc(1, sizeof(*c));   \
		if (!c)                                                              \
			return TEE_ERROR_OUT_OF_MEMORY;                              \
		c->ctx.ops = &name##_ops;                                            \
		*ctx = &c->ctx;                                                      \
		return TEE_SUCCESS;                                                  \
	}

// The expansion works by name: sm4_ecb needs struct sm4_ecb_ctx, to_sm4_ecb_ctx, sm4_ecb_init and
// sm4_ecb_update to exist above, and yields sm4_ecb_ops and crypto_sm4_ecb_alloc_ctx. Because
// final spares the base, a finished context can still be initialised again or freed.
SM4_OPS(sm4_ecb)
SM4_OPS(sm4_cbc)
SM4_OPS(sm4_ctr)
SM4_OPS(sm4_xts)
