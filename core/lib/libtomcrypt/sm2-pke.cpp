// SM2 public-key encryption (GB/T 32918.4) on LibTomCrypt 1.18.2's point
// arithmetic, ciphertext C1 || C2 || C3: C1 = 04 || x1 || y1, C2 the masked
// message, C3 = SM3(x2 || M || y2).
#include "acipher_helpers.h"
#include "sm2-common.h"

#include <crypto/crypto.h>
#include <crypto/sm2-kdf.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <tee_api_defines.h>

#define SM2_C1_SIZE (1 + 2 * SM2_INT_SIZE)
#define SM2_C3_SIZE 32
#define SM2_OVERHEAD (SM2_C1_SIZE + SM2_C3_SIZE)

// Draws for the mask; an all-zero mask (likely for one-byte messages:
// 1 in 256) is answered with a new k, as the standard does.
#define SM2_MAX_DRAWS 64

static TEE_Result c3_of(const uint8_t x2y2[2 * SM2_INT_SIZE], const uint8_t *m, size_t m_len,
			uint8_t c3[SM2_C3_SIZE])
{
	void *ctx = nullptr;
	TEE_Result res = crypto_hash_alloc_ctx(&ctx, TEE_ALG_SM3);

	if (res)
		return res;
	res = crypto_hash_init(ctx);
	if (!res)
		res = crypto_hash_update(ctx, x2y2, SM2_INT_SIZE);
	if (!res)
		res = crypto_hash_update(ctx, m, m_len);
	if (!res)
		res = crypto_hash_update(ctx, x2y2 + SM2_INT_SIZE, SM2_INT_SIZE);
	if (!res)
		res = crypto_hash_final(ctx, c3, SM2_C3_SIZE);
	crypto_hash_free_ctx(ctx);
	return res;
}

// True when all len bytes are zero, in time that depends on len alone.
static bool all_zero(const uint8_t *t, size_t len)
{
	uint8_t acc = 0;

	for (size_t i = 0; i < len; i++)
		acc |= t[i];
	return !acc;
}

// (x2 || y2) of Q = k P as 64 bytes, for the KDF and C3.
static TEE_Result shared_point(void *k, ecc_point *P, void *p, ecc_point *Q,
			       uint8_t x2y2[2 * SM2_INT_SIZE])
{
	int rc = ltc_ecc_mulmod(k, P, Q, p, 1);
	TEE_Result res = TEE_SUCCESS;

	if (rc)
		return sm2_ltc_result(rc);
	res = sm2_write_int(Q->x, x2y2);
	if (!res)
		res = sm2_write_int(Q->y, x2y2 + SM2_INT_SIZE);
	return res;
}

TEE_Result sm2_ltc_pke_encrypt(struct ecc_public_key *key, const uint8_t *src, size_t src_len,
			       uint8_t *dst, size_t *dst_len)
{
	ecc_key ltc_key = { };
	ecc_point *G = nullptr, *Q = nullptr;
	void *n = nullptr, *p = nullptr, *k = nullptr;
	uint8_t x2y2[2 * SM2_INT_SIZE] = { };
	uint8_t c1[SM2_C1_SIZE] = { 0x04 };
	uint8_t *t = nullptr;
	TEE_Result res = TEE_SUCCESS;
	int draws = 0;

	// An empty message makes a ciphertext that no decryption accepts.
	if (!src || !src_len || !dst_len || src_len > SIZE_MAX - SM2_OVERHEAD)
		return TEE_ERROR_BAD_PARAMETERS;
	// Any buffer too small, also a size query, learns the length.
	if (*dst_len < src_len + SM2_OVERHEAD) {
		*dst_len = src_len + SM2_OVERHEAD;
		return TEE_ERROR_SHORT_BUFFER;
	}
	if (!dst)
		return TEE_ERROR_BAD_PARAMETERS;
	res = ecc_populate_ltc_public_key(&ltc_key, key, TEE_ALG_SM2_PKE, nullptr);
	if (res)
		goto out_key;
	if (mp_init_multi(&n, &p, &k, NULL) != CRYPT_OK) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out_key;
	}
	t = (uint8_t *)malloc(src_len);
	if (!t) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out;
	}
	res = sm2_curve_numbers(ltc_key.dp, p, n, &G, &Q);
	if (res)
		goto out;
	// The cofactor is 1: a point of the curve is never at infinity.
	if (!ltc_ecc_is_point(ltc_key.dp, ltc_key.pubkey.x, ltc_key.pubkey.y)) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	}
	do {
		if (++draws > SM2_MAX_DRAWS) {
			res = TEE_ERROR_BAD_STATE;
			goto out;
		}
		if (rand_bn_upto(k, n, nullptr, acipher_prng_index()) != CRYPT_OK) {
			res = TEE_ERROR_BAD_STATE;
			goto out;
		}
		res = shared_point(k, G, p, Q, x2y2);
		if (!res)
			res = sm2_write_int(Q->x, c1 + 1);
		if (!res)
			res = sm2_write_int(Q->y, c1 + 1 + SM2_INT_SIZE);
		if (!res)
			res = shared_point(k, &ltc_key.pubkey, p, Q, x2y2);
		if (!res)
			res = sm2_kdf(x2y2, sizeof(x2y2), t, src_len);
		if (res)
			goto out;
	} while (all_zero(t, src_len));

	// C3 first: it reads the message, which may share dst's memory.
	res = c3_of(x2y2, src, src_len, dst + SM2_C1_SIZE + src_len);
	if (res)
		goto out;
	for (size_t i = 0; i < src_len; i++)
		t[i] ^= src[i];
	memcpy(dst, c1, sizeof(c1));
	memcpy(dst + SM2_C1_SIZE, t, src_len);
	*dst_len = src_len + SM2_OVERHEAD;
