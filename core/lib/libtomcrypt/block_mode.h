// One cipher provider for the LibTomCrypt modes that run a block cipher
// under a single key (ECB, CBC): a mode's traits give its state and its
// library calls, the rest is common.
#pragma once
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string_ext.h>
#include <util.h>

#include "tomcrypt_glue.h"

// Adapts a LibTomCrypt mode to the crypto_cipher_ops interface, with Mode supplying the state type
// and the library calls. alloc_ctx binds a context to one cipher, init schedules the key and
// stores the direction as a function pointer, update runs data through that pointer, and final
// ends the library state. Callers hold only the embedded ctx, from which to_ctx recovers the whole
// object.
template <typename Mode>
struct ltc_block_mode_ctx {
	struct crypto_cipher_ctx ctx;
	int cipher_idx;
	bool des3;
	int (*update)(const unsigned char *src, unsigned char *dst, unsigned long len,
		      typename Mode::state *st);
	typename Mode::state state;
};

template <typename Mode>
struct ltc_block_mode {
	using ctx_t = ltc_block_mode_ctx<Mode>;
	static const struct crypto_cipher_ops ops;

	static ctx_t *to_ctx(struct crypto_cipher_ctx *ctx)
	{
		// Each Mode has its own ops table, so its address also tells one mode's contexts from
		// another's.
		assert(ctx && ctx->ops == &ops);
		return container_of(ctx, ctx_t, ctx);
	}

	// The direction is chosen only once the key schedule stands, so an
	// update after a failed init is refused.
	static TEE_Result init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			       const uint8_t *key1, size_t key1_len, const uint8_t *key2,
			       size_t key2_len, const uint8_t *iv, size_t iv_len)
	{
		ctx_t *c = to_ctx(ctx);
		unsigned char des3_buf[24];
		const unsigned char *key = key1;
		int err = CRYPT_OK;

		c->update = nullptr;
		// The required length follows the cipher: 16 bytes for AES, 8 for DES and triple DES.
		if (Mode::iv_is_block && (int)iv_len != cipher_descriptor[c->cipher_idx].block_length)
			return TEE_ERROR_BAD_PARAMETERS;
		if (c->des3)
			key = ltc_des3_key(key1, &key1_len, des3_buf);
		err = Mode::start(c->cipher_idx, iv, key, (int)key1_len, &c->state);
		// The key in use may lie in this buffer, so it is wiped after the start has read it, yet
		// before the error check so that a failed start clears it too.
		memzero_explicit(des3_buf, sizeof(des3_buf));
		if (err != CRYPT_OK)
			return TEE_ERROR_BAD_STATE;
		c->update = mode == TEE_MODE_ENCRYPT ? Mode::encrypt : Mode::decrypt;
		return TEE_SUCCESS;
	}

	static TEE_Result update(struct crypto_cipher_ctx *ctx, bool last_block,
				 const uint8_t *data, size_t len, uint8_t *dst)
	{
		ctx_t *c = to_ctx(ctx);

		if (!c->update)
			return TEE_ERROR_BAD_STATE;
		if (!len)
			return TEE_SUCCESS;
		if (c->update(data, dst, len, &c->state) != CRYPT_OK)
			return TEE_ERROR_BAD_STATE;
		return TEE_SUCCESS;
	}

	static void final(struct crypto_cipher_ctx *ctx)
	{
		Mode::done(&to_ctx(ctx)->state);
	}

	static void free_ctx(struct crypto_cipher_ctx *ctx)
	{
		ctx_t *c = to_ctx(ctx);

		// The state holds the key schedule, which must not linger in freed heap memory.
		memzero_explicit(c, sizeof(*c));
		free(c);
	}

	static void copy_state(struct crypto_cipher_ctx *dst_ctx, struct crypto_cipher_ctx *src_ctx)
	{
		ctx_t *dst = to_ctx(dst_ctx);
		ctx_t *src = to_ctx(src_ctx);

		// The copied key schedule only makes sense for the same cipher, and cipher_idx itself is
		// not copied. Copying update as well means a source without a successful init yields a
		// copy that refuses data.
		assert(dst->cipher_idx == src->cipher_idx);
		dst->update = src->update;
		dst->state = src->state;
	}

	static TEE_Result alloc_ctx(struct crypto_cipher_ctx **ctx, const char *name, bool des3)
	{
		ctx_t *c = nullptr;
		TEE_Result res = ltc_alloc_cipher_ctx(&c, name, &ops);

		if (res == TEE_SUCCESS) {
			c->des3 = des3;
			*ctx = &c->ctx;
		}
		return res;
	}
};

template <typename Mode>
const struct crypto_cipher_ops ltc_block_mode<Mode>::ops = {
	.init = ltc_block_mode<Mode>::init,
	.update = ltc_block_mode<Mode>::update,
	.final = ltc_block_mode<Mode>::final,
	.free_ctx = ltc_block_mode<Mode>::free_ctx,
	.copy_state = ltc_block_mode<Mode>::copy_state,
};
