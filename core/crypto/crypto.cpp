// The crypto interface: provider choice at allocation, then thin wrappers
// that dispatch through the context's operations table.
#include <assert.h>
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <tee_api_defines.h>

// A driver that claims an algorithm is final, success or failure: software
// backs up only an algorithm the driver hands over.
TEE_Result crypto_hash_alloc_ctx(void **ctx, uint32_t algo)
{
	struct crypto_hash_ctx *c = nullptr;
	TEE_Result res = drvcrypt_hash_alloc_ctx(&c, algo);

	if (res == TEE_ERROR_NOT_IMPLEMENTED) {
		switch (algo) {
		case TEE_ALG_MD5: res = crypto_md5_alloc_ctx(&c); break;
		case TEE_ALG_SHA1: res = crypto_sha1_alloc_ctx(&c); break;
		case TEE_ALG_SHA224: res = crypto_sha224_alloc_ctx(&c); break;
		case TEE_ALG_SHA256: res = crypto_sha256_alloc_ctx(&c); break;
		case TEE_ALG_SHA384: res = crypto_sha384_alloc_ctx(&c); break;
		case TEE_ALG_SHA512: res = crypto_sha512_alloc_ctx(&c); break;
		case TEE_ALG_SM3: res = crypto_sm3_alloc_ctx(&c); break;
		case TEE_ALG_SHA3_224: res = crypto_sha3_224_alloc_ctx(&c); break;
		case TEE_ALG_SHA3_256: res = crypto_sha3_256_alloc_ctx(&c); break;
		case TEE_ALG_SHA3_384: res = crypto_sha3_384_alloc_ctx(&c); break;
		case TEE_ALG_SHA3_512: res = crypto_sha3_512_alloc_ctx(&c); break;
		case TEE_ALG_SHAKE128: res = crypto_shake128_alloc_ctx(&c); break;
		case TEE_ALG_SHAKE256: res = crypto_shake256_alloc_ctx(&c); break;
		// An algorithm not listed keeps the driver's TEE_ERROR_NOT_IMPLEMENTED.
		default: break;
		}
	}
	// The caller's pointer is written only on success, so after a failure it still holds what it
	// held before.
	if (res == TEE_SUCCESS)
		*ctx = c;
	return res;
}

// Turns the opaque handle back into its type. The assertion catches a null handle or one without a
// table, but not a handle of another family, such as a MAC context; passing the right kind is up
// to the caller.
static struct crypto_hash_ctx *hash_ops(void *ctx)
{
	struct crypto_hash_ctx *c = (struct crypto_hash_ctx *)ctx;

	assert(c && c->ops);
	return c;
}

// Also restarts a context that has already been used: sm2_kdf() calls it for every output block on
// one allocation.
TEE_Result crypto_hash_init(void *ctx)
{
	struct crypto_hash_ctx *c = hash_ops(ctx);

	return c->ops->init(c);
}

TEE_Result crypto_hash_update(void *ctx, const uint8_t *data, size_t len)
{
	struct crypto_hash_ctx *c = hash_ops(ctx);

	return c->ops->update(c, data, len);
}

TEE_Result crypto_hash_final(void *ctx, uint8_t *digest, size_t len)
{
	struct crypto_hash_ctx *c = hash_ops(ctx);

	return c->ops->final(c, digest, len);
}

// Null is accepted, so a cleanup path can call this without checking whether the allocation took
// place.
void crypto_hash_free_ctx(void *ctx)
{
	if (ctx)
		hash_ops(ctx)->ops->free_ctx(hash_ops(ctx));
}

// The destination's table does the copy, and the source is handed over as it is. Both contexts
// must therefore belong to the same provider and algorithm.
void crypto_hash_copy_state(void *dst_ctx, void *src_ctx)
{
	struct crypto_hash_ctx *c = hash_ops(dst_ctx);

	c->ops->copy_state(c, hash_ops(src_ctx));
}

