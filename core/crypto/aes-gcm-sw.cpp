// AES-GCM's block steps in software: the key schedule and block cipher of
// the software AES, the counter, and GHASH over the table multiplication.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <crypto/internal_aes_gcm.h>
#include <string.h>
#include <string_ext.h>
#include <util.h>

// Caller data may sit at any address; the copies compile to plain loads.
static void xor_block_any(uint8_t *dst, const uint8_t *a, const void *b)
{
	uint64_t x[2], y[2];

	memcpy(x, a, sizeof(x));
	memcpy(y, b, sizeof(y));
	x[0] ^= y[0];
	x[1] ^= y[1];
	memcpy(dst, x, sizeof(x));
}

static void encrypt_ctr(struct internal_aes_gcm_state *state,
			const struct internal_aes_gcm_key *key, uint8_t *dst)
{
	crypto_aes_enc_block(key->data, sizeof(key->data), key->rounds, state->ctr, dst);
}

TEE_Result internal_aes_gcm_set_key(struct internal_aes_gcm_key *enc_key, const void *key,
				    size_t key_len)
{
	unsigned int rounds = 0;
	TEE_Result res = crypto_aes_expand_enc_key(key, key_len, enc_key->data,
						   sizeof(enc_key->data), &rounds);

	if (res)
		return res;
	enc_key->rounds = rounds;
	return TEE_SUCCESS;
}

void internal_aes_gcm_xor_block(void *dst, const void *src)
{
	uint64_t *d = (uint64_t *)dst;
	const uint64_t *s = (const uint64_t *)src;

	assert(IS_ALIGNED((uintptr_t)dst, 8) && IS_ALIGNED((uintptr_t)src, 8));
	d[0] ^= s[0];
	d[1] ^= s[1];
}

static void ghash_block(struct internal_aes_gcm_state *state, const void *block)
{
	xor_block_any(state->hash_state, state->hash_state, block);
	internal_aes_gcm_ghash_mult_tbl(&state->ghash_key, state->hash_state, state->hash_state);
}

void internal_aes_gcm_ghash_update(struct internal_aes_gcm_state *state, const void *head,
				   const void *data, size_t num_blocks)
{
	const uint8_t *d = (const uint8_t *)data;

	if (head)
		ghash_block(state, head);
	for (size_t n = 0; n < num_blocks; n++)
		ghash_block(state, d + n * TEE_AES_BLOCK_SIZE);
}

void internal_aes_gcm_inc_ctr(struct internal_aes_gcm_state *state)
{
	uint64_t c = gcm_get_be64(&state->ctr[1]) + 1;

	gcm_put_be64(&state->ctr[1], c);
	if (!c)
		gcm_put_be64(&state->ctr[0], gcm_get_be64(&state->ctr[0]) + 1);
}

// Encryption keeps the next key-stream block ready in buf_cryp; decryption
// makes it as a block arrives. Each block is read whole before its output
// is stored, so the caller may decrypt or encrypt in place.
void internal_aes_gcm_update_payload_blocks(struct internal_aes_gcm_state *state,
					    const struct internal_aes_gcm_key *key,
					    TEE_OperationMode mode, const void *src,
					    size_t num_blocks, void *dst)
{
	const uint8_t *s = (const uint8_t *)src;
	uint8_t *d = (uint8_t *)dst;
	alignas(8) uint8_t tmp[TEE_AES_BLOCK_SIZE];

	assert(!state->buf_pos && num_blocks);
	for (size_t n = 0; n < num_blocks; n++) {
		if (mode == TEE_MODE_ENCRYPT) {
			xor_block_any(tmp, state->buf_cryp, s);
			ghash_block(state, tmp);
			memcpy(d, tmp, sizeof(tmp));
			encrypt_ctr(state, key, state->buf_cryp);
			internal_aes_gcm_inc_ctr(state);
		} else {
			encrypt_ctr(state, key, tmp);
			internal_aes_gcm_inc_ctr(state);
			ghash_block(state, s);
			xor_block_any(d, tmp, s);
		}
		s += TEE_AES_BLOCK_SIZE;
		d += TEE_AES_BLOCK_SIZE;
	}
	memzero_explicit(tmp, sizeof(tmp));
}
