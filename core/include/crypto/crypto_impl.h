// What providers implement behind the crypto interface: the context base
// types, their operation tables, and the allocators the interface chooses
// between. A provider's context embeds the base first and checks, before
// recovering its own type, that ops is its own table.
#pragma once
#include <crypto/crypto.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <tee_api_defines.h>
#include <tee_api_types.h>

// Binds one interface to many implementations: an allocator hands back a context whose ops pointer
// leads to its provider's table, and later calls go through that table without knowing who
// supplied it. The driver allocator is asked first, and TEE_ERROR_NOT_IMPLEMENTED passes the
// request to the software allocator for the algorithm. Hash, MAC, cipher and
// authenticated-encryption contexts then run init, updates and a final step, and end with
// free_ctx. ECC has no context here: its tables work directly on key structures. The inline helper
// at the end allocates the byte strings of a curve key pair.
struct crypto_hash_ctx {
	const struct crypto_hash_ops *ops;
};

struct crypto_hash_ops {
	TEE_Result (*init)(struct crypto_hash_ctx *ctx);
	TEE_Result (*update)(struct crypto_hash_ctx *ctx, const uint8_t *data, size_t len);
	// SHAKE128 and SHAKE256 have no fixed digest size, so for them len sets how much output is
	// wanted; a full SHA-256 digest is 32 bytes.
	TEE_Result (*final)(struct crypto_hash_ctx *ctx, uint8_t *digest, size_t len);
	void (*free_ctx)(struct crypto_hash_ctx *ctx);
	// Returns nothing, so a copy cannot report failure: both contexts must already exist and come
	// from the same provider. A driver's and a software context for one algorithm carry different
	// tables and different state behind the base.
	void (*copy_state)(struct crypto_hash_ctx *dst_ctx, struct crypto_hash_ctx *src_ctx);
};

struct crypto_mac_ctx {
	const struct crypto_mac_ops *ops;
};

struct crypto_mac_ops {
	// The key arrives here, not at allocation, so init must succeed before any data is fed in.
	TEE_Result (*init)(struct crypto_mac_ctx *ctx, const uint8_t *key, size_t len);
	TEE_Result (*update)(struct crypto_mac_ctx *ctx, const uint8_t *data, size_t len);
	TEE_Result (*final)(struct crypto_mac_ctx *ctx, uint8_t *digest, size_t len);
	void (*free_ctx)(struct crypto_mac_ctx *ctx);
	void (*copy_state)(struct crypto_mac_ctx *dst_ctx, struct crypto_mac_ctx *src_ctx);
};

struct crypto_cipher_ctx {
	const struct crypto_cipher_ops *ops;
};

struct crypto_cipher_ops {
	// key2 serves XTS, which works with two keys. The direction is given only here: update has no
	// mode argument, so the provider must remember it in its context.
	TEE_Result (*init)(struct crypto_cipher_ctx *ctx, TEE_OperationMode mode,
			   const uint8_t *key1, size_t key1_len,
			   const uint8_t *key2, size_t key2_len,
			   const uint8_t *iv, size_t iv_len);
	// last_block matters to modes that treat the end of the message differently: CTS rearranges
	// the final two blocks, so it has to know which they are. No size is passed for dst, which
	// therefore needs room for len bytes.
	TEE_Result (*update)(struct crypto_cipher_ctx *ctx, bool last_block,
			     const uint8_t *data, size_t len, uint8_t *dst);
	// Cannot report an error, so a failure has to surface in init or update.
	void (*final)(struct crypto_cipher_ctx *ctx);
	void (*free_ctx)(struct crypto_cipher_ctx *ctx);
	void (*copy_state)(struct crypto_cipher_ctx *dst_ctx, struct crypto_cipher_ctx *src_ctx);
};

struct crypto_authenc_ctx {
	const struct crypto_authenc_ops *ops;
};

