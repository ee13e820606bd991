// Shared by the public-key glue over LibTomCrypt: number allocation for the
// key records, the random source, and LibTomCrypt ECC keys built from the
// interface's ECC keys (also used by the SM2 schemes).
#pragma once
#include <crypto/crypto.h>
#include <stdbool.h>
#include <stddef.h>
#include <util.h>
// LibTomCrypt's mp_ shorthands over its math descriptor, as its own
// sources use them.
#define LTC_SOURCE
#include <tomcrypt.h>

// Allocates every number at CFG_CORE_BIGNUM_MAX_BITS; on a failure frees
// those already made and returns TEE_ERROR_OUT_OF_MEMORY.
TEE_Result acipher_alloc_bignums(struct bignum **const nums[], size_t count);
void acipher_free_bignums(struct bignum **const nums[], size_t count);

// LibTomCrypt's index of "prng_crypto".
int acipher_prng_index(void);

// A LibTomCrypt verification's outcome: a malformed signature is an invalid
// one, any other failure is TEE_ERROR_GENERIC.
TEE_Result acipher_verify_result(int ltc_res, int stat);

extern "C" {
// Look the key's curve up for algo (0: key generation and shared secret),
// set the LibTomCrypt key's curve and copy the numbers in (z = 1). The
// caller frees ltc_key with ecc_free once its operation is done, also on
// failure.
TEE_Result ecc_populate_ltc_private_key(ecc_key *ltc_key, struct ecc_keypair *key,
					uint32_t algo, size_t *key_size_bytes);
TEE_Result ecc_populate_ltc_public_key(ecc_key *ltc_key, struct ecc_public_key *key,
				       uint32_t algo, size_t *key_size_bytes);
}

// True when (x, y) is a point of the curve (a = -3) with coordinates below
// its prime; the point at infinity has no affine form and is not one.
bool ltc_ecc_is_point(const ltc_ecc_set_type *dp, void *x, void *y);

// The SM2 schemes (sm2-dsa.cpp, sm2-pke.cpp), in the SM2 key tables.
TEE_Result sm2_ltc_dsa_sign(uint32_t algo, struct ecc_keypair *key, const uint8_t *msg,
			    size_t msg_len, uint8_t *sig, size_t *sig_len);
TEE_Result sm2_ltc_dsa_verify(uint32_t algo, struct ecc_public_key *key, const uint8_t *msg,
			      size_t msg_len, const uint8_t *sig, size_t sig_len);
TEE_Result sm2_ltc_pke_encrypt(struct ecc_public_key *key, const uint8_t *src, size_t src_len,
			       uint8_t *dst, size_t *dst_len);
TEE_Result sm2_ltc_pke_decrypt(struct ecc_keypair *key, const uint8_t *src, size_t src_len,
			       uint8_t *dst, size_t *dst_len);
