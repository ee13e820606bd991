// ECC key pairs and public keys over LibTomCrypt 1.18.2: ECDSA and ECDH on
// the NIST curves P-192 to P-521, and the SM2 curve's keys for the SM2
// schemes. The curve table maps the interface's curves to LibTomCrypt's
// curve records ("ECC-192" ... in 1.18.2, one record of our own for SM2).
#include "acipher_helpers.h"

#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <string.h>
#include <tee_api_defines.h>
#include <trace.h>
#include <util.h>

// Creates ECC key records and runs key generation, ECDSA and ECDH on them through LibTomCrypt.
// Allocation looks up the key type in ecc_schemes and stores the curve and the operation table in
// the record; later calls arrive through that table. Signing, verification and the shared secret
// copy the record's numbers into a temporary ecc_key with populate, and release it at their out
// label. Curves are resolved in two steps, from identifier to table name and from name to
// LibTomCrypt's parameters, so both tables must agree on the names.
struct curve_info {
	uint32_t curve;
	const char *name;
	const char *ltc_name;
	size_t bits;
	// Bits rounded up to whole bytes, the width of one coordinate or signature half: 521 bits need
	// 66, as 65 bytes hold only 520.
	size_t bytes;
	// The one ECDSA algorithm accepted on this curve; 0 for SM2, whose algorithms curve_allows
	// lists itself.
	uint32_t algo;
};

static const struct curve_info curves[] = {
	{ TEE_ECC_CURVE_NIST_P192, "NISTP192", "ECC-192", 192, 24, TEE_ALG_ECDSA_SHA1 },
	{ TEE_ECC_CURVE_NIST_P224, "NISTP224", "ECC-224", 224, 28, TEE_ALG_ECDSA_SHA224 },
	{ TEE_ECC_CURVE_NIST_P256, "NISTP256", "ECC-256", 256, 32, TEE_ALG_ECDSA_SHA256 },
	{ TEE_ECC_CURVE_NIST_P384, "NISTP384", "ECC-384", 384, 48, TEE_ALG_ECDSA_SHA384 },
	{ TEE_ECC_CURVE_NIST_P521, "NISTP521", "ECC-521", 521, 66, TEE_ALG_ECDSA_SHA512 },
	{ TEE_ECC_CURVE_SM2, "SM2", "SM2", 256, 32, 0 },
};

// The SM2 recommended curve (GB/T 32918.5, object identifier
// 1.2.156.10197.1.301), which LibTomCrypt 1.18.2 does not list. Its a is
// p - 3, as LibTomCrypt's point arithmetic requires.
static const ltc_ecc_set_type sm2_curve = {
	.size = 32,
	.name = "SM2",
	.prime = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",
	.B = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
	.order = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123",
	.Gx = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
	.Gy = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0",
};

// An algo of 0 means no particular algorithm and passes for each curve; key generation and the
// shared secret use it. Otherwise P-256, for example, takes ECDSA with SHA-256 or ECDH derivation
// and refuses ECDSA with SHA-1.
static bool curve_allows(const struct curve_info *c, uint32_t algo)
{
	if (!algo)
		return true;
	// Handled before the general rule, which would let ECDH through on the SM2 curve.
	if (c->curve == TEE_ECC_CURVE_SM2)
		return algo == TEE_ALG_SM2_PKE || algo == TEE_ALG_SM2_DSA_SM3 ||
		       algo == TEE_ALG_SM2_KEP;
	return algo == c->algo || algo == TEE_ALG_ECDH_DERIVE_SHARED_SECRET;
}

// Tells two failures apart: a curve not in the table is not supported, while a known curve with
// the wrong algorithm is a bad parameter. The outputs are written only on success, and each
// pointer may be null.
static TEE_Result ecc_get_curve_info(uint32_t curve, uint32_t algo, size_t *key_size_bytes,
				     size_t *key_size_bits, const char **curve_name)
{
	for (const struct curve_info &c : curves) {
		if (c.curve != curve)
			continue;
		if (!curve_allows(&c, algo))
			return TEE_ERROR_BAD_PARAMETERS;
		if (key_size_bytes)
			*key_size_bytes = c.bytes;
		if (key_size_bits)
			*key_size_bits = c.bits;
		if (curve_name)
			*curve_name = c.name;
		return TEE_SUCCESS;
	}
	return TEE_ERROR_NOT_SUPPORTED;
}

