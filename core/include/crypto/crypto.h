// The kernel's crypto interface: contexts for hash, MAC, cipher and
// authenticated encryption, ECC keys, big numbers and random bytes. Callers
// never learn which provider (accelerator driver or software) serves them.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

typedef uint32_t TEE_OperationMode;

// The interface's opaque big number (an Mbed TLS integer underneath).
struct bignum;

struct crypto_ecc_keypair_ops;
struct crypto_ecc_public_ops;

// Key records owned by the caller; the allocating provider fills the
// numbers and ops, and serves the key for its whole life.
struct ecc_keypair {
	struct bignum *d;
	struct bignum *x;
	struct bignum *y;
	uint32_t curve;
	const struct crypto_ecc_keypair_ops *ops;
};

struct ecc_public_key {
	struct bignum *x;
	struct bignum *y;
	uint32_t curve;
	const struct crypto_ecc_public_ops *ops;
};

// RSA, DSA and Diffie-Hellman keys: records owned by the caller, their
// numbers made by the allocators below at CFG_CORE_BIGNUM_MAX_BITS. An RSA
// key pair without p is a private key of d and n alone.
struct rsa_keypair {
	struct bignum *e;
	struct bignum *d;
	struct bignum *n;
	struct bignum *p;
	struct bignum *q;
	struct bignum *qp;
	struct bignum *dp;
	struct bignum *dq;
};

struct rsa_public_key {
	struct bignum *e;
	struct bignum *n;
};

struct dsa_keypair {
	struct bignum *g;
	struct bignum *p;
	struct bignum *q;
	struct bignum *y;
	struct bignum *x;
};

struct dsa_public_key {
	struct bignum *g;
	struct bignum *p;
	struct bignum *q;
	struct bignum *y;
};

// q is optional (null or zero); xbits 0 lets the size of p or q decide.
struct dh_keypair {
	struct bignum *g;
	struct bignum *p;
	struct bignum *x;
	struct bignum *y;
	struct bignum *q;
	uint32_t xbits;
};

// X25519 (RFC 7748): 32-byte heap buffers.
struct montgomery_keypair {
	uint8_t *priv;
	uint8_t *pub;
};

// Ed25519 (RFC 8032): 32-byte heap buffers.
struct ed25519_keypair {
	uint8_t *priv;
	uint8_t *pub;
	uint32_t curve;
};

struct ed25519_public_key {
	uint8_t *pub;
	uint32_t curve;
};