// Follows the same order as crypto_hash_alloc_ctx(): driver first, then software, but only if the
// driver answers TEE_ERROR_NOT_IMPLEMENTED.
TEE_Result crypto_mac_alloc_ctx(void **ctx, uint32_t algo)
{
	struct crypto_mac_ctx *c = nullptr;
	TEE_Result res = drvcrypt_mac_alloc_ctx(&c, algo);

	if (res == TEE_ERROR_NOT_IMPLEMENTED) {
		switch (algo) {
		case TEE_ALG_HMAC_MD5: res = crypto_hmac_md5_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SHA1: res = crypto_hmac_sha1_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SHA224: res = crypto_hmac_sha224_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SHA256: res = crypto_hmac_sha256_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SHA384: res = crypto_hmac_sha384_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SHA512: res = crypto_hmac_sha512_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SM3: res = crypto_hmac_sm3_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SHA3_224: res = crypto_hmac_sha3_224_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SHA3_256: res = crypto_hmac_sha3_256_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SHA3_384: res = crypto_hmac_sha3_384_alloc_ctx(&c); break;
		case TEE_ALG_HMAC_SHA3_512: res = crypto_hmac_sha3_512_alloc_ctx(&c); break;
		// The CBC-MAC providers allocate their cipher through crypto_cipher_alloc_ctx(), so a
		// driver that declined the MAC is asked again for the CBC mode underneath.
		case TEE_ALG_AES_CBC_MAC_NOPAD: res = crypto_aes_cbc_mac_nopad_alloc_ctx(&c); break;
		case TEE_ALG_AES_CBC_MAC_PKCS5: res = crypto_aes_cbc_mac_pkcs5_alloc_ctx(&c); break;
		case TEE_ALG_DES_CBC_MAC_NOPAD: res = crypto_des_cbc_mac_nopad_alloc_ctx(&c); break;
		case TEE_ALG_DES_CBC_MAC_PKCS5: res = crypto_des_cbc_mac_pkcs5_alloc_ctx(&c); break;
		case TEE_ALG_DES3_CBC_MAC_NOPAD: res = crypto_des3_cbc_mac_nopad_alloc_ctx(&c); break;
		case TEE_ALG_DES3_CBC_MAC_PKCS5: res = crypto_des3_cbc_mac_pkcs5_alloc_ctx(&c); break;
		case TEE_ALG_AES_CMAC: res = crypto_aes_cmac_alloc_ctx(&c); break;
		case TEE_ALG_DES3_CMAC: res = crypto_des3_cmac_alloc_ctx(&c); break;
		// Unlike the hash and cipher switches, this one reports an unlisted algorithm as
		// TEE_ERROR_NOT_SUPPORTED. A listed algorithm whose provider is absent still yields
		// TEE_ERROR_NOT_IMPLEMENTED, so callers can tell the two apart.
		default: res = TEE_ERROR_NOT_SUPPORTED; break;
		}
	}
	if (res == TEE_SUCCESS)
		*ctx = c;
	return res;
}

static struct crypto_mac_ctx *mac_ops(void *ctx)
{
	struct crypto_mac_ctx *c = (struct crypto_mac_ctx *)ctx;

	assert(c && c->ops);
	return c;
}

TEE_Result crypto_mac_init(void *ctx, const uint8_t *key, size_t len)
{
	struct crypto_mac_ctx *c = mac_ops(ctx);

	return c->ops->init(c, key, len);
}

TEE_Result crypto_mac_update(void *ctx, const uint8_t *data, size_t len)
{
	struct crypto_mac_ctx *c = mac_ops(ctx);

	// Empty input ends here, so data may be null when len is 0 and providers called through this
	// wrapper see at least one byte.
	if (!len)
		return TEE_SUCCESS;
	return c->ops->update(c, data, len);
}