// LibTomCrypt's record of a curve of the table, by the table's name.
static const ltc_ecc_set_type *ltc_curve_by_name(const char *name, int *idx)
{
	const char *ltc_name = nullptr;

	for (const struct curve_info &c : curves)
		if (!strcmp(c.name, name))
			ltc_name = c.ltc_name;
	if (!ltc_name)
		return nullptr;
	// SM2 must be caught before the search, since its record is not in ltc_ecc_sets. Index -1 is
	// LibTomCrypt's mark for a curve supplied from outside its own list.
	if (!strcmp(ltc_name, sm2_curve.name)) {
		*idx = -1;
		return &sm2_curve;
	}
	// The list ends with an entry of size 0.
	for (int i = 0; ltc_ecc_sets[i].size; i++) {
		if (!strcmp(ltc_ecc_sets[i].name, ltc_name)) {
			*idx = i;
			return &ltc_ecc_sets[i];
		}
	}
	// Reached when the table knows the curve but LibTomCrypt was built without it.
	return nullptr;
}

// Sets the key's curve and makes its numbers (pool integers).
static TEE_Result ecc_set_curve_from_name(ecc_key *ltc_key, const char *name)
{
	int idx = -1;
	const ltc_ecc_set_type *dp = ltc_curve_by_name(name, &idx);

	if (!dp)
		return TEE_ERROR_NOT_SUPPORTED;
	ltc_key->idx = idx;
	ltc_key->dp = dp;
	// k stands last on purpose of cleanup: ltc_ecc_key_free takes a non-null k as the sign that
	// the three coordinates exist too.
	if (mp_init_multi(&ltc_key->pubkey.x, &ltc_key->pubkey.y, &ltc_key->pubkey.z, &ltc_key->k,
			  NULL) != CRYPT_OK)
		return TEE_ERROR_GENERIC;
	return TEE_SUCCESS;
}

// Builds a temporary key from a record. Even after a failure the caller has to release the key,
// because its numbers may already have been made when a copy fails.
static TEE_Result populate(ecc_key *ltc_key, uint32_t curve, int type, struct bignum *d,
			   struct bignum *x, struct bignum *y, uint32_t algo,
			   size_t *key_size_bytes)
{
	const char *name = nullptr;
	TEE_Result res = ecc_get_curve_info(curve, algo, key_size_bytes, nullptr, &name);

	// Cleared before the first return, so that after a failed lookup k is null and the caller's
	// cleanup has nothing to free.
	memset(ltc_key, 0, sizeof(*ltc_key));
	if (res)
		return res;
	res = ecc_set_curve_from_name(ltc_key, name);
	if (res)
		return res;
	ltc_key->type = type;
	// The numbers are copied, not borrowed as for DSA, because ecc_free releases whatever the key
	// holds and would otherwise take the record's own integers. With z = 1 the projective point is
	// simply (x, y). A public key passes a null d.
	if ((d && mp_copy(d, ltc_key->k) != CRYPT_OK) || mp_copy(x, ltc_key->pubkey.x) != CRYPT_OK ||
	    mp_copy(y, ltc_key->pubkey.y) != CRYPT_OK || mp_set(ltc_key->pubkey.z, 1) != CRYPT_OK)
		return TEE_ERROR_OUT_OF_MEMORY;
	return TEE_SUCCESS;
}

TEE_Result ecc_populate_ltc_private_key(ecc_key *ltc_key, struct ecc_keypair *key,
					uint32_t algo, size_t *key_size_bytes)
{
	return populate(ltc_key, key->curve, PK_PRIVATE, key->d, key->x, key->y, algo,
			key_size_bytes);
}

TEE_Result ecc_populate_ltc_public_key(ecc_key *ltc_key, struct ecc_public_key *key,
				       uint32_t algo, size_t *key_size_bytes)
{
	return populate(ltc_key, key->curve, PK_PUBLIC, nullptr, key->x, key->y, algo,
			key_size_bytes);
}

// ecc_free of a key that populate left partly made: only what exists.
static void ltc_ecc_key_free(ecc_key *ltc_key)
{
	if (ltc_key->k)
		ecc_free(ltc_key);
}