struct crypto_authenc_ops {
	// The AAD and payload lengths are stated before any data because CCM authenticates the payload
	// length in its very first block. GCM does not need them in advance, and internal_aes_gcm_init
	// takes neither.
	TEE_Result (*init)(struct crypto_authenc_ctx *ctx, TEE_OperationMode mode,
			   const uint8_t *key, size_t key_len,
			   const uint8_t *nonce, size_t nonce_len,
			   size_t tag_len, size_t aad_len, size_t payload_len);
	TEE_Result (*update_aad)(struct crypto_authenc_ctx *ctx, const uint8_t *data, size_t len);
	// The direction is passed again because GCM's GHASH covers the ciphertext, which is the output
	// when encrypting but the input when decrypting, and internal_aes_gcm_state does not record
	// it.
	TEE_Result (*update_payload)(struct crypto_authenc_ctx *ctx, TEE_OperationMode mode,
				     const uint8_t *src_data, size_t len, uint8_t *dst_data);
	// dst_tag_len brings in the room at dst_tag. In the internal GCM, room for 12 bytes with a
	// 16-byte tag gives TEE_ERROR_SHORT_BUFFER before the last chunk is processed.
	TEE_Result (*enc_final)(struct crypto_authenc_ctx *ctx, const uint8_t *src_data,
				size_t len, uint8_t *dst_data, uint8_t *dst_tag,
				size_t *dst_tag_len);
	// Plaintext is confirmed only by success here. Earlier chunks have already left through
	// update_payload, so on an error the caller must discard all the output.
	TEE_Result (*dec_final)(struct crypto_authenc_ctx *ctx, const uint8_t *src_data,
				size_t len, uint8_t *dst_data, const uint8_t *tag,
				size_t tag_len);
	void (*final)(struct crypto_authenc_ctx *ctx);
	void (*free_ctx)(struct crypto_authenc_ctx *ctx);
	void (*copy_state)(struct crypto_authenc_ctx *dst_ctx, struct crypto_authenc_ctx *src_ctx);
};

// A null slot: the provider does not offer that operation.
struct crypto_ecc_keypair_ops {
	TEE_Result (*generate)(struct ecc_keypair *key, size_t key_size_bits);
	// In the driver's record a signature is r then s, each the curve size in bytes: 521 bits round
	// up to 66 bytes, giving 132.
	TEE_Result (*sign)(uint32_t algo, struct ecc_keypair *key, const uint8_t *msg,
			   size_t msg_len, uint8_t *sig, size_t *sig_len);
	// secret_len points to an unsigned long, unlike the size_t lengths of the other slots; a
	// caller needs a variable of exactly that type.
	TEE_Result (*shared_secret)(struct ecc_keypair *private_key,
				    struct ecc_public_key *public_key, void *secret,
				    unsigned long *secret_len);
	TEE_Result (*decrypt)(struct ecc_keypair *key, const uint8_t *src, size_t src_len,
			      uint8_t *dst, size_t *dst_len);
};

struct crypto_ecc_public_ops {
	// Public keys are released through their table; crypto_ecc_keypair_ops has no matching slot.
	void (*free)(struct ecc_public_key *key);
	TEE_Result (*verify)(uint32_t algo, struct ecc_public_key *key, const uint8_t *msg,
			     size_t msg_len, const uint8_t *sig, size_t sig_len);
	TEE_Result (*encrypt)(struct ecc_public_key *key, const uint8_t *src, size_t src_len,
			      uint8_t *dst, size_t *dst_len);
};