TEE_Result crypto_mac_final(void *ctx, uint8_t *digest, size_t digest_len)
{
	struct crypto_mac_ctx *c = mac_ops(ctx);

	return c->ops->final(c, digest, digest_len);
}

void crypto_mac_free_ctx(void *ctx)
{
	if (ctx)
		mac_ops(ctx)->ops->free_ctx(mac_ops(ctx));
}

// Providers may check the pair further: CBC-MAC asserts that both contexts use its own table,
// cipher and padding choice.
void crypto_mac_copy_state(void *dst_ctx, void *src_ctx)
{
	struct crypto_mac_ctx *c = mac_ops(dst_ctx);

	c->ops->copy_state(c, mac_ops(src_ctx));
}

// Serves direct callers and also the CBC-MAC code, which asks for the unpadded CBC algorithms.
TEE_Result crypto_cipher_alloc_ctx(void **ctx, uint32_t algo)
{
	struct crypto_cipher_ctx *c = nullptr;
	TEE_Result res = drvcrypt_cipher_alloc_ctx(&c, algo);

	if (res == TEE_ERROR_NOT_IMPLEMENTED) {
		switch (algo) {
		case TEE_ALG_AES_ECB_NOPAD: res = crypto_aes_ecb_alloc_ctx(&c); break;
		case TEE_ALG_AES_CBC_NOPAD: res = crypto_aes_cbc_alloc_ctx(&c); break;
		case TEE_ALG_AES_CTR: res = crypto_aes_ctr_alloc_ctx(&c); break;
		case TEE_ALG_AES_CTS: res = crypto_aes_cts_alloc_ctx(&c); break;
		case TEE_ALG_AES_XTS: res = crypto_aes_xts_alloc_ctx(&c); break;
		case TEE_ALG_DES_ECB_NOPAD: res = crypto_des_ecb_alloc_ctx(&c); break;
		case TEE_ALG_DES_CBC_NOPAD: res = crypto_des_cbc_alloc_ctx(&c); break;
		case TEE_ALG_DES3_ECB_NOPAD: res = crypto_des3_ecb_alloc_ctx(&c); break;
		case TEE_ALG_DES3_CBC_NOPAD: res = crypto_des3_cbc_alloc_ctx(&c); break;
		case TEE_ALG_SM4_ECB_NOPAD: res = crypto_sm4_ecb_alloc_ctx(&c); break;
		case TEE_ALG_SM4_CBC_NOPAD: res = crypto_sm4_cbc_alloc_ctx(&c); break;
		case TEE_ALG_SM4_CTR: res = crypto_sm4_ctr_alloc_ctx(&c); break;
		case TEE_ALG_SM4_XTS: res = crypto_sm4_xts_alloc_ctx(&c); break;
		default: break;
		}
	}
	if (res == TEE_SUCCESS)
		*ctx = c;
	return res;
}

static struct crypto_cipher_ctx *cipher_ops(void *ctx)
{
	struct crypto_cipher_ctx *c = (struct crypto_cipher_ctx *)ctx;

	assert(c && c->ops);
	return c;
}

// Fixes the direction, keys and IV for the updates that follow. Modes that need one key get null
// and 0 for key2, as CBC-MAC does.
TEE_Result crypto_cipher_init(void *ctx, TEE_OperationMode mode,
			      const uint8_t *key1, size_t key1_len,
			      const uint8_t *key2, size_t key2_len,
			      const uint8_t *iv, size_t iv_len)
{
	struct crypto_cipher_ctx *c = cipher_ops(ctx);

	// Other operation modes, such as digest or sign, are refused before the provider sees the
	// keys.
	if (mode != TEE_MODE_DECRYPT && mode != TEE_MODE_ENCRYPT)
		return TEE_ERROR_BAD_PARAMETERS;
	return c->ops->init(c, mode, key1, key1_len, key2, key2_len, iv, iv_len);
}