// Answers false for a point off the curve and also when memory runs out or the arithmetic fails,
// so true is given only after the whole check has passed.
bool ltc_ecc_is_point(const ltc_ecc_set_type *dp, void *x, void *y)
{
	void *p = nullptr, *b = nullptr, *lhs = nullptr, *rhs = nullptr, *t = nullptr;
	bool on_curve = false;

	if (mp_init_multi(&p, &b, &lhs, &rhs, &t, NULL) != CRYPT_OK)
		return false;
	if (mp_read_radix(p, dp->prime, 16) || mp_read_radix(b, dp->B, 16))
		goto out;
	// Both coordinates must lie in 0 to p - 1. The equation alone would not notice x + p, which is
	// the same value modulo p.
	if (mp_cmp_d(x, 0) == LTC_MP_LT || mp_cmp_d(y, 0) == LTC_MP_LT ||
	    mp_cmp(x, p) != LTC_MP_LT || mp_cmp(y, p) != LTC_MP_LT)
		goto out;
	// y^2 = x^3 - 3x + b (mod p)
	if (mp_sqrmod(y, p, lhs) || mp_sqrmod(x, p, rhs) || mp_mulmod(rhs, x, p, rhs) ||
	    mp_mul_d(x, 3, t) || mp_submod(rhs, t, p, rhs) || mp_addmod(rhs, b, p, rhs))
		goto out;
	// A small case with p = 23, b = 3 and the point (1, 1): the right side goes 1, then 1 - 3 =
	// 21, then 21 + 3 = 1 modulo 23, and the left side is 1, so the point is on the curve.
	on_curve = mp_cmp(lhs, rhs) == LTC_MP_EQ;
out:
	mp_clear_multi(p, b, lhs, rhs, t, NULL);
	return on_curve;
}

static TEE_Result _ltc_ecc_generate_keypair(struct ecc_keypair *key, size_t key_size)
{
	size_t bits = 0;
	const char *name = nullptr;
	const ltc_ecc_set_type *dp = nullptr;
	int idx = -1;
	ecc_key ltc_key = { };
	TEE_Result res = ecc_get_curve_info(key->curve, 0, nullptr, &bits, &name);

	if (res)
		return res;
	// The size is in bits and must match exactly: P-521 takes 521, not the 528 bits of its 66
	// bytes.
	if (key_size != bits)
		return TEE_ERROR_BAD_PARAMETERS;
	dp = ltc_curve_by_name(name, &idx);
	if (!dp)
		return TEE_ERROR_NOT_SUPPORTED;
	// On failure LibTomCrypt has already released the numbers it made, so this return skips
	// ecc_free.
	if (ecc_make_key_ex(nullptr, acipher_prng_index(), &ltc_key, dp) != CRYPT_OK)
		return TEE_ERROR_BAD_PARAMETERS;
	ltc_key.idx = idx;

	// The record has no place for z, so x and y may be stored only when z is 1.
	if ((size_t)mp_count_bits(ltc_key.pubkey.x) > bits ||
	    (size_t)mp_count_bits(ltc_key.pubkey.y) > bits ||
	    (size_t)mp_count_bits(ltc_key.k) > bits || mp_cmp_d(ltc_key.pubkey.z, 1) != LTC_MP_EQ) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	}
	crypto_bignum_copy(key->d, (struct bignum *)ltc_key.k);
	crypto_bignum_copy(key->x, (struct bignum *)ltc_key.pubkey.x);
	crypto_bignum_copy(key->y, (struct bignum *)ltc_key.pubkey.y);
out:
	// The record received copies, so the temporary key goes on both paths.
	ecc_free(&ltc_key);
	return res;
}

static TEE_Result _ltc_ecc_sign(uint32_t algo, struct ecc_keypair *key, const uint8_t *msg,
				size_t msg_len, uint8_t *sig, size_t *sig_len)
{
	size_t bytes = 0;
	unsigned long len = 0;
	ecc_key ltc_key = { };
	TEE_Result res = TEE_SUCCESS;

	// Refused here because further down 0 would count as "no particular algorithm" and skip the
	// match between curve and algorithm.
	if (!algo)
		return TEE_ERROR_BAD_PARAMETERS;
	res = ecc_populate_ltc_private_key(&ltc_key, key, algo, &bytes);
	if (res)
		goto out;
	// The signature is r and s at full width: 64 bytes for P-256, 132 for P-521. A shorter buffer
	// gets the needed size back and nothing is signed.
	if (*sig_len < 2 * bytes) {
		*sig_len = 2 * bytes;
		res = TEE_ERROR_SHORT_BUFFER;
		goto out;
	}
	len = *sig_len;
	if (ecc_sign_hash_rfc7518(msg, msg_len, sig, &len, nullptr, acipher_prng_index(),
				  &ltc_key) != CRYPT_OK) {
		res = TEE_ERROR_GENERIC;
		goto out;
	}
	*sig_len = len;
out:
	ltc_ecc_key_free(&ltc_key);
	return res;
}