extern "C" {

// The driver-crypto registry's allocators, asked first; an empty family
// or an algorithm the driver leaves to software is TEE_ERROR_NOT_IMPLEMENTED.
TEE_Result drvcrypt_hash_alloc_ctx(struct crypto_hash_ctx **ctx, uint32_t algo);
// Serves both HMAC and CMAC, which have separate registry slots, so algo must decide which one is
// asked.
TEE_Result drvcrypt_mac_alloc_ctx(struct crypto_mac_ctx **ctx, uint32_t algo);
TEE_Result drvcrypt_cipher_alloc_ctx(struct crypto_cipher_ctx **ctx, uint32_t algo);
TEE_Result drvcrypt_asym_alloc_ecc_keypair(struct ecc_keypair *key, uint32_t type,
					   size_t size_bits);
TEE_Result drvcrypt_asym_alloc_ecc_public_key(struct ecc_public_key *key, uint32_t type,
					      size_t size_bits);

// Software providers, one allocator per identifier.
TEE_Result crypto_md5_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sha1_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sha224_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sha256_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sha384_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sha512_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sm3_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sha3_224_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sha3_256_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sha3_384_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_sha3_512_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_shake128_alloc_ctx(struct crypto_hash_ctx **ctx);
TEE_Result crypto_shake256_alloc_ctx(struct crypto_hash_ctx **ctx);

TEE_Result crypto_hmac_md5_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sha1_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sha224_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sha256_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sha384_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sha512_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sm3_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sha3_224_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sha3_256_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sha3_384_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_hmac_sha3_512_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_aes_cbc_mac_nopad_alloc_ctx(struct crypto_mac_ctx **ctx);
// PKCS#5 padding always adds at least one byte: a 16-byte message is authenticated as 32 bytes.
// The nopad variants need whole blocks instead.
TEE_Result crypto_aes_cbc_mac_pkcs5_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_des_cbc_mac_nopad_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_des_cbc_mac_pkcs5_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_des3_cbc_mac_nopad_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_des3_cbc_mac_pkcs5_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_aes_cmac_alloc_ctx(struct crypto_mac_ctx **ctx);
TEE_Result crypto_des3_cmac_alloc_ctx(struct crypto_mac_ctx **ctx);

TEE_Result crypto_aes_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_aes_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_aes_ctr_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_aes_cts_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_aes_xts_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_des_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_des_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_des3_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_des3_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_sm4_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_sm4_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_sm4_ctr_alloc_ctx(struct crypto_cipher_ctx **ctx);
TEE_Result crypto_sm4_xts_alloc_ctx(struct crypto_cipher_ctx **ctx);

TEE_Result crypto_aes_ccm_alloc_ctx(struct crypto_authenc_ctx **ctx);
TEE_Result crypto_aes_gcm_alloc_ctx(struct crypto_authenc_ctx **ctx);

// Software ECC keys, after the driver declined.
TEE_Result crypto_asym_alloc_ecc_keypair(struct ecc_keypair *key, uint32_t key_type,
					 size_t key_size_bits);
TEE_Result crypto_asym_alloc_ecc_public_key(struct ecc_public_key *key, uint32_t key_type,
					    size_t key_size_bits);

// Software AES blocks for code that runs its own mode: the encryption key
// schedule (enc_keylen at least 240 bytes, else TEE_ERROR_BAD_PARAMETERS)
// with its round count, and one block encrypted with it.
TEE_Result crypto_aes_expand_enc_key(const void *key, size_t key_len, void *enc_key,
				     size_t enc_keylen, unsigned int *rounds);
// Has no way to report a bad schedule, so enc_key and rounds must come from one successful
// expansion. A 256-bit key has 14 rounds and 15 round keys of 16 bytes, hence the 240 bytes.
void crypto_aes_enc_block(const void *enc_key, size_t enc_keylen, unsigned int rounds,
			  const void *src, void *dst);
}

// The private and public byte strings of a curve key pair: both or, with
// TEE_ERROR_OUT_OF_MEMORY, neither.
static inline TEE_Result crypto_alloc_key_pair_bytes(uint8_t **priv, size_t priv_len,
						     uint8_t **pub, size_t pub_len)
{
	*priv = (uint8_t *)calloc(1, priv_len);
	*pub = (uint8_t *)calloc(1, pub_len);
	// The old values of both pointers are overwritten without being freed. Lengths should be
	// non-zero, since calloc may return null for an empty request and that would count as
	// exhaustion here.
	if (!*priv || !*pub) {
		// Freeing null does nothing, so there is no need to find out which allocation failed.
		// Clearing both pointers afterwards keeps a caller's own cleanup from freeing them twice.
		free(*priv);
		free(*pub);
		*priv = nullptr;
		*pub = nullptr;
		return TEE_ERROR_OUT_OF_MEMORY;
	}
	// Both buffers are zero-filled and now belong to the caller, who releases them with free.
	return TEE_SUCCESS;
}