TEE_Result crypto_cipher_update(void *ctx, TEE_OperationMode mode,
				bool last_block, const uint8_t *data, size_t len,
				uint8_t *dst)
{
	struct crypto_cipher_ctx *c = cipher_ops(ctx);

	// The mode argument is not passed on; the provider works from the direction it was given at
	// init.
	return c->ops->update(c, last_block, data, len, dst);
}

// Ends the operation but does not release the context, which still needs crypto_cipher_free_ctx().
void crypto_cipher_final(void *ctx)
{
	struct crypto_cipher_ctx *c = cipher_ops(ctx);

	c->ops->final(c);
}

void crypto_cipher_free_ctx(void *ctx)
{
	if (ctx)
		cipher_ops(ctx)->ops->free_ctx(cipher_ops(ctx));
}

void crypto_cipher_copy_state(void *dst_ctx, void *src_ctx)
{
	struct crypto_cipher_ctx *c = cipher_ops(dst_ctx);

	c->ops->copy_state(c, cipher_ops(src_ctx));
}

// Works from the algorithm identifier alone, so no context is needed. TEE_ALG_AES_CBC_NOPAD has
// the cipher class and AES as its main algorithm, which gives 16. On failure the caller's size is
// left unwritten.
TEE_Result crypto_cipher_get_block_size(uint32_t algo, size_t *size)
{
	uint32_t cl = TEE_ALG_GET_CLASS(algo);

	// A digest or asymmetric identifier is a caller error. An HMAC identifier passes this check,
	// as its class is MAC, but its main algorithm is a hash, so the switch below answers
	// TEE_ERROR_NOT_SUPPORTED.
	if (cl != TEE_OPERATION_CIPHER && cl != TEE_OPERATION_MAC &&
	    cl != TEE_OPERATION_AE)
		return TEE_ERROR_BAD_PARAMETERS;

	switch (TEE_ALG_GET_MAIN_ALG(algo)) {
	case TEE_MAIN_ALGO_AES:
	case TEE_MAIN_ALGO_SM4:
		*size = 16;
		return TEE_SUCCESS;
	case TEE_MAIN_ALGO_DES:
	case TEE_MAIN_ALGO_DES3:
		*size = 8;
		return TEE_SUCCESS;
	default:
		return TEE_ERROR_NOT_SUPPORTED;
	}
}

// No accelerator offers authenticated encryption on this board.
TEE_Result crypto_authenc_alloc_ctx(void **ctx, uint32_t algo)
{
	struct crypto_authenc_ctx *c = nullptr;
	// Stands where the other families have the driver's answer, so an unlisted algorithm fails
	// with the same code as there.
	TEE_Result res = TEE_ERROR_NOT_IMPLEMENTED;

	switch (algo) {
	case TEE_ALG_AES_CCM: res = crypto_aes_ccm_alloc_ctx(&c); break;
	case TEE_ALG_AES_GCM: res = crypto_aes_gcm_alloc_ctx(&c); break;
	default: break;
	}
	if (res == TEE_SUCCESS)
		*ctx = c;
	return res;
}

static struct crypto_authenc_ctx *ae_ops(void *ctx)
{
	struct crypto_authenc_ctx *c = (struct crypto_authenc_ctx *)ctx;

	assert(c && c->ops);
	return c;
}

// The tag, additional data and payload lengths are given up front because CCM encodes them into
// the first blocks it authenticates, before any payload arrives.
TEE_Result crypto_authenc_init(void *ctx, TEE_OperationMode mode,
			       const uint8_t *key, size_t key_len,
			       const uint8_t *nonce, size_t nonce_len,
			       size_t tag_len, size_t aad_len, size_t payload_len)
{
	struct crypto_authenc_ctx *c = ae_ops(ctx);

	return c->ops->init(c, mode, key, key_len, nonce, nonce_len, tag_len,
			    aad_len, payload_len);
}

