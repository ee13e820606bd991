// DSA over LibTomCrypt: keys that borrow the record's numbers, signatures
// as r || s of bytes(q) each.
#include "acipher_helpers.h"

#include <crypto/crypto.h>
#include <string.h>
#include <tee_api_defines.h>
#include <trace.h>
#include <util.h>

// Allocates, generates and uses DSA keys through LibTomCrypt. Generation, signing and verification
// each build a short-lived dsa_key whose numbers are the caller's own bignums, so there is nothing
// to copy back and that key is not freed here. Signing and verification first map the algorithm to
// a digest size and stop on an unknown one. Only r and s are temporary numbers, and they are
// cleared once made, on success and on failure.
TEE_Result crypto_acipher_alloc_dsa_keypair(struct dsa_keypair *s, size_t key_size_bits)
{
	struct bignum **const nums[] = { &s->g, &s->p, &s->q, &s->y, &s->x };

	memset(s, 0, sizeof(*s));
	return acipher_alloc_bignums(nums, ARRAY_SIZE(nums));
}

TEE_Result crypto_acipher_alloc_dsa_public_key(struct dsa_public_key *s, size_t key_size_bits)
{
	struct bignum **const nums[] = { &s->g, &s->p, &s->q, &s->y };

	memset(s, 0, sizeof(*s));
	return acipher_alloc_bignums(nums, ARRAY_SIZE(nums));
}

// A LibTomCrypt key over the record's numbers; x is null for a public key.
template <typename Key>
static dsa_key ltc_dsa_key(const Key *key, int type, struct bignum *x)
{
	// A template because the key pair and the public key are separate structs that share only the
	// field names used here.
	dsa_key ltc_key = { };

	ltc_key.type = type;
	// The order's length in bytes, so q must already be set: a 160-bit q gives 20.
	ltc_key.qord = (int)crypto_bignum_num_bytes(key->q);
	ltc_key.g = key->g;
	ltc_key.p = key->p;
	ltc_key.q = key->q;
	ltc_key.x = x;
	ltc_key.y = key->y;
	return ltc_key;
}

TEE_Result crypto_acipher_gen_dsa_key(struct dsa_keypair *key, size_t key_size)
{
	// LibTomCrypt writes the new x and y straight into the record.
	dsa_key ltc_key = ltc_dsa_key(key, PK_PRIVATE, key->x);

	// Size is counted in whole bytes of p: a 1024-bit p has 128 bytes, and 128 * 8 matches a
	// key_size of 1024.
	if (crypto_bignum_num_bytes(key->p) * 8 != key_size)
		return TEE_ERROR_BAD_PARAMETERS;
	if (dsa_generate_key(nullptr, acipher_prng_index(), &ltc_key) != CRYPT_OK)
		return TEE_ERROR_BAD_PARAMETERS;
	return TEE_SUCCESS;
}

static TEE_Result dsa_hash_size(uint32_t algo, size_t *size)
{
	switch (algo) {
	case TEE_ALG_DSA_SHA1:
		*size = 20;
		return TEE_SUCCESS;
	case TEE_ALG_DSA_SHA224:
		*size = 28;
		return TEE_SUCCESS;
	case TEE_ALG_DSA_SHA256:
		*size = 32;
		return TEE_SUCCESS;
	default:
		return TEE_ERROR_NOT_IMPLEMENTED;
	}
}

TEE_Result crypto_acipher_dsa_sign(uint32_t algo, struct dsa_keypair *key,
				   const uint8_t *msg, size_t msg_len,
				   uint8_t *sig, size_t *sig_len)
{
	size_t q_len = crypto_bignum_num_bytes(key->q);
	size_t hash_size = 0;
	dsa_key ltc_key = { };
	void *r = nullptr;
	void *s = nullptr;
	TEE_Result res = dsa_hash_size(algo, &hash_size);

	if (res)
		return res;
	// The digest, cut to q's length by the caller when q is shorter.
	if (msg_len != MIN(hash_size, q_len))
		return TEE_ERROR_SECURITY;
	// A 32-byte q needs 64 bytes. The needed size goes back to the caller before anything is
	// signed, so the call can be repeated with a larger buffer.
	if (*sig_len < 2 * q_len) {
		*sig_len = 2 * q_len;
		return TEE_ERROR_SHORT_BUFFER;
	}

	ltc_key = ltc_dsa_key(key, PK_PRIVATE, key->x);
	if (mp_init_multi(&r, &s, NULL) != CRYPT_OK)
		return TEE_ERROR_OUT_OF_MEMORY;
	if (dsa_sign_hash_raw(msg, msg_len, r, s, nullptr, acipher_prng_index(), &ltc_key) !=
	    CRYPT_OK) {
		res = TEE_ERROR_GENERIC;
		goto out;
	}
	// Exported numbers lose their leading zeros, so each is right-aligned in its zeroed half. With
	// a 20-byte q, a 19-byte r starts at sig + 1 and a full s at sig + 20.
	memset(sig, 0, 2 * q_len);
	mp_to_unsigned_bin(r, sig + q_len - mp_unsigned_bin_size(r));
	mp_to_unsigned_bin(s, sig + 2 * q_len - mp_unsigned_bin_size(s));
	*sig_len = 2 * q_len;
out:
	mp_clear_multi(r, s, NULL);
	return res;
}

TEE_Result crypto_acipher_dsa_verify(uint32_t algo, struct dsa_public_key *key,
				     const uint8_t *msg, size_t msg_len,
				     const uint8_t *sig, size_t sig_len)
{
	size_t hash_size = 0;
	dsa_key ltc_key = { };
	void *r = nullptr;
	void *s = nullptr;
	int stat = 0;
	int ltc_res = 0;
	TEE_Result res = dsa_hash_size(algo, &hash_size);

	if (res)
		return res;
	// r and s are two halves of one width: an odd length is no signature.
	if (!sig_len || sig_len % 2)
		return TEE_ERROR_SIGNATURE_INVALID;
	ltc_key = ltc_dsa_key(key, PK_PUBLIC, nullptr);
	if (mp_init_multi(&r, &s, NULL) != CRYPT_OK)
		return TEE_ERROR_OUT_OF_MEMORY;
	ltc_res = mp_read_unsigned_bin(r, (unsigned char *)sig, sig_len / 2);
	if (ltc_res == CRYPT_OK)
		ltc_res = mp_read_unsigned_bin(s, (unsigned char *)sig + sig_len / 2, sig_len / 2);
	// stat still holds 0 if reading r or s failed, so such an error is not paired with a match.
	if (ltc_res == CRYPT_OK)
		ltc_res = dsa_verify_hash_raw(r, s, msg, msg_len, &stat, &ltc_key);
	mp_clear_multi(r, s, NULL);

	return acipher_verify_result(ltc_res, stat);
}