static TEE_Result _ltc_ecc_verify(uint32_t algo, struct ecc_public_key *key, const uint8_t *msg,
				  size_t msg_len, const uint8_t *sig, size_t sig_len)
{
	size_t bytes = 0;
	int stat = 0;
	int ltc_res = 0;
	ecc_key ltc_key = { };
	TEE_Result res = TEE_SUCCESS;

	if (!algo)
		return TEE_ERROR_BAD_PARAMETERS;
	res = ecc_populate_ltc_public_key(&ltc_key, key, algo, &bytes);
	if (res)
		goto out;
	// Only the exact length is accepted, so for P-256 both 63 and 65 bytes are refused before
	// LibTomCrypt sees them.
	if (sig_len != 2 * bytes) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	}
	ltc_res = ecc_verify_hash_rfc7518(sig, sig_len, msg, msg_len, &stat, &ltc_key);
	res = acipher_verify_result(ltc_res, stat);
out:
	ltc_ecc_key_free(&ltc_key);
	return res;
}

// The peer's point must lie on the curve: a point of another curve would
// make the secret reveal the private value a little at a time.
static TEE_Result _ltc_ecc_shared_secret(struct ecc_keypair *private_key,
					 struct ecc_public_key *public_key, void *secret,
					 unsigned long *secret_len)
{
	// Both keys start zeroed because a failure on the first jumps to out, where the second is
	// released as well.
	ecc_key ltc_private = { };
	ecc_key ltc_public = { };
	TEE_Result res = TEE_SUCCESS;

	if (private_key->curve != public_key->curve)
		return TEE_ERROR_BAD_PARAMETERS;
	res = ecc_populate_ltc_private_key(&ltc_private, private_key, 0, nullptr);
	if (res)
		goto out;
	res = ecc_populate_ltc_public_key(&ltc_public, public_key, 0, nullptr);
	if (res)
		goto out;
	// The order matters: the || stops at a failed point check, so the private value is never
	// multiplied with a point off the curve.
	if (!ltc_ecc_is_point(ltc_public.dp, ltc_public.pubkey.x, ltc_public.pubkey.y) ||
	    ecc_shared_secret(&ltc_private, &ltc_public, (unsigned char *)secret, secret_len) !=
		    CRYPT_OK)
		res = TEE_ERROR_BAD_PARAMETERS;
out:
	ltc_ecc_key_free(&ltc_private);
	ltc_ecc_key_free(&ltc_public);
	return res;
}

// Releases the two coordinates only; the struct itself stays with the caller.
static void _ltc_ecc_free_public_key(struct ecc_public_key *key)
{
	struct bignum **const nums[] = { &key->x, &key->y };

	acipher_free_bignums(nums, ARRAY_SIZE(nums));
}

// Slots not named in these tables are null, here decrypt, so a table also tells which operations a
// key type has.
static const struct crypto_ecc_keypair_ops ecc_keypair_ops = {
	.generate = _ltc_ecc_generate_keypair,
	.sign = _ltc_ecc_sign,
	.shared_secret = _ltc_ecc_shared_secret,
};

static const struct crypto_ecc_public_ops ecc_public_key_ops = {
	.free = _ltc_ecc_free_public_key,
	.verify = _ltc_ecc_verify,
};

// The SM2 schemes: signature (sm2-dsa.cpp) and encryption (sm2-pke.cpp).
// The key exchange has no slot here and no ECDH.
static const struct crypto_ecc_keypair_ops sm2_dsa_keypair_ops = {
	.generate = _ltc_ecc_generate_keypair,
	.sign = sm2_ltc_dsa_sign,
};

