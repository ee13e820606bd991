// Algorithm helpers of the TA crypto system calls: block sizes and the
// length rules of a cipher update.
#include <crypto/crypto.h>
#include <tee/tee_cryp_utl.h>
#include <tee_api_defines.h>

// Decides whether a cipher update may go ahead with a given length, then passes it to
// crypto_cipher_update. tee_do_cipher_update gets the block size here, lets whole blocks through
// and asks the two predicates about a leftover: one tells whether it is accepted, the other helps
// choose the error. An unknown algorithm is refused first, so the remainder is not taken with a
// block size of 0.
TEE_Result tee_cipher_get_block_size(uint32_t algo, size_t *size)
{
	switch (algo) {
	case TEE_ALG_AES_ECB_NOPAD:
	case TEE_ALG_AES_CBC_NOPAD:
	case TEE_ALG_AES_CTR:
	case TEE_ALG_AES_CTS:
	case TEE_ALG_AES_XTS:
	case TEE_ALG_SM4_ECB_NOPAD:
	case TEE_ALG_SM4_CBC_NOPAD:
	case TEE_ALG_SM4_CTR:
	case TEE_ALG_SM4_XTS:
	case TEE_ALG_AES_CBC_MAC_NOPAD:
	case TEE_ALG_AES_CBC_MAC_PKCS5:
	case TEE_ALG_AES_CMAC:
	case TEE_ALG_AES_CCM:
	case TEE_ALG_AES_GCM:
		*size = 16;
		return TEE_SUCCESS;
	case TEE_ALG_DES_ECB_NOPAD:
	case TEE_ALG_DES_CBC_NOPAD:
	case TEE_ALG_DES3_ECB_NOPAD:
	case TEE_ALG_DES3_CBC_NOPAD:
	case TEE_ALG_DES_CBC_MAC_NOPAD:
	case TEE_ALG_DES_CBC_MAC_PKCS5:
	case TEE_ALG_DES3_CBC_MAC_NOPAD:
	case TEE_ALG_DES3_CBC_MAC_PKCS5:
	case TEE_ALG_DES3_CMAC:
		*size = 8;
		return TEE_SUCCESS;
	default:
		return TEE_ERROR_NOT_SUPPORTED;
	}
}

static bool takes_partial_block(uint32_t algo, bool last)
{
	switch (algo) {
	case TEE_ALG_AES_CTR:
		return true;
	case TEE_ALG_AES_CTS:
	case TEE_ALG_AES_XTS:
	case TEE_ALG_SM4_XTS:
		// A short tail is accepted in the closing update and in no earlier one.
		return last;
	default:
		return false;
	}
}

static bool is_ecb_or_cbc(uint32_t algo)
{
	switch (algo) {
	case TEE_ALG_AES_ECB_NOPAD:
	case TEE_ALG_AES_CBC_NOPAD:
	case TEE_ALG_DES_ECB_NOPAD:
	case TEE_ALG_DES_CBC_NOPAD:
	case TEE_ALG_DES3_ECB_NOPAD:
	case TEE_ALG_DES3_CBC_NOPAD:
	case TEE_ALG_SM4_ECB_NOPAD:
	case TEE_ALG_SM4_CBC_NOPAD:
		return true;
	default:
		return false;
	}
}

TEE_Result tee_do_cipher_update(void *ctx, uint32_t algo, TEE_OperationMode mode, bool last,
				const uint8_t *data, size_t len, uint8_t *dst)
{
	size_t block_size = 0;

	if (mode != TEE_MODE_ENCRYPT && mode != TEE_MODE_DECRYPT)
		return TEE_ERROR_BAD_PARAMETERS;
	if (tee_cipher_get_block_size(algo, &block_size))
		return TEE_ERROR_NOT_SUPPORTED;
	// 20 bytes leave 4 over a 16-byte block: AES-CTR goes on, AES-CTS goes on if last is set,
	// AES-CBC gets BAD_PARAMETERS, and AES-CCM gets NOT_SUPPORTED in the last update.
	if (len % block_size && !takes_partial_block(algo, last)) {
		if (!last || is_ecb_or_cbc(algo))
			return TEE_ERROR_BAD_PARAMETERS;
		return TEE_ERROR_NOT_SUPPORTED;
	}
	return crypto_cipher_update(ctx, mode, last, data, len, dst);
}
