// AES-CBC with ciphertext stealing, the variant that swaps the last two
// blocks (RFC 3962), on the software AES-ECB and AES-CBC providers.
#include <assert.h>
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <tee/tee_cryp_utl.h>
#include <tee_api_defines.h>
#include <util.h>

// Runs two ciphers under one key: CBC carries the chain over the data, and ECB serves decryption,
// which has to open one block without chaining. Updates before the last go straight to CBC. The
// update flagged as last needs more than one block of data and ends in cts_encrypt_last or
// cts_decrypt_last. Init has to come first, as the mode it stores sets the direction of the later
// updates.
#define CTS_BLOCK_SIZE 16

// Owns both inner contexts, which cts_free_ctx releases with it. Callers hold the address of ctx,
// from which to_cts_ctx recovers the whole.
struct cts_ctx {
	struct crypto_cipher_ctx ctx;
	struct crypto_cipher_ctx *ecb;
	struct crypto_cipher_ctx *cbc;
	TEE_OperationMode mode;
};

// Declared early because its body compares against cts_ops, which in turn lists the functions that
// call it.
static struct cts_ctx *to_cts_ctx(struct crypto_cipher_ctx *ctx);

static TEE_Result cts_init(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			   const uint8_t *key1, size_t key1_len, const uint8_t *key2,
			   size_t key2_len, const uint8_t *iv, size_t iv_len)
{
	struct cts_ctx *c = to_cts_ctx(ctx);
	TEE_Result res = TEE_SUCCESS;

	c->mode = mode;
	res = crypto_cipher_init(c->ecb, mode, key1, key1_len, key2, key2_len, iv, iv_len);
	if (res)
		return res;
	return crypto_cipher_init(c->cbc, mode, key1, key1_len, key2, key2_len, iv, iv_len);
}

static TEE_Result cbc_blocks(struct cts_ctx *c, const uint8_t *src, size_t len, uint8_t *dst)
{
	return crypto_cipher_update(c->cbc, c->mode, false, src, len, dst);
}

// The last plaintext block is kept aside first: the stolen ciphertext is
// written where it lies when src and dst are one buffer.
static TEE_Result cts_encrypt_last(struct cts_ctx *c, const uint8_t *src, uint8_t *dst,
				   size_t n, size_t last_len)
{
	// The zero fill is the padding of a short last block. The caller ensures n >= 2, without which
	// prev would point before dst.
	uint8_t last[CTS_BLOCK_SIZE] = { };
	uint8_t *prev = dst + (n - 2) * CTS_BLOCK_SIZE;
	TEE_Result res = TEE_SUCCESS;

	memcpy(last, src + (n - 1) * CTS_BLOCK_SIZE, last_len);
	res = cbc_blocks(c, src, (n - 1) * CTS_BLOCK_SIZE, dst);
	if (!res) {
		// For 20 bytes, n = 2 and last_len = 4: CBC writes its block to dst[0..15], the first 4
		// bytes of it go to dst[16..19], and the padded tail is then encrypted over dst[0..15].
		// The copy has to precede that second call, which overwrites prev.
		memcpy(dst + (n - 1) * CTS_BLOCK_SIZE, prev, last_len);
		res = cbc_blocks(c, last, CTS_BLOCK_SIZE, prev);
	}
	memzero_explicit(last, sizeof(last));
	return res;
}

