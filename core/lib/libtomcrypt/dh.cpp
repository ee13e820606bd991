// Finite-field Diffie-Hellman over LibTomCrypt and the math descriptor.
#include "acipher_helpers.h"

#include <crypto/crypto.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <util.h>

// Private values are drawn at most this many times before giving up; each
// draw succeeds with probability above one half.
#define DH_MAX_DRAWS 64

TEE_Result crypto_acipher_alloc_dh_keypair(struct dh_keypair *s, size_t key_size_bits)
{
	struct bignum **const nums[] = { &s->g, &s->p, &s->x, &s->y, &s->q };

	memset(s, 0, sizeof(*s));
	return acipher_alloc_bignums(nums, ARRAY_SIZE(nums));
}

// A private value: xbits bits exactly when xbits is given (PKCS #3), else
// as many as the bound has; always 1 < x < bound, the bound being q when
// there is one, else p - 1.
static TEE_Result draw_private_value(struct bignum *x, struct bignum *p, struct bignum *q,
				     size_t xbits, uint8_t *buf)
{
	bool have_q = q && crypto_bignum_num_bits(q);
	void *bound = nullptr;
	size_t bits = 0;
	size_t len = 0;
	TEE_Result res = TEE_ERROR_BAD_PARAMETERS;

	if (mp_init(&bound) != CRYPT_OK)
		return TEE_ERROR_OUT_OF_MEMORY;
	if (have_q ? mp_copy(q, bound) : mp_sub_d(p, 1, bound))
		goto out;
	bits = xbits ? xbits : (size_t)mp_count_bits(bound);
	if (!bits || bits > (size_t)mp_count_bits(bound))
		goto out;
	len = (bits + 7) / 8;
	for (int i = 0; i < DH_MAX_DRAWS; i++) {
		if (crypto_rng_read(buf, len)) {
			res = TEE_ERROR_GENERIC;
			goto out;
		}
		buf[0] &= 0xff >> (len * 8 - bits);
		if (xbits)
			buf[0] |= 0x80 >> (len * 8 - bits);
		if (crypto_bignum_bin2bn(buf, len, x))
			goto out;
		if (mp_cmp_d(x, 1) == LTC_MP_GT && mp_cmp(x, bound) == LTC_MP_LT) {
			res = TEE_SUCCESS;
			goto out;
		}
	}
out:
	mp_clear(bound);
	return res;
}

TEE_Result crypto_acipher_gen_dh_key(struct dh_keypair *key, struct bignum *q, size_t xbits,
				     size_t key_size)
{
	size_t p_len = crypto_bignum_num_bytes(key->p);
	size_t g_len = crypto_bignum_num_bytes(key->g);
	size_t buf_len = MAX(p_len, g_len);
	uint8_t *p_buf = nullptr;
	uint8_t *g_buf = nullptr;
	dh_key ltc_key = { };
	size_t x_len = 0;
	TEE_Result res = TEE_SUCCESS;

	if (p_len * 8 != key_size)
		return TEE_ERROR_BAD_PARAMETERS;
	p_buf = (uint8_t *)calloc(2, buf_len);
	if (!p_buf)
		return TEE_ERROR_OUT_OF_MEMORY;
	g_buf = p_buf + buf_len;

	res = draw_private_value(key->x, key->p, q, xbits, p_buf);
	if (res)
		goto out;
	crypto_bignum_bn2bin(key->p, p_buf);
	crypto_bignum_bn2bin(key->g, g_buf);
	if (dh_set_pg(p_buf, p_len, g_buf, g_len, &ltc_key) != CRYPT_OK) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	}
	// LibTomCrypt makes y = g^x mod p and checks it; it frees its key
	// itself on a failure.
	x_len = crypto_bignum_num_bytes(key->x);
	crypto_bignum_bn2bin(key->x, p_buf);
	if (dh_set_key(p_buf, x_len, PK_PRIVATE, &ltc_key) != CRYPT_OK) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	}
	crypto_bignum_copy(key->y, (struct bignum *)ltc_key.y);
	if (q)
		crypto_bignum_copy(key->q, q);
	key->xbits = (uint32_t)xbits;
	dh_free(&ltc_key);
out:
	memzero_explicit(p_buf, 2 * buf_len);
	free(p_buf);
	if (res)
		crypto_bignum_clear(key->x);
	return res;
}

// A peer value of 0, 1 or p - 1 (or out of range) would fix the secret
// whatever the private value: refused, as NIST SP 800-56A asks.
TEE_Result crypto_acipher_dh_shared_secret(struct dh_keypair *private_key,
					   struct bignum *public_key, struct bignum *secret)
{
	void *p_minus_1 = nullptr;
	TEE_Result res = TEE_ERROR_BAD_PARAMETERS;

	if (!private_key || !public_key || !secret)
		return TEE_ERROR_BAD_PARAMETERS;
	if (mp_init(&p_minus_1) != CRYPT_OK)
		return TEE_ERROR_OUT_OF_MEMORY;
	if (mp_sub_d(private_key->p, 1, p_minus_1) == CRYPT_OK &&
	    mp_cmp_d(public_key, 1) == LTC_MP_GT && mp_cmp(public_key, p_minus_1) == LTC_MP_LT &&
	    mp_exptmod(public_key, private_key->x, private_key->p, secret) == CRYPT_OK)
		res = TEE_SUCCESS;
	mp_clear(p_minus_1);
	return res;
}
