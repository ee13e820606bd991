// The kernel's own AES-GCM (SP 800-38D) below the crypto interface: the
// streaming state, the block and GHASH steps, and the table GHASH. Secure
// storage and the TA database call the internal layer directly.
#pragma once
#include <crypto/crypto.h>
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

#define TEE_AES_BLOCK_SIZE 16
#define TEE_AES_GCM_TAG_MAX_LENGTH 16

// H times every 4-bit value, as the high and low 64-bit halves of the
// GHASH element.
struct internal_ghash_key {
	uint64_t HL[16];
	uint64_t HH[16];
};

// The AES encryption schedule of crypto_aes_expand_enc_key.
struct internal_aes_gcm_key {
	uint64_t data[30];
	uint32_t rounds;
};

// The byte counts are 64 bits wide: their bit lengths enter the tag, and
// 32 bits would wrap at 512 MiB.
struct internal_aes_gcm_state {
	uint64_t ctr[2];
	struct internal_ghash_key ghash_key;
	alignas(8) uint8_t hash_state[TEE_AES_BLOCK_SIZE];
	alignas(8) uint8_t buf_tag[TEE_AES_BLOCK_SIZE];
	alignas(8) uint8_t buf_hash[TEE_AES_BLOCK_SIZE];
	alignas(8) uint8_t buf_cryp[TEE_AES_BLOCK_SIZE];
	uint32_t tag_len;
	uint64_t aad_bytes;
	uint64_t payload_bytes;
	uint32_t buf_pos;
};

struct internal_aes_gcm_ctx {
	struct internal_aes_gcm_state state;
	struct internal_aes_gcm_key key;
};

extern "C" {

// One operation: init, any AAD, payload in pieces of any size (after
// which AAD is refused), then one enc_final or dec_final. A nonce of 12
// bytes is J0's prefix, any other non-empty length is hashed into J0.
TEE_Result internal_aes_gcm_init(struct internal_aes_gcm_ctx *ctx, TEE_OperationMode mode,
				 const void *key, size_t key_len, const void *nonce,
				 size_t nonce_len, size_t tag_len);
TEE_Result internal_aes_gcm_update_payload(struct internal_aes_gcm_ctx *ctx,
					   TEE_OperationMode mode, const void *src, size_t len,
					   void *dst);
// *tag_len below the operation's tag length is TEE_ERROR_SHORT_BUFFER
// before anything is processed, so the call can be repeated.
TEE_Result internal_aes_gcm_enc_final(struct internal_aes_gcm_ctx *ctx, const void *src,
				      size_t len, void *dst, void *tag, size_t *tag_len);
// Only the tag length of init is accepted (else TEE_ERROR_MAC_INVALID);
// the last chunk's plaintext is written even when the tag is wrong.
TEE_Result internal_aes_gcm_dec_final(struct internal_aes_gcm_ctx *ctx, const void *src,
				      size_t len, void *dst, const void *tag, size_t tag_len);

// The state functions, with the state and the key schedule apart.
TEE_Result __gcm_init(struct internal_aes_gcm_state *state,
		      const struct internal_aes_gcm_key *key, TEE_OperationMode mode,
		      const void *nonce, size_t nonce_len, size_t tag_len);
TEE_Result __gcm_update_aad(struct internal_aes_gcm_state *state,
			    const struct internal_aes_gcm_key *key, const void *data, size_t len);
TEE_Result __gcm_update_payload(struct internal_aes_gcm_state *state,
				const struct internal_aes_gcm_key *key, TEE_OperationMode mode,
				const void *src, size_t len, void *dst);

// Block steps.
TEE_Result internal_aes_gcm_set_key(struct internal_aes_gcm_key *enc_key, const void *key,
				    size_t key_len);
// GHASH the block head (when given), then num_blocks blocks of data (any
// alignment).
void internal_aes_gcm_ghash_update(struct internal_aes_gcm_state *state, const void *head,
				   const void *data, size_t num_blocks);
// Whole blocks with no partial block pending; src and dst may be the same.
void internal_aes_gcm_update_payload_blocks(struct internal_aes_gcm_state *state,
					    const struct internal_aes_gcm_key *key,
					    TEE_OperationMode mode, const void *src,
					    size_t num_blocks, void *dst);
// The whole 128-bit counter block counts, big-endian: data already sealed
// with non-12-byte nonces depends on the carry past the low 32 bits.
void internal_aes_gcm_inc_ctr(struct internal_aes_gcm_state *state);
// Both blocks 8-byte aligned.
void internal_aes_gcm_xor_block(void *dst, const void *src);

void internal_aes_gcm_ghash_gen_tbl(struct internal_ghash_key *ghash_key,
				    const struct internal_aes_gcm_key *key);
void internal_aes_gcm_ghash_mult_tbl(const struct internal_ghash_key *ghash_key,
				     const unsigned char x[16], unsigned char out[16]);
}

// GHASH reads its blocks as big-endian 128-bit values, from any address.
static inline uint64_t gcm_get_be64(const void *p)
{
	uint64_t v = 0;

	__builtin_memcpy(&v, p, sizeof(v));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	v = __builtin_bswap64(v);
#endif
	return v;
}

static inline void gcm_put_be64(void *p, uint64_t v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	v = __builtin_bswap64(v);
#endif
	__builtin_memcpy(p, &v, sizeof(v));
}
