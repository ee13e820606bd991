// CBC-MAC over AES, DES and triple DES, with or without PKCS #5 padding,
// on a CBC context of the crypto interface, so an accelerator that serves
// the CBC mode serves the MAC too.
#include <assert.h>
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <tee_api_defines.h>
#include <util.h>

// Computes a MAC by running the message through a CBC cipher context and keeping the newest
// ciphertext block as the result. Init clears the state and keys the cipher, update may then be
// called with pieces of any length, and final delivers the MAC. Bytes that do not fill a block
// wait in block until more data or the padding completes them. The chaining value lives in the
// cipher context, so how the message is cut into updates does not change the result.
#define CBC_MAC_MAX_BLOCK_LEN 16
// Whole blocks go to the cipher in batches of this many through one heap
// buffer, which the cipher's output needs and the MAC throws away.
#define CBC_MAC_BATCH_BLOCKS 64

struct crypto_cbc_mac_ctx {
	// Callers hold a pointer to this member; to_cbc_mac_ctx() gets from it back to the whole
	// structure.
	struct crypto_mac_ctx ctx;
	void *cbc_ctx;
	uint32_t cbc_algo;
	uint8_t block[CBC_MAC_MAX_BLOCK_LEN];
	uint8_t digest[CBC_MAC_MAX_BLOCK_LEN];
	// Bytes waiting in block. Between calls this stays below block_len, since a full block is
	// encrypted at once.
	uint8_t current_block_len;
	uint8_t block_len;
	// Set once a block has been encrypted since init; until then digest holds no MAC.
	bool is_computed;
	bool pkcs5_pad;
};

static struct crypto_cbc_mac_ctx *to_cbc_mac_ctx(struct crypto_mac_ctx *ctx);

static TEE_Result crypto_cbc_mac_init(struct crypto_mac_ctx *ctx, const uint8_t *key,
				      size_t len)
{
	struct crypto_cbc_mac_ctx *mc = to_cbc_mac_ctx(ctx);

	// The zeroed block doubles as the IV passed below, so it must be cleared before the cipher is
	// initialised.
	memset(mc->block, 0, sizeof(mc->block));
	memset(mc->digest, 0, sizeof(mc->digest));
	mc->current_block_len = 0;
	mc->is_computed = false;
	return crypto_cipher_init(mc->cbc_ctx, TEE_MODE_ENCRYPT, key, len, nullptr, 0,
				  mc->block, mc->block_len);
}

// Only the last ciphertext block is kept. At least two blocks go through
// one batch buffer per call; a single block, or no memory for the buffer,
// is encrypted straight into digest.
static TEE_Result encrypt_blocks(struct crypto_cbc_mac_ctx *mc, const uint8_t *data,
				 size_t nblocks)
{
	size_t bl = mc->block_len;
	// With 100 AES blocks the buffer is 64 * 16 = 1024 bytes, and the loop makes one pass of 64
	// blocks and one of 36.
	size_t batch = MIN(nblocks, (size_t)CBC_MAC_BATCH_BLOCKS);
	uint8_t *buf = nblocks >= 2 ? (uint8_t *)malloc(batch * bl) : nullptr;
	TEE_Result res = TEE_SUCCESS;

	while (nblocks && !res) {
		size_t n = buf ? MIN(nblocks, batch) : 1;

		if (buf) {
			res = crypto_cipher_update(mc->cbc_ctx, TEE_MODE_ENCRYPT, false, data,
						   n * bl, buf);
			if (!res)
				memcpy(mc->digest, buf + (n - 1) * bl, bl);
		} else {
			res = crypto_cipher_update(mc->cbc_ctx, TEE_MODE_ENCRYPT, false, data, bl,
						   mc->digest);
		}
		data += n * bl;
		nblocks -= n;
		mc->is_computed |= !res;
	}
	if (buf) {
		// Each intermediate ciphertext block is itself the unpadded MAC of a shorter message, so
		// none is left behind in freed heap memory.
		memzero_explicit(buf, batch * bl);
		free(buf);
	}
	return res;
}