// Additional data goes in after init and before the payload, the order in which CCM and GCM
// authenticate them.
TEE_Result crypto_authenc_update_aad(void *ctx, TEE_OperationMode mode,
				     const uint8_t *data, size_t len)
{
	struct crypto_authenc_ctx *c = ae_ops(ctx);

	return c->ops->update_aad(c, data, len);
}

// The output is always as long as the input, so the length is settled
// here before any provider runs.
static bool ae_claim_output(size_t src_len, size_t *dst_len)
{
	// With 20 input bytes, room for 32 is cut down to 20, while room for 16 is refused and
	// *dst_len stays 16.
	if (*dst_len < src_len)
		return false;
	*dst_len = src_len;
	return true;
}

TEE_Result crypto_authenc_update_payload(void *ctx, TEE_OperationMode mode,
					 const uint8_t *src_data, size_t src_len,
					 uint8_t *dst_data, size_t *dst_len)
{
	struct crypto_authenc_ctx *c = ae_ops(ctx);

	// A short buffer is refused before the provider has taken any input, so the operation's state
	// is unchanged and the same data can be passed again with more room.
	if (!ae_claim_output(src_len, dst_len))
		return TEE_ERROR_SHORT_BUFFER;
	return c->ops->update_payload(c, mode, src_data, src_len, dst_data);
}

// Takes the last piece of payload, which may be empty, and produces the tag. Only the payload
// length is settled here; checking and setting *dst_tag_len is left to the provider.
TEE_Result crypto_authenc_enc_final(void *ctx, const uint8_t *src_data,
				    size_t src_len, uint8_t *dst_data,
				    size_t *dst_len, uint8_t *dst_tag,
				    size_t *dst_tag_len)
{
	struct crypto_authenc_ctx *c = ae_ops(ctx);

	if (!ae_claim_output(src_len, dst_len))
		return TEE_ERROR_SHORT_BUFFER;
	return c->ops->enc_final(c, src_data, src_len, dst_data, dst_tag, dst_tag_len);
}

TEE_Result crypto_authenc_dec_final(void *ctx, const uint8_t *src_data,
				    size_t src_len, uint8_t *dst_data,
				    size_t *dst_len, const uint8_t *tag,
				    size_t tag_len)
{
	struct crypto_authenc_ctx *c = ae_ops(ctx);

	// The output length is set before the tag is compared, so a filled-in *dst_len does not mean
	// the data is authentic. Only a TEE_SUCCESS result does, and the plaintext must not be used
	// without it.
	if (!ae_claim_output(src_len, dst_len))
		return TEE_ERROR_SHORT_BUFFER;
	return c->ops->dec_final(c, src_data, src_len, dst_data, tag, tag_len);
}

// Produces no data or tag; those come from the enc_final and dec_final calls. The context itself
// is released separately.
void crypto_authenc_final(void *ctx)
{
	struct crypto_authenc_ctx *c = ae_ops(ctx);

	c->ops->final(c);
}

void crypto_authenc_free_ctx(void *ctx)
{
	if (ctx)
		ae_ops(ctx)->ops->free_ctx(ae_ops(ctx));
}

void crypto_authenc_copy_state(void *dst_ctx, void *src_ctx)
{
	struct crypto_authenc_ctx *c = ae_ops(dst_ctx);

	c->ops->copy_state(c, ae_ops(src_ctx));
}

// ECC keys carry their own operations table instead of sitting behind an opaque context. The later
// calls dispatch through key->ops, so the provider that succeeds here has to set it.
TEE_Result crypto_acipher_alloc_ecc_keypair(struct ecc_keypair *key,
					    uint32_t key_type,
					    size_t key_size_bits)
{
	TEE_Result res = drvcrypt_asym_alloc_ecc_keypair(key, key_type, key_size_bits);

	if (res == TEE_ERROR_NOT_IMPLEMENTED)
		res = crypto_asym_alloc_ecc_keypair(key, key_type, key_size_bits);
	return res;
}