extern "C" {

// Software side of crypto start-up: the bignum pool (also the default
// scratch pool), LibTomCrypt's descriptors. Once only, from a thread.
TEE_Result crypto_init(void);

// Allocation: the context is written to *ctx only on success.
TEE_Result crypto_hash_alloc_ctx(void **ctx, uint32_t algo);
TEE_Result crypto_hash_init(void *ctx);
TEE_Result crypto_hash_update(void *ctx, const uint8_t *data, size_t len);
TEE_Result crypto_hash_final(void *ctx, uint8_t *digest, size_t len);
void crypto_hash_free_ctx(void *ctx);
void crypto_hash_copy_state(void *dst_ctx, void *src_ctx);

TEE_Result crypto_mac_alloc_ctx(void **ctx, uint32_t algo);
TEE_Result crypto_mac_init(void *ctx, const uint8_t *key, size_t len);
TEE_Result crypto_mac_update(void *ctx, const uint8_t *data, size_t len);
TEE_Result crypto_mac_final(void *ctx, uint8_t *digest, size_t digest_len);
void crypto_mac_free_ctx(void *ctx);
void crypto_mac_copy_state(void *dst_ctx, void *src_ctx);

TEE_Result crypto_cipher_alloc_ctx(void **ctx, uint32_t algo);
TEE_Result crypto_cipher_init(void *ctx, TEE_OperationMode mode,
			      const uint8_t *key1, size_t key1_len,
			      const uint8_t *key2, size_t key2_len,
			      const uint8_t *iv, size_t iv_len);
// mode is not passed on: the direction was fixed at init.
TEE_Result crypto_cipher_update(void *ctx, TEE_OperationMode mode,
				bool last_block, const uint8_t *data, size_t len,
				uint8_t *dst);
void crypto_cipher_final(void *ctx);
void crypto_cipher_free_ctx(void *ctx);
void crypto_cipher_copy_state(void *dst_ctx, void *src_ctx);
// Block size of a cipher, MAC or AE identifier's main algorithm.
TEE_Result crypto_cipher_get_block_size(uint32_t algo, size_t *size);

TEE_Result crypto_authenc_alloc_ctx(void **ctx, uint32_t algo);
TEE_Result crypto_authenc_init(void *ctx, TEE_OperationMode mode,
			       const uint8_t *key, size_t key_len,
			       const uint8_t *nonce, size_t nonce_len,
			       size_t tag_len, size_t aad_len, size_t payload_len);
TEE_Result crypto_authenc_update_aad(void *ctx, TEE_OperationMode mode,
				     const uint8_t *data, size_t len);
// The output is always as long as the input: *dst_len below src_len is
// TEE_ERROR_SHORT_BUFFER with *dst_len kept, else *dst_len = src_len.
TEE_Result crypto_authenc_update_payload(void *ctx, TEE_OperationMode mode,
					 const uint8_t *src_data, size_t src_len,
					 uint8_t *dst_data, size_t *dst_len);
TEE_Result crypto_authenc_enc_final(void *ctx, const uint8_t *src_data,
				    size_t src_len, uint8_t *dst_data,
				    size_t *dst_len, uint8_t *dst_tag,
				    size_t *dst_tag_len);
TEE_Result crypto_authenc_dec_final(void *ctx, const uint8_t *src_data,
				    size_t src_len, uint8_t *dst_data,
				    size_t *dst_len, const uint8_t *tag,
				    size_t tag_len);
void crypto_authenc_final(void *ctx);
void crypto_authenc_free_ctx(void *ctx);
void crypto_authenc_copy_state(void *dst_ctx, void *src_ctx);

TEE_Result crypto_acipher_alloc_ecc_keypair(struct ecc_keypair *key,
					    uint32_t key_type,
					    size_t key_size_bits);
TEE_Result crypto_acipher_alloc_ecc_public_key(struct ecc_public_key *key,
					       uint32_t key_type,
					       size_t key_size_bits);
void crypto_acipher_free_ecc_public_key(struct ecc_public_key *key);
TEE_Result crypto_acipher_gen_ecc_key(struct ecc_keypair *key, size_t key_size_bits);
TEE_Result crypto_acipher_ecc_sign(uint32_t algo, struct ecc_keypair *key,
				   const uint8_t *msg, size_t msg_len,
				   uint8_t *sig, size_t *sig_len);
TEE_Result crypto_acipher_ecc_verify(uint32_t algo, struct ecc_public_key *key,
				     const uint8_t *msg, size_t msg_len,
				     const uint8_t *sig, size_t sig_len);
TEE_Result crypto_acipher_ecc_shared_secret(struct ecc_keypair *private_key,
					    struct ecc_public_key *public_key,
					    void *secret, unsigned long *secret_len);
TEE_Result crypto_acipher_sm2_pke_decrypt(struct ecc_keypair *key,
					  const uint8_t *src, size_t src_len,
					  uint8_t *dst, size_t *dst_len);
TEE_Result crypto_acipher_sm2_pke_encrypt(struct ecc_public_key *key,
					  const uint8_t *src, size_t src_len,
					  uint8_t *dst, size_t *dst_len);

// SM2 key exchange (GB/T 32918.3): out_len bytes of shared key into out.
// conf_in (optional) is the peer's confirmation value, checked before
// anything is written; conf_out (optional) receives this side's.
struct sm2_kep_parms {
	uint8_t *out;
	size_t out_len;
	bool is_initiator;
	const uint8_t *initiator_id;
	size_t initiator_id_len;
	const uint8_t *responder_id;
	size_t responder_id_len;
	const uint8_t *conf_in;
	size_t conf_in_len;
	uint8_t *conf_out;
	size_t conf_out_len;
};

TEE_Result crypto_acipher_sm2_kep_derive(struct ecc_keypair *my_key,
					 struct ecc_keypair *my_eph_key,
					 struct ecc_public_key *peer_key,
					 struct ecc_public_key *peer_eph_key,
					 struct sm2_kep_parms *p);

// X448 is not offered: both answer TEE_ERROR_NOT_IMPLEMENTED.
TEE_Result crypto_acipher_alloc_x448_keypair(void *key, size_t key_size_bits);
TEE_Result crypto_acipher_gen_x448_key(void *key, size_t key_size);

// RSA: each function is the software provider's (sw_crypto_acipher_*) and,
// under the interface's name, a weak alias an accelerator may override.
// The signed-header check calls the provider names directly. Callers that
// protect a verification link it under crypto_acipher_rsassa_verify's tag
// (fault_mitigation.h), whichever name they call.
TEE_Result crypto_acipher_alloc_rsa_keypair(struct rsa_keypair *s, size_t key_size_bits);
TEE_Result crypto_acipher_alloc_rsa_public_key(struct rsa_public_key *s, size_t key_size_bits);
void crypto_acipher_free_rsa_keypair(struct rsa_keypair *s);
void crypto_acipher_free_rsa_public_key(struct rsa_public_key *s);
// Uses the public exponent already in key->e.
TEE_Result crypto_acipher_gen_rsa_key(struct rsa_keypair *key, size_t key_size);
TEE_Result crypto_acipher_rsanopad_encrypt(struct rsa_public_key *key, const uint8_t *src,
					   size_t src_len, uint8_t *dst, size_t *dst_len);
TEE_Result crypto_acipher_rsanopad_decrypt(struct rsa_keypair *key, const uint8_t *src,
					   size_t src_len, uint8_t *dst, size_t *dst_len);
TEE_Result crypto_acipher_rsaes_encrypt(uint32_t algo, struct rsa_public_key *key,
					const uint8_t *label, size_t label_len,
					const uint8_t *src, size_t src_len,
					uint8_t *dst, size_t *dst_len);
TEE_Result crypto_acipher_rsaes_decrypt(uint32_t algo, struct rsa_keypair *key,
					const uint8_t *label, size_t label_len,
					const uint8_t *src, size_t src_len,
					uint8_t *dst, size_t *dst_len);
TEE_Result crypto_acipher_rsassa_sign(uint32_t algo, struct rsa_keypair *key, int salt_len,
				      const uint8_t *msg, size_t msg_len,
				      uint8_t *sig, size_t *sig_len);
TEE_Result crypto_acipher_rsassa_verify(uint32_t algo, struct rsa_public_key *key,
					int salt_len, const uint8_t *msg, size_t msg_len,
					const uint8_t *sig, size_t sig_len);

TEE_Result sw_crypto_acipher_alloc_rsa_keypair(struct rsa_keypair *s, size_t key_size_bits);
TEE_Result sw_crypto_acipher_alloc_rsa_public_key(struct rsa_public_key *s,
						  size_t key_size_bits);
void sw_crypto_acipher_free_rsa_keypair(struct rsa_keypair *s);
void sw_crypto_acipher_free_rsa_public_key(struct rsa_public_key *s);
TEE_Result sw_crypto_acipher_gen_rsa_key(struct rsa_keypair *key, size_t key_size);
TEE_Result sw_crypto_acipher_rsanopad_encrypt(struct rsa_public_key *key, const uint8_t *src,
					      size_t src_len, uint8_t *dst, size_t *dst_len);
TEE_Result sw_crypto_acipher_rsanopad_decrypt(struct rsa_keypair *key, const uint8_t *src,
					      size_t src_len, uint8_t *dst, size_t *dst_len);
TEE_Result sw_crypto_acipher_rsaes_encrypt(uint32_t algo, struct rsa_public_key *key,
					   const uint8_t *label, size_t label_len,
					   const uint8_t *src, size_t src_len,
					   uint8_t *dst, size_t *dst_len);
TEE_Result sw_crypto_acipher_rsaes_decrypt(uint32_t algo, struct rsa_keypair *key,
					   const uint8_t *label, size_t label_len,
					   const uint8_t *src, size_t src_len,
					   uint8_t *dst, size_t *dst_len);
TEE_Result sw_crypto_acipher_rsassa_sign(uint32_t algo, struct rsa_keypair *key, int salt_len,
					 const uint8_t *msg, size_t msg_len,
					 uint8_t *sig, size_t *sig_len);
TEE_Result sw_crypto_acipher_rsassa_verify(uint32_t algo, struct rsa_public_key *key,
					   int salt_len, const uint8_t *msg, size_t msg_len,
					   const uint8_t *sig, size_t sig_len);

// DSA: r || s, each bytes(q) wide.
TEE_Result crypto_acipher_alloc_dsa_keypair(struct dsa_keypair *s, size_t key_size_bits);
TEE_Result crypto_acipher_alloc_dsa_public_key(struct dsa_public_key *s, size_t key_size_bits);
// Makes x and y for the g, p and q already in the key.
TEE_Result crypto_acipher_gen_dsa_key(struct dsa_keypair *key, size_t key_size);
TEE_Result crypto_acipher_dsa_sign(uint32_t algo, struct dsa_keypair *key,
				   const uint8_t *msg, size_t msg_len,
				   uint8_t *sig, size_t *sig_len);
TEE_Result crypto_acipher_dsa_verify(uint32_t algo, struct dsa_public_key *key,
				     const uint8_t *msg, size_t msg_len,
				     const uint8_t *sig, size_t sig_len);

// Diffie-Hellman over the g and p already in the key.
TEE_Result crypto_acipher_alloc_dh_keypair(struct dh_keypair *s, size_t key_size_bits);
TEE_Result crypto_acipher_gen_dh_key(struct dh_keypair *key, struct bignum *q, size_t xbits,
				     size_t key_size);
TEE_Result crypto_acipher_dh_shared_secret(struct dh_keypair *private_key,
					   struct bignum *public_key, struct bignum *secret);

// X25519: key_size is 256 bits. A shared secret of all zeros (a peer of
// small order) is TEE_ERROR_SECURITY.
TEE_Result crypto_acipher_alloc_x25519_keypair(struct montgomery_keypair *key,
					       size_t key_size);
TEE_Result crypto_acipher_gen_x25519_key(struct montgomery_keypair *key, size_t key_size);
TEE_Result crypto_acipher_x25519_shared_secret(struct montgomery_keypair *private_key,
					       void *public_key, void *secret,
					       unsigned long *secret_len);

// Ed25519, Ed25519ctx and Ed25519ph (ph_flag): key_size is 256 bits.
TEE_Result crypto_acipher_alloc_ed25519_keypair(struct ed25519_keypair *key, size_t key_size);
TEE_Result crypto_acipher_alloc_ed25519_public_key(struct ed25519_public_key *key,
						   size_t key_size);
TEE_Result crypto_acipher_gen_ed25519_key(struct ed25519_keypair *key, size_t key_size);
TEE_Result crypto_acipher_ed25519_sign(struct ed25519_keypair *key, const uint8_t *msg,
				       size_t msg_len, uint8_t *sig, size_t *sig_len);
TEE_Result crypto_acipher_ed25519ctx_sign(struct ed25519_keypair *key, const uint8_t *msg,
					  size_t msg_len, uint8_t *sig, size_t *sig_len,
					  bool ph_flag, const uint8_t *ctx, size_t ctxlen);
TEE_Result crypto_acipher_ed25519_verify(struct ed25519_public_key *key, const uint8_t *msg,
					 size_t msg_len, const uint8_t *sig, size_t sig_len);
TEE_Result crypto_acipher_ed25519ctx_verify(struct ed25519_public_key *key,
					    const uint8_t *msg, size_t msg_len,
					    const uint8_t *sig, size_t sig_len, bool ph_flag,
					    const uint8_t *ctx, size_t ctxlen);

// Big numbers. Those made here live on the heap (key attributes); the
// scratch integers LibTomCrypt makes come from the bignum pool.
struct bignum *crypto_bignum_allocate(size_t size_bits);
// Wipes and frees the number, then clears the caller's pointer.
void crypto_bignum_free(struct bignum **a);
TEE_Result crypto_bignum_bin2bn(const uint8_t *from, size_t fromsize,
				struct bignum *to);
// Writes exactly crypto_bignum_num_bytes(from) big-endian bytes.
void crypto_bignum_bn2bin(const struct bignum *from, uint8_t *to);
void crypto_bignum_copy(struct bignum *to, const struct bignum *from);
size_t crypto_bignum_num_bytes(struct bignum *a);
size_t crypto_bignum_num_bits(struct bignum *a);
// Zero with a positive sign; the limbs stay allocated.
void crypto_bignum_clear(struct bignum *a);

// SHA-256 of data against the 32 bytes of hash: TEE_ERROR_SECURITY on a
// mismatch (compared in constant time), TEE_ERROR_GENERIC if it cannot be
// computed.
TEE_Result hash_sha256_check(const uint8_t *hash, const uint8_t *data, size_t data_size);

// The only source of random bytes; TEE_ERROR_NOT_SUPPORTED until the
// hardware generator has probed.
TEE_Result crypto_rng_read(void *buf, size_t len);
bool crypto_rng_hw_is_registered(void);
}
