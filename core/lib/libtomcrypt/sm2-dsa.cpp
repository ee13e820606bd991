// SM2 signature and verification (GB/T 32918.2) on LibTomCrypt 1.18.2's
// point arithmetic. msg is the 32-byte digest e, which the caller computed
// over the signer's Z value and the message.
#include "acipher_helpers.h"
#include "sm2-common.h"

#include <string.h>
#include <tee_api_defines.h>

// Each unusable draw has a chance near 2^-256; this many in a row is a
// broken random source, not bad luck.
#define SM2_MAX_DRAWS 64

TEE_Result sm2_ltc_dsa_sign(uint32_t algo, struct ecc_keypair *key, const uint8_t *msg,
			    size_t msg_len, uint8_t *sig, size_t *sig_len)
{
	ecc_key ltc_key = { };
	ecc_point *G = nullptr, *R = nullptr;
	void *n = nullptr, *p = nullptr, *e = nullptr, *k = nullptr, *r = nullptr;
	void *s = nullptr, *t = nullptr;
	TEE_Result res = TEE_SUCCESS;
	int rc = CRYPT_OK;
	int draws = 0;

	if (algo != TEE_ALG_SM2_DSA_SM3 || !msg || msg_len != SM2_INT_SIZE || !sig_len)
		return TEE_ERROR_BAD_PARAMETERS;
	if (*sig_len < 2 * SM2_INT_SIZE) {
		*sig_len = 2 * SM2_INT_SIZE;
		return TEE_ERROR_SHORT_BUFFER;
	}
	if (!sig)
		return TEE_ERROR_BAD_PARAMETERS;
	res = ecc_populate_ltc_private_key(&ltc_key, key, algo, nullptr);
	if (res)
		goto out_key;
	if (mp_init_multi(&n, &p, &e, &k, &r, &s, &t, NULL) != CRYPT_OK) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out_key;
	}
	res = sm2_curve_numbers(ltc_key.dp, p, n, &G, &R);
	if (res)
		goto out;
	rc = mp_read_unsigned_bin(e, (unsigned char *)msg, msg_len);
	// 1 + d must be invertible: d = n - 1 is no private key.
	if (!rc)
		rc = mp_add_d(ltc_key.k, 1, t);
	if (!rc && (mp_cmp(t, n) != LTC_MP_LT || mp_cmp_d(ltc_key.k, 0) != LTC_MP_GT)) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	}
	if (!rc)
		rc = mp_invmod(t, n, t);
	while (!rc) {
		if (++draws > SM2_MAX_DRAWS) {
			rc = CRYPT_ERROR;
			break;
		}
		rc = rand_bn_upto(k, n, nullptr, acipher_prng_index());
		if (!rc)
			rc = ltc_ecc_mulmod(k, G, R, p, 1);
		if (!rc)
			rc = mp_addmod(e, R->x, n, r);
		if (rc)
			break;
		// r = 0 or r + k = n: draw again.
		if (mp_iszero(r))
			continue;
		if ((rc = mp_add(r, k, s)))
			break;
		if (mp_cmp(s, n) == LTC_MP_EQ)
			continue;
		// s = (1 + d)^-1 (k - r d) mod n
		rc = mp_mulmod(r, ltc_key.k, n, s);
		if (!rc)
			rc = mp_submod(k, s, n, R->y);
		if (!rc)
			rc = mp_mulmod(R->y, t, n, s);
		// s = 0 would verify for no message: draw again.
		if (!rc && !mp_iszero(s))
			break;
	}
	if (rc) {
		res = sm2_ltc_result(rc);
		goto out;
	}
	res = sm2_write_int(r, sig);
	if (!res)
		res = sm2_write_int(s, sig + SM2_INT_SIZE);
	if (!res)
		*sig_len = 2 * SM2_INT_SIZE;
out:
	ltc_ecc_del_point(G);
	ltc_ecc_del_point(R);
	mp_clear_multi(n, p, e, k, r, s, t, NULL);
out_key:
	if (ltc_key.k)
		ecc_free(&ltc_key);
	return res;
}

TEE_Result sm2_ltc_dsa_verify(uint32_t algo, struct ecc_public_key *key, const uint8_t *msg,
			      size_t msg_len, const uint8_t *sig, size_t sig_len)
{
	ecc_key ltc_key = { };
	ecc_point *G = nullptr, *R = nullptr;
	void *n = nullptr, *p = nullptr, *e = nullptr, *r = nullptr, *s = nullptr;
	void *t = nullptr;
	TEE_Result res = TEE_SUCCESS;
	int rc = CRYPT_OK;

	if (algo != TEE_ALG_SM2_DSA_SM3 || !msg || msg_len != SM2_INT_SIZE || !sig ||
	    sig_len != 2 * SM2_INT_SIZE)
		return TEE_ERROR_BAD_PARAMETERS;
	res = ecc_populate_ltc_public_key(&ltc_key, key, algo, nullptr);
	if (res)
		goto out_key;
	if (mp_init_multi(&n, &p, &e, &r, &s, &t, NULL) != CRYPT_OK) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out_key;
	}
	res = sm2_curve_numbers(ltc_key.dp, p, n, &G, &R);
	if (res)
		goto out;
	if (!ltc_ecc_is_point(ltc_key.dp, ltc_key.pubkey.x, ltc_key.pubkey.y)) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	}
	rc = mp_read_unsigned_bin(e, (unsigned char *)msg, msg_len);
	if (!rc)
		rc = mp_read_unsigned_bin(r, (unsigned char *)sig, SM2_INT_SIZE);
	if (!rc)
		rc = mp_read_unsigned_bin(s, (unsigned char *)sig + SM2_INT_SIZE, SM2_INT_SIZE);
	if (rc) {
		res = sm2_ltc_result(rc);
		goto out;
	}
	if (mp_iszero(r) || mp_iszero(s) || mp_cmp(r, n) != LTC_MP_LT ||
	    mp_cmp(s, n) != LTC_MP_LT) {
		res = TEE_ERROR_SIGNATURE_INVALID;
		goto out;
	}
	rc = mp_addmod(r, s, n, t);
	if (rc) {
		res = sm2_ltc_result(rc);
		goto out;
	}
	if (mp_iszero(t)) {
		res = TEE_ERROR_SIGNATURE_INVALID;
		goto out;
	}
	// s G + t P; a sum at infinity has no affine form and fails to map,
	// which is a signature that does not verify.
	rc = ltc_ecc_mul2add(G, s, &ltc_key.pubkey, t, R, p);
	if (rc == CRYPT_MEM) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out;
	}
	if (rc) {
		res = TEE_ERROR_SIGNATURE_INVALID;
		goto out;
	}
	rc = mp_addmod(e, R->x, n, t);
	if (rc)
		res = sm2_ltc_result(rc);
	else if (mp_cmp(t, r) != LTC_MP_EQ)
		res = TEE_ERROR_SIGNATURE_INVALID;
out:
	ltc_ecc_del_point(G);
	ltc_ecc_del_point(R);
	mp_clear_multi(n, p, e, r, s, t, NULL);
out_key:
	if (ltc_key.k)
		ecc_free(&ltc_key);
	return res;
}
