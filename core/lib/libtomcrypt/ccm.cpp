// AES-CCM (SP 800-38C) over LibTomCrypt. The lengths of the AAD and the
// payload are fixed at init, as CCM's first block encodes them.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <util.h>

#include "tomcrypt_glue.h"

#define TEE_CCM_KEY_MAX_LENGTH 32
#define TEE_CCM_NONCE_MIN_LENGTH 7
#define TEE_CCM_NONCE_MAX_LENGTH 13
#define TEE_CCM_TAG_MAX_LENGTH 16

struct tee_ccm_state {
	struct crypto_authenc_ctx ctx;
	ccm_state state;
	size_t tag_len;
};

static struct tee_ccm_state *to_ccm_state(struct crypto_authenc_ctx *ctx);

// A nonce of n bytes leaves 15 - n bytes for the payload length. Outside
// 7..13 bytes, or with a payload too long for its field, LibTomCrypt
// would not refuse: it writes a flags byte whose length field spills into
// the tag-length bits, or silently drops the nonce's last bytes, so two
// nonces that differ only there would share one key stream.
static bool ccm_nonce_fits(size_t nonce_len, size_t payload_len)
{
	size_t len_bytes = 15 - nonce_len;

	if (nonce_len < TEE_CCM_NONCE_MIN_LENGTH || nonce_len > TEE_CCM_NONCE_MAX_LENGTH)
		return false;
	return len_bytes >= sizeof(size_t) || payload_len >> (8 * len_bytes) == 0;
}