static TEE_Result crypto_cbc_mac_update(struct crypto_mac_ctx *ctx, const uint8_t *data,
					size_t len)
{
	struct crypto_cbc_mac_ctx *mc = to_cbc_mac_ctx(ctx);
	size_t bl = mc->block_len;
	TEE_Result res = TEE_SUCCESS;

	// Waiting bytes come first in the message, so their block must be completed before new data is
	// encrypted directly. With 16-byte blocks, 5 bytes waiting and 40 new ones, 11 complete the
	// block, 16 go straight to the cipher and 13 are kept.
	if (mc->current_block_len && mc->current_block_len + len >= bl) {
		size_t n = bl - mc->current_block_len;

		memcpy(mc->block + mc->current_block_len, data, n);
		data += n;
		len -= n;
		mc->current_block_len = 0;
		res = encrypt_blocks(mc, mc->block, 1);
		if (res)
			return res;
	}
	if (len >= bl) {
		res = encrypt_blocks(mc, data, len / bl);
		if (res)
			return res;
		data += ROUNDDOWN(len, bl);
		len %= bl;
	}
	if (len) {
		memcpy(mc->block + mc->current_block_len, data, len);
		mc->current_block_len += len;
	}
	return TEE_SUCCESS;
}

static TEE_Result crypto_cbc_mac_final(struct crypto_mac_ctx *ctx, uint8_t *digest,
				       size_t digest_len)
{
	struct crypto_cbc_mac_ctx *mc = to_cbc_mac_ctx(ctx);

	if (mc->pkcs5_pad) {
		uint8_t pad[CBC_MAC_MAX_BLOCK_LEN];
		// The padding is 1 to block_len bytes, each holding the padding length. With 5 of 16 bytes
		// waiting, eleven bytes of value 11 are added; with none waiting, a whole block of value
		// 16 is, so an empty message gets a MAC too.
		size_t pad_len = mc->block_len - mc->current_block_len;

		memset(pad, (int)pad_len, pad_len);
		if (crypto_cbc_mac_update(ctx, pad, pad_len))
			return TEE_ERROR_BAD_STATE;
	}
	// Without padding, an empty message or one that is not a whole number of blocks ends here.
	if (!mc->is_computed || mc->current_block_len)
		return TEE_ERROR_BAD_STATE;
	// A shorter digest_len truncates the MAC to its first bytes; a longer one leaves the rest of
	// the buffer untouched.
	if (digest_len)
		memcpy(digest, mc->digest, MIN(digest_len, (size_t)mc->block_len));
	crypto_cipher_final(mc->cbc_ctx);
	return TEE_SUCCESS;
}

static void crypto_cbc_mac_free_ctx(struct crypto_mac_ctx *ctx)
{
	struct crypto_cbc_mac_ctx *mc = to_cbc_mac_ctx(ctx);

	// The cipher context goes first, because the wipe below erases the only pointer to it held
	// here.
	crypto_cipher_free_ctx(mc->cbc_ctx);
	memzero_explicit(mc, sizeof(*mc));
	free(mc);
}

static void crypto_cbc_mac_copy_state(struct crypto_mac_ctx *dst_ctx,
				      struct crypto_mac_ctx *src_ctx)
{
	struct crypto_cbc_mac_ctx *dst = to_cbc_mac_ctx(dst_ctx);
	struct crypto_cbc_mac_ctx *src = to_cbc_mac_ctx(src_ctx);

	// Both contexts must come from the same kind of allocation. Each keeps its own cipher context,
	// and only the state inside is copied.
	assert(dst->block_len == src->block_len);
	assert(dst->pkcs5_pad == src->pkcs5_pad);
	assert(dst->cbc_algo == src->cbc_algo);
	crypto_cipher_copy_state(dst->cbc_ctx, src->cbc_ctx);
	memcpy(dst->block, src->block, sizeof(dst->block));
	memcpy(dst->digest, src->digest, sizeof(dst->digest));
	dst->current_block_len = src->current_block_len;
	dst->is_computed = src->is_computed;
}