out:
	if (t) {
		memzero_explicit(t, src_len);
		free(t);
	}
	memzero_explicit(x2y2, sizeof(x2y2));
	ltc_ecc_del_point(G);
	ltc_ecc_del_point(Q);
	mp_clear_multi(n, p, k, NULL);
out_key:
	if (ltc_key.k)
		ecc_free(&ltc_key);
	return res;
}

// The message is recovered into a temporary and leaves it only once C3
// matches: a caller must never see plaintext of a forged ciphertext.
TEE_Result sm2_ltc_pke_decrypt(struct ecc_keypair *key, const uint8_t *src, size_t src_len,
			       uint8_t *dst, size_t *dst_len)
{
	ecc_key ltc_key = { };
	ecc_point *G = nullptr, *Q = nullptr, *C1 = nullptr;
	void *n = nullptr, *p = nullptr;
	uint8_t x2y2[2 * SM2_INT_SIZE] = { };
	uint8_t c3[SM2_C3_SIZE];
	uint8_t *m = nullptr;
	size_t m_len = 0;
	TEE_Result res = TEE_SUCCESS;

	if (!src || !src_len || !dst_len)
		return TEE_ERROR_BAD_PARAMETERS;
	switch (src[0]) {
	case 0x04:
		break;
	case 0x02: case 0x03: case 0x06: case 0x07:
		// Compressed and hybrid points.
		return TEE_ERROR_NOT_SUPPORTED;
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
	// At least one byte of message: encryption makes no other.
	if (src_len <= SM2_OVERHEAD)
		return TEE_ERROR_BAD_PARAMETERS;
	m_len = src_len - SM2_OVERHEAD;
	res = ecc_populate_ltc_private_key(&ltc_key, key, TEE_ALG_SM2_PKE, nullptr);
	if (res)
		goto out_key;
	if (mp_init_multi(&n, &p, NULL) != CRYPT_OK) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out_key;
	}
	C1 = ltc_ecc_new_point();
	m = (uint8_t *)malloc(m_len);
	if (!C1 || !m) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out;
	}
	res = sm2_curve_numbers(ltc_key.dp, p, n, &G, &Q);
	if (res)
		goto out;
	if (mp_read_unsigned_bin(C1->x, (unsigned char *)src + 1, SM2_INT_SIZE) ||
	    mp_read_unsigned_bin(C1->y, (unsigned char *)src + 1 + SM2_INT_SIZE, SM2_INT_SIZE) ||
	    mp_set(C1->z, 1)) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out;
	}
	// A point off the curve would let d leak through another curve.
	if (!ltc_ecc_is_point(ltc_key.dp, C1->x, C1->y)) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	}
	res = shared_point(ltc_key.k, C1, p, Q, x2y2);
	if (!res)
		res = sm2_kdf(x2y2, sizeof(x2y2), m, m_len);
	if (res)
		goto out;
	if (all_zero(m, m_len)) {
		res = TEE_ERROR_CIPHERTEXT_INVALID;
		goto out;
	}
	for (size_t i = 0; i < m_len; i++)
		m[i] ^= src[SM2_C1_SIZE + i];
	res = c3_of(x2y2, m, m_len, c3);
	if (res)
		goto out;
	if (consttime_memcmp(c3, src + SM2_C1_SIZE + m_len, SM2_C3_SIZE)) {
		res = TEE_ERROR_CIPHERTEXT_INVALID;
		goto out;
	}
	if (*dst_len < m_len) {
		*dst_len = m_len;
		res = TEE_ERROR_SHORT_BUFFER;
		goto out;
	}
	if (!dst) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	}
	memcpy(dst, m, m_len);
	*dst_len = m_len;
out:
	if (m) {
		memzero_explicit(m, m_len);
		free(m);
	}
	memzero_explicit(x2y2, sizeof(x2y2));
	memzero_explicit(c3, sizeof(c3));
	ltc_ecc_del_point(G);
	ltc_ecc_del_point(Q);
	ltc_ecc_del_point(C1);
	mp_clear_multi(n, p, NULL);
out_key:
	if (ltc_key.k)
		ecc_free(&ltc_key);
	return res;
}