static TEE_Result crypto_aes_ccm_init(struct crypto_authenc_ctx *ctx, TEE_OperationMode mode,
				      const uint8_t *key, size_t key_len,
				      const uint8_t *nonce, size_t nonce_len, size_t tag_len,
				      size_t aad_len, size_t payload_len)
{
	struct tee_ccm_state *ccm = to_ccm_state(ctx);
	int idx = find_cipher("aes");

	if (idx < 0)
		return TEE_ERROR_NOT_SUPPORTED;
	memset(&ccm->state, 0, sizeof(ccm->state));
	ccm->tag_len = tag_len;
	if (!key || key_len > TEE_CCM_KEY_MAX_LENGTH || !nonce ||
	    !ccm_nonce_fits(nonce_len, payload_len) || aad_len > INT_MAX ||
	    payload_len > INT_MAX)
		return TEE_ERROR_BAD_PARAMETERS;
	if (tag_len < 4 || tag_len > TEE_CCM_TAG_MAX_LENGTH || tag_len % 2)
		return TEE_ERROR_NOT_SUPPORTED;
	if (ccm_init(&ccm->state, idx, key, (int)key_len, (int)payload_len, (int)tag_len,
		     (int)aad_len) != CRYPT_OK ||
	    ccm_add_nonce(&ccm->state, nonce, nonce_len) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

static TEE_Result crypto_aes_ccm_update_aad(struct crypto_authenc_ctx *ctx,
					    const uint8_t *data, size_t len)
{
	struct tee_ccm_state *ccm = to_ccm_state(ctx);

	if (!len)
		return TEE_SUCCESS;
	if (ccm_add_aad(&ccm->state, data, len) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}

// LibTomCrypt takes the plaintext first and the ciphertext second in both
// directions.
static TEE_Result crypto_aes_ccm_update_payload(struct crypto_authenc_ctx *ctx,
						TEE_OperationMode mode,
						const uint8_t *src_data, size_t len,
						uint8_t *dst_data)
{
	struct tee_ccm_state *ccm = to_ccm_state(ctx);
	unsigned char *src = (unsigned char *)src_data;
	int err = CRYPT_OK;

	if (!len)
		return TEE_SUCCESS;
	if (mode == TEE_MODE_ENCRYPT)
		err = ccm_process(&ccm->state, src, len, dst_data, CCM_ENCRYPT);
	else
		err = ccm_process(&ccm->state, dst_data, len, src, CCM_DECRYPT);
	return err == CRYPT_OK ? TEE_SUCCESS : TEE_ERROR_BAD_STATE;
}

// The tag buffer is checked before the last data is taken, so a caller
// told TEE_ERROR_SHORT_BUFFER can try again with the same data.
static TEE_Result crypto_aes_ccm_enc_final(struct crypto_authenc_ctx *ctx,
					   const uint8_t *src_data, size_t len,
					   uint8_t *dst_data, uint8_t *dst_tag,
					   size_t *dst_tag_len)
{
	struct tee_ccm_state *ccm = to_ccm_state(ctx);
	unsigned long tag_len = ccm->tag_len;
	TEE_Result res = TEE_ERROR_GENERIC;

	if (*dst_tag_len < ccm->tag_len) {
		*dst_tag_len = ccm->tag_len;
		return TEE_ERROR_SHORT_BUFFER;
	}
	res = crypto_aes_ccm_update_payload(ctx, TEE_MODE_ENCRYPT, src_data, len, dst_data);
	if (res)
		return res;
	if (ccm_done(&ccm->state, dst_tag, &tag_len) != CRYPT_OK)
		return TEE_ERROR_BAD_STATE;
	*dst_tag_len = tag_len;
	return TEE_SUCCESS;
}

// Only the tag length chosen at init is accepted, and the whole tag is
// compared: a shorter tag would let a forger guess a few bytes at a time.
static TEE_Result crypto_aes_ccm_dec_final(struct crypto_authenc_ctx *ctx,
					   const uint8_t *src_data, size_t len,
					   uint8_t *dst_data, const uint8_t *tag,
					   size_t tag_len)
{
	struct tee_ccm_state *ccm = to_ccm_state(ctx);
	uint8_t computed[TEE_CCM_TAG_MAX_LENGTH];
	unsigned long computed_len = ccm->tag_len;
	TEE_Result res = TEE_ERROR_GENERIC;

	if (!tag_len)
		return TEE_ERROR_SHORT_BUFFER;
	if (tag_len > TEE_CCM_TAG_MAX_LENGTH)
		return TEE_ERROR_BAD_STATE;
	if (tag_len != ccm->tag_len)
		return TEE_ERROR_MAC_INVALID;
	res = crypto_aes_ccm_update_payload(ctx, TEE_MODE_DECRYPT, src_data, len, dst_data);
	if (res)
		return res;
	if (ccm_done(&ccm->state, computed, &computed_len) != CRYPT_OK ||
	    computed_len != ccm->tag_len)
		res = TEE_ERROR_BAD_STATE;
	else if (consttime_memcmp(computed, tag, ccm->tag_len))
		res = TEE_ERROR_MAC_INVALID;
	memzero_explicit(computed, sizeof(computed));
	return res;
}

static void crypto_aes_ccm_final(struct crypto_authenc_ctx *ctx)
{
	ccm_reset(&to_ccm_state(ctx)->state);
}

static void crypto_aes_ccm_free_ctx(struct crypto_authenc_ctx *ctx)
{
	struct tee_ccm_state *ccm = to_ccm_state(ctx);

	memzero_explicit(ccm, sizeof(*ccm));
	free(ccm);
}

static void crypto_aes_ccm_copy_state(struct crypto_authenc_ctx *dst_ctx,
				      struct crypto_authenc_ctx *src_ctx)
{
	struct tee_ccm_state *dst = to_ccm_state(dst_ctx);
	struct tee_ccm_state *src = to_ccm_state(src_ctx);

	dst->state = src->state;
	dst->tag_len = src->tag_len;
}

static const struct crypto_authenc_ops aes_ccm_ops = {
	.init = crypto_aes_ccm_init,
	.update_aad = crypto_aes_ccm_update_aad,
	.update_payload = crypto_aes_ccm_update_payload,
	.enc_final = crypto_aes_ccm_enc_final,
	.dec_final = crypto_aes_ccm_dec_final,
	.final = crypto_aes_ccm_final,
	.free_ctx = crypto_aes_ccm_free_ctx,
	.copy_state = crypto_aes_ccm_copy_state,
};

static struct tee_ccm_state *to_ccm_state(struct crypto_authenc_ctx *ctx)
{
	assert(ctx && ctx->ops == &aes_ccm_ops);
	return container_of(ctx, struct tee_ccm_state, ctx);
}

TEE_Result crypto_aes_ccm_alloc_ctx(struct crypto_authenc_ctx **ctx)
{
	struct tee_ccm_state *ccm = (struct tee_ccm_state *)calloc(1, sizeof(*ccm));

	if (!ccm)
		return TEE_ERROR_OUT_OF_MEMORY;
	ccm->ctx.ops = &aes_ccm_ops;
	*ctx = &ccm->ctx;
	return TEE_SUCCESS;
}