static const struct crypto_ecc_public_ops sm2_dsa_public_key_ops = {
	.free = _ltc_ecc_free_public_key,
	.verify = sm2_ltc_dsa_verify,
};

static const struct crypto_ecc_keypair_ops sm2_kep_keypair_ops = {
	.generate = _ltc_ecc_generate_keypair,
};

static const struct crypto_ecc_public_ops sm2_kep_public_key_ops = {
	.free = _ltc_ecc_free_public_key,
};

static const struct crypto_ecc_keypair_ops sm2_pke_keypair_ops = {
	.generate = _ltc_ecc_generate_keypair,
	.decrypt = sm2_ltc_pke_decrypt,
};

static const struct crypto_ecc_public_ops sm2_pke_public_key_ops = {
	.free = _ltc_ecc_free_public_key,
	.encrypt = sm2_ltc_pke_encrypt,
};

// One row a scheme: its two key types, the curve it fixes (0: the key's
// attributes name it) and the operations of each key.
struct ecc_scheme {
	uint32_t keypair_type;
	uint32_t public_key_type;
	uint32_t curve;
	const struct crypto_ecc_keypair_ops *keypair_ops;
	const struct crypto_ecc_public_ops *public_key_ops;
};

static const struct ecc_scheme ecc_schemes[] = {
	{ TEE_TYPE_ECDSA_KEYPAIR, TEE_TYPE_ECDSA_PUBLIC_KEY, 0, &ecc_keypair_ops,
	  &ecc_public_key_ops },
	{ TEE_TYPE_ECDH_KEYPAIR, TEE_TYPE_ECDH_PUBLIC_KEY, 0, &ecc_keypair_ops,
	  &ecc_public_key_ops },
	{ TEE_TYPE_SM2_DSA_KEYPAIR, TEE_TYPE_SM2_DSA_PUBLIC_KEY, TEE_ECC_CURVE_SM2,
	  &sm2_dsa_keypair_ops, &sm2_dsa_public_key_ops },
	{ TEE_TYPE_SM2_KEP_KEYPAIR, TEE_TYPE_SM2_KEP_PUBLIC_KEY, TEE_ECC_CURVE_SM2,
	  &sm2_kep_keypair_ops, &sm2_kep_public_key_ops },
	{ TEE_TYPE_SM2_PKE_KEYPAIR, TEE_TYPE_SM2_PKE_PUBLIC_KEY, TEE_ECC_CURVE_SM2,
	  &sm2_pke_keypair_ops, &sm2_pke_public_key_ops },
};

// The member pointer selects the column to compare, so one search serves key pairs and public keys
// alike.
static const struct ecc_scheme *ecc_scheme_of(uint32_t key_type,
					      uint32_t ecc_scheme::*type_field)
{
	for (const struct ecc_scheme &scheme : ecc_schemes)
		if (scheme.*type_field == key_type)
			return &scheme;
	return nullptr;
}

TEE_Result crypto_asym_alloc_ecc_keypair(struct ecc_keypair *s, uint32_t key_type,
					 size_t key_size_bits)
{
	const struct ecc_scheme *scheme = ecc_scheme_of(key_type, &ecc_scheme::keypair_type);
	struct bignum **const nums[] = { &s->d, &s->x, &s->y };

	if (!scheme)
		return TEE_ERROR_NOT_IMPLEMENTED;
	// Comes after the type check, so an unknown type leaves the record untouched, and before curve
	// and ops are set, which it would wipe.
	memset(s, 0, sizeof(*s));
	s->curve = scheme->curve;
	s->ops = scheme->keypair_ops;
	return acipher_alloc_bignums(nums, ARRAY_SIZE(nums));
}

TEE_Result crypto_asym_alloc_ecc_public_key(struct ecc_public_key *s, uint32_t key_type,
					    size_t key_size_bits)
{
	const struct ecc_scheme *scheme = ecc_scheme_of(key_type, &ecc_scheme::public_key_type);
	struct bignum **const nums[] = { &s->x, &s->y };

	if (!scheme)
		return TEE_ERROR_NOT_IMPLEMENTED;
	memset(s, 0, sizeof(*s));
	s->curve = scheme->curve;
	s->ops = scheme->public_key_ops;
	return acipher_alloc_bignums(nums, ARRAY_SIZE(nums));
}