// The next-to-last ciphertext block is kept aside: its position receives
// plaintext before it is decrypted itself.
static TEE_Result cts_decrypt_last(struct cts_ctx *c, const uint8_t *src, uint8_t *dst,
				   size_t n, size_t last_len)
{
	const uint8_t *cn1 = src + (n - 2) * CTS_BLOCK_SIZE;
	uint8_t saved[CTS_BLOCK_SIZE];
	uint8_t d[CTS_BLOCK_SIZE];
	uint8_t t[CTS_BLOCK_SIZE];
	TEE_Result res = TEE_SUCCESS;

	memcpy(saved, cn1, sizeof(saved));
	// This block was made from the zero-padded tail XORed with the stolen block, so where the
	// padding was, the raw decryption yields the stolen block's own bytes.
	res = crypto_cipher_update(c->ecb, c->mode, false, saved, sizeof(saved), d);
	if (res)
		goto out;
	memcpy(t, src + (n - 1) * CTS_BLOCK_SIZE, last_len);
	// With last_len = 4, t gets 4 bytes from src and 12 from d and is again the full ciphertext
	// block that encryption shortened.
	memcpy(t + last_len, d + last_len, CTS_BLOCK_SIZE - last_len);
	if (n > 2) {
		res = cbc_blocks(c, src, (n - 2) * CTS_BLOCK_SIZE, dst);
		if (res)
			goto out;
	}
	// t goes before saved, the order in which encryption chained them; swapped, both blocks would
	// be XORed with the wrong predecessor.
	res = cbc_blocks(c, t, CTS_BLOCK_SIZE, dst + (n - 2) * CTS_BLOCK_SIZE);
	if (res)
		goto out;
	// The output goes to t because dst has room for just last_len bytes here.
	res = cbc_blocks(c, saved, CTS_BLOCK_SIZE, t);
	if (!res)
		memcpy(dst + (n - 1) * CTS_BLOCK_SIZE, t, last_len);
out:
	// saved holds ciphertext and needs no wiping, unlike d and t, which carry plaintext.
	memzero_explicit(d, sizeof(d));
	memzero_explicit(t, sizeof(t));
	return res;
}

static TEE_Result cts_update(struct crypto_cipher_ctx *ctx, bool last_block,
			     const uint8_t *data, size_t len, uint8_t *dst)
{
	struct cts_ctx *c = to_cts_ctx(ctx);
	size_t n = DIV_ROUND_UP(len, (size_t)CTS_BLOCK_SIZE);
	size_t last_len = 0;

	if (!last_block)
		return tee_do_cipher_update(c->cbc, TEE_ALG_AES_CBC_NOPAD, c->mode, false, data,
					    len, dst);
	if (n <= 1)
		return TEE_ERROR_BAD_STATE;
	// Ranges from 1 to 16: 33 bytes give n = 3 and last_len = 1, while 32 give n = 2 and last_len
	// = 16, so a full last block is swapped as well.
	last_len = len - (n - 1) * CTS_BLOCK_SIZE;
	if (c->mode == TEE_MODE_ENCRYPT)
		return cts_encrypt_last(c, data, dst, n, last_len);
	return cts_decrypt_last(c, data, dst, n, last_len);
}

static void cts_final(struct crypto_cipher_ctx *ctx)
{
	struct cts_ctx *c = to_cts_ctx(ctx);

	crypto_cipher_final(c->cbc);
	crypto_cipher_final(c->ecb);
}

static void cts_free_ctx(struct crypto_cipher_ctx *ctx)
{
	struct cts_ctx *c = to_cts_ctx(ctx);

	crypto_cipher_free_ctx(c->cbc);
	crypto_cipher_free_ctx(c->ecb);
	free(c);
}

static void cts_copy_state(struct crypto_cipher_ctx *dst_ctx,
			   struct crypto_cipher_ctx *src_ctx)
{
	struct cts_ctx *dst = to_cts_ctx(dst_ctx);
	struct cts_ctx *src = to_cts_ctx(src_ctx);

	// Copies into the inner contexts dst already owns; its pointers stay as they are.
	crypto_cipher_copy_state(dst->ecb, src->ecb);
	crypto_cipher_copy_state(dst->cbc, src->cbc);
	dst->mode = src->mode;
}

static const struct crypto_cipher_ops cts_ops = {
	.init = cts_init,
	.update = cts_update,
	.final = cts_final,
	.free_ctx = cts_free_ctx,
	.copy_state = cts_copy_state,
};

static struct cts_ctx *to_cts_ctx(struct crypto_cipher_ctx *ctx)
{
	assert(ctx && ctx->ops == &cts_ops);
	return container_of(ctx, struct cts_ctx, ctx);
}

TEE_Result crypto_aes_cts_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	struct cts_ctx *c = (struct cts_ctx *)calloc(1, sizeof(*c));
	TEE_Result res = TEE_SUCCESS;

	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	c->ctx.ops = &cts_ops;
	res = crypto_aes_ecb_alloc_ctx(&c->ecb);
	if (!res)
		res = crypto_aes_cbc_alloc_ctx(&c->cbc);
	// The caller's pointer is written on success alone.
	if (res) {
		crypto_cipher_free_ctx(c->ecb);
		free(c);
		return res;
	}
	*ctx = &c->ctx;
	return TEE_SUCCESS;
}