static const struct crypto_mac_ops crypto_cbc_mac_ops = {
	.init = crypto_cbc_mac_init,
	.update = crypto_cbc_mac_update,
	.final = crypto_cbc_mac_final,
	.free_ctx = crypto_cbc_mac_free_ctx,
	.copy_state = crypto_cbc_mac_copy_state,
};

static struct crypto_cbc_mac_ctx *to_cbc_mac_ctx(struct crypto_mac_ctx *ctx)
{
	assert(ctx && ctx->ops == &crypto_cbc_mac_ops);
	return container_of(ctx, struct crypto_cbc_mac_ctx, ctx);
}

static TEE_Result crypto_cbc_mac_alloc_ctx(struct crypto_mac_ctx **ctx_ret, uint32_t cbc_algo,
					   bool pkcs5_pad)
{
	struct crypto_cbc_mac_ctx *mc = nullptr;
	void *cbc_ctx = nullptr;
	size_t block_len = 0;
	// The size is 8 or 16, so a block fits the fixed arrays and the uint8_t fields.
	TEE_Result res = crypto_cipher_get_block_size(cbc_algo, &block_len);

	if (res)
		return res;
	res = crypto_cipher_alloc_ctx(&cbc_ctx, cbc_algo);
	if (res)
		return res;
	mc = (struct crypto_cbc_mac_ctx *)calloc(1, sizeof(*mc));
	if (!mc) {
		crypto_cipher_free_ctx(cbc_ctx);
		return TEE_ERROR_OUT_OF_MEMORY;
	}
	mc->ctx.ops = &crypto_cbc_mac_ops;
	mc->cbc_ctx = cbc_ctx;
	mc->cbc_algo = cbc_algo;
	mc->block_len = (uint8_t)block_len;
	mc->pkcs5_pad = pkcs5_pad;
	*ctx_ret = &mc->ctx;
	return TEE_SUCCESS;
}

TEE_Result crypto_aes_cbc_mac_nopad_alloc_ctx(struct crypto_mac_ctx **ctx)
{
	return crypto_cbc_mac_alloc_ctx(ctx, TEE_ALG_AES_CBC_NOPAD, false);
}

TEE_Result crypto_aes_cbc_mac_pkcs5_alloc_ctx(struct crypto_mac_ctx **ctx)
{
	// The cipher is the unpadded one here as well, since crypto_cbc_mac_final() adds the padding
	// itself.
	return crypto_cbc_mac_alloc_ctx(ctx, TEE_ALG_AES_CBC_NOPAD, true);
}

TEE_Result crypto_des_cbc_mac_nopad_alloc_ctx(struct crypto_mac_ctx **ctx)
{
	return crypto_cbc_mac_alloc_ctx(ctx, TEE_ALG_DES_CBC_NOPAD, false);
}

TEE_Result crypto_des_cbc_mac_pkcs5_alloc_ctx(struct crypto_mac_ctx **ctx)
{
	return crypto_cbc_mac_alloc_ctx(ctx, TEE_ALG_DES_CBC_NOPAD, true);
}

TEE_Result crypto_des3_cbc_mac_nopad_alloc_ctx(struct crypto_mac_ctx **ctx)
{
	return crypto_cbc_mac_alloc_ctx(ctx, TEE_ALG_DES3_CBC_NOPAD, false);
}

TEE_Result crypto_des3_cbc_mac_pkcs5_alloc_ctx(struct crypto_mac_ctx **ctx)
{
	return crypto_cbc_mac_alloc_ctx(ctx, TEE_ALG_DES3_CBC_NOPAD, true);
}