TEE_Result crypto_acipher_alloc_ecc_public_key(struct ecc_public_key *key,
					       uint32_t key_type,
					       size_t key_size_bits)
{
	TEE_Result res = drvcrypt_asym_alloc_ecc_public_key(key, key_type, key_size_bits);

	if (res == TEE_ERROR_NOT_IMPLEMENTED)
		res = crypto_asym_alloc_ecc_public_key(key, key_type, key_size_bits);
	return res;
}

void crypto_acipher_free_ecc_public_key(struct ecc_public_key *key)
{
	// Unlike the context functions, this one does not accept null: the key is dereferenced at once
	// and its provider must supply free.
	assert(key->ops && key->ops->free);
	key->ops->free(key);
}

TEE_Result crypto_acipher_gen_ecc_key(struct ecc_keypair *key, size_t key_size_bits)
{
	// Generation is mandatory for a key pair's provider, whereas signing, key agreement and
	// decryption below are optional and answer TEE_ERROR_NOT_IMPLEMENTED when absent.
	assert(key->ops && key->ops->generate);
	return key->ops->generate(key, key_size_bits);
}

TEE_Result crypto_acipher_ecc_sign(uint32_t algo, struct ecc_keypair *key,
				   const uint8_t *msg, size_t msg_len,
				   uint8_t *sig, size_t *sig_len)
{
	assert(key->ops);
	if (!key->ops->sign)
		return TEE_ERROR_NOT_IMPLEMENTED;
	return key->ops->sign(algo, key, msg, msg_len, sig, sig_len);
}

// Dispatches through the public key's table, which is separate from the key pair's, so a provider
// may offer signing without verification or the reverse.
TEE_Result crypto_acipher_ecc_verify(uint32_t algo, struct ecc_public_key *key,
				     const uint8_t *msg, size_t msg_len,
				     const uint8_t *sig, size_t sig_len)
{
	assert(key->ops);
	if (!key->ops->verify)
		return TEE_ERROR_NOT_IMPLEMENTED;
	return key->ops->verify(algo, key, msg, msg_len, sig, sig_len);
}

// The private key's provider does the work. The public key's own table is not consulted here, so
// that provider must be able to read the peer key's contents.
TEE_Result crypto_acipher_ecc_shared_secret(struct ecc_keypair *private_key,
					    struct ecc_public_key *public_key,
					    void *secret, unsigned long *secret_len)
{
	assert(private_key->ops);
	if (!private_key->ops->shared_secret)
		return TEE_ERROR_NOT_IMPLEMENTED;
	return private_key->ops->shared_secret(private_key, public_key, secret,
					       secret_len);
}

// Decryption needs the private half and so takes a key pair, while encryption below takes only the
// public key.
TEE_Result crypto_acipher_sm2_pke_decrypt(struct ecc_keypair *key,
					  const uint8_t *src, size_t src_len,
					  uint8_t *dst, size_t *dst_len)
{
	assert(key->ops);
	if (!key->ops->decrypt)
		return TEE_ERROR_NOT_IMPLEMENTED;
	return key->ops->decrypt(key, src, src_len, dst, dst_len);
}

TEE_Result crypto_acipher_sm2_pke_encrypt(struct ecc_public_key *key,
					  const uint8_t *src, size_t src_len,
					  uint8_t *dst, size_t *dst_len)
{
	assert(key->ops);
	if (!key->ops->encrypt)
		return TEE_ERROR_NOT_IMPLEMENTED;
	return key->ops->encrypt(key, src, src_len, dst, dst_len);
}

// X448 has no provider to dispatch to, so both calls refuse without touching the key.
TEE_Result crypto_acipher_alloc_x448_keypair(void *key, size_t key_size_bits)
{
	return TEE_ERROR_NOT_IMPLEMENTED;
}

TEE_Result crypto_acipher_gen_x448_key(void *key, size_t key_size)
{
	return TEE_ERROR_NOT_IMPLEMENTED;
}
