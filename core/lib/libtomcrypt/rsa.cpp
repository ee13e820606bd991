// RSA over LibTomCrypt: key records whose numbers LibTomCrypt keys borrow,
// raw operations, PKCS #1 v1.5 and OAEP encryption, v1.5 and PSS
// signatures. Verification reports into the caller's fault-mitigation link.
#include "acipher_helpers.h"

#include <crypto/crypto.h>
#include <fault_mitigation.h>
#include <mempool.h>
#include <string.h>
#include <string_ext.h>
#include <tee_api_defines.h>
#include <trace.h>
#include <util.h>

// Room for a raw result of any modulus up to CFG_CORE_BIGNUM_MAX_BITS.
#define RSA_RAW_BUF_SIZE 4096

// The interface names are weak aliases of the provider's entries, so that
// an accelerator's driver may take them over.
#define RSA_ALIAS(name) \
	extern "C" __typeof__(sw_##name) name __attribute__((weak, alias("sw_" #name)))

TEE_Result sw_crypto_acipher_alloc_rsa_keypair(struct rsa_keypair *s, size_t key_size_bits)
{
	// The array holds the addresses of the pointer fields, so the helper can fill them in. It must
	// name the same fields as the list in sw_crypto_acipher_free_rsa_keypair, or a number added
	// here would never be freed.
	struct bignum **const nums[] = { &s->e, &s->d, &s->n, &s->p,
					 &s->q, &s->qp, &s->dp, &s->dq };

	// Clears whatever the caller's memory held, so each pointer is null until the helper sets it.
	memset(s, 0, sizeof(*s));
	return acipher_alloc_bignums(nums, ARRAY_SIZE(nums));
}
RSA_ALIAS(crypto_acipher_alloc_rsa_keypair);

TEE_Result sw_crypto_acipher_alloc_rsa_public_key(struct rsa_public_key *s,
						  size_t key_size_bits)
{
	// A public key has just these two numbers; the matching free function lists the same pair.
	struct bignum **const nums[] = { &s->e, &s->n };

	memset(s, 0, sizeof(*s));
	return acipher_alloc_bignums(nums, ARRAY_SIZE(nums));
}
RSA_ALIAS(crypto_acipher_alloc_rsa_public_key);

void sw_crypto_acipher_free_rsa_keypair(struct rsa_keypair *s)
{
	struct bignum **const nums[] = { &s->e, &s->d, &s->n, &s->p,
					 &s->q, &s->qp, &s->dp, &s->dq };

	acipher_free_bignums(nums, ARRAY_SIZE(nums));
}
RSA_ALIAS(crypto_acipher_free_rsa_keypair);

void sw_crypto_acipher_free_rsa_public_key(struct rsa_public_key *s)
{
	struct bignum **const nums[] = { &s->e, &s->n };

	acipher_free_bignums(nums, ARRAY_SIZE(nums));
}
RSA_ALIAS(crypto_acipher_free_rsa_public_key);

// k only borrows the numbers: the pointers are copied and key keeps ownership. Never call rsa_free
// on such a k, and do not use it after key's numbers are freed. The memset leaves the private
// fields null.
static void ltc_public_key(rsa_key *k, struct rsa_public_key *key)
{
	memset(k, 0, sizeof(*k));
	k->type = PK_PUBLIC;
	k->e = key->e;
	k->N = key->n;
}

// The CRT numbers serve only when p is there; else d and n alone.
static void ltc_private_key(rsa_key *k, struct rsa_keypair *key)
{
	memset(k, 0, sizeof(*k));
	k->type = PK_PRIVATE;
	k->e = key->e;
	k->d = key->d;
	k->N = key->n;
	// An allocated p with value zero counts as absent, like a null one. k->p then stays null,
	// which sends rsa_me down its route with d and N alone.
	if (key->p && crypto_bignum_num_bytes(key->p)) {
		k->p = key->p;
		k->q = key->q;
		k->qP = key->qp;
		k->dP = key->dp;
		k->dQ = key->dq;
	}
}

TEE_Result sw_crypto_acipher_gen_rsa_key(struct rsa_keypair *key, size_t key_size)
{
	uint8_t ebuf[sizeof(long)] = { };
	size_t elen = crypto_bignum_num_bytes(key->e);
	unsigned long e = 0;
	rsa_key ltc_key = { };

	// LibTomCrypt 1.18.2 takes the exponent as a long.
	if (elen > sizeof(ebuf) || crypto_bignum_num_bits(key->e) > sizeof(long) * 8 - 1)
		return TEE_ERROR_BAD_PARAMETERS;
	// Writes elen bytes, most significant first. The size check above has to come before this,
	// because a longer exponent would run past ebuf.
	crypto_bignum_bn2bin(key->e, ebuf);
	// Folds the bytes into one integer: 01 00 01 gives 1, then 256, then 65537. With at most 63
	// significant bits for a 64-bit long, the later cast to long cannot turn negative.
	for (size_t i = 0; i < elen; i++)
		e = e << 8 | ebuf[i];

	if (rsa_make_key(nullptr, acipher_prng_index(), key_size / 8, (long)e, &ltc_key) !=
	    CRYPT_OK)
		return TEE_ERROR_BAD_PARAMETERS;
	// The size was passed in whole bytes, so a remainder is lost: 2047 bits asks for 255 bytes,
	// which is 2040 bits. Comparing the real width refuses such sizes instead of returning a
	// shorter key.
	if ((size_t)mp_count_bits(ltc_key.N) != key_size) {
		rsa_free(&ltc_key);
		return TEE_ERROR_BAD_PARAMETERS;
	}
	// The generated numbers live in the bignum pool until rsa_free, so they are copied into the
	// caller's own numbers first. e is not copied, since key->e supplied it.
	crypto_bignum_copy(key->d, (struct bignum *)ltc_key.d);
	crypto_bignum_copy(key->n, (struct bignum *)ltc_key.N);
	crypto_bignum_copy(key->p, (struct bignum *)ltc_key.p);
	crypto_bignum_copy(key->q, (struct bignum *)ltc_key.q);
	crypto_bignum_copy(key->qp, (struct bignum *)ltc_key.qP);
	crypto_bignum_copy(key->dp, (struct bignum *)ltc_key.dP);
	crypto_bignum_copy(key->dq, (struct bignum *)ltc_key.dQ);
	rsa_free(&ltc_key);
	return TEE_SUCCESS;
}
RSA_ALIAS(crypto_acipher_gen_rsa_key);

// RSAEP and RSADP take representatives from 0 to n - 1 (RFC 8017, 5.1);
// LibTomCrypt 1.18.2 lets n itself through and maps it to 0.
static int input_below_modulus(const uint8_t *src, size_t src_len, void *n)
{
	void *m = nullptr;
	int rc = mp_init(&m);

	if (rc != CRYPT_OK)
		return rc;
	rc = mp_read_unsigned_bin(m, (unsigned char *)src, src_len);
	// Equality is refused as well: with n = 15, the input 14 passes and 15 does not. rsadorep
	// turns this code into TEE_ERROR_BAD_PARAMETERS.
	if (rc == CRYPT_OK && mp_cmp(m, n) != LTC_MP_LT)
		rc = CRYPT_PK_INVALID_SIZE;
	mp_clear(m);
	return rc;
}

// Serves both directions: the type set by ltc_public_key or ltc_private_key tells rsa_me which
// exponent to use. The result is built in a pool buffer, and dst is written only once its final
// length is known to fit.
static TEE_Result rsadorep(rsa_key *ltc_key, const uint8_t *src, size_t src_len, uint8_t *dst,
			   size_t *dst_len)
{
	unsigned long blen = RSA_RAW_BUF_SIZE;
	uint8_t *buf = (uint8_t *)mempool_alloc(mempool_default, blen);
	TEE_Result res = TEE_SUCCESS;
	size_t offset = 0;
	int ltc_res = 0;

	if (!buf)
		return TEE_ERROR_OUT_OF_MEMORY;
	// Must precede the exponentiation, which runs only if this check passes.
	ltc_res = input_below_modulus(src, src_len, ltc_key->N);
	if (ltc_res == CRYPT_OK)
		ltc_res = ltc_mp.rsa_me(src, src_len, buf, &blen, ltc_key->type, ltc_key);
	switch (ltc_res) {
	case CRYPT_OK:
		break;
	// These codes blame the input or the key and become TEE_ERROR_BAD_PARAMETERS; other failures,
	// such as want of memory, are reported as generic.
	case CRYPT_INVALID_PACKET:
	case CRYPT_PK_NOT_PRIVATE:
	case CRYPT_PK_INVALID_TYPE:
	case CRYPT_PK_INVALID_SIZE:
		EMSG("rsa_exptmod() returned %d", ltc_res);
		res = TEE_ERROR_BAD_PARAMETERS;
		goto out;
	default:
		EMSG("rsa_exptmod() returned %d", ltc_res);
		res = TEE_ERROR_GENERIC;
		goto out;
	}

	// Drops leading zeros but keeps the last byte: 00 00 05 becomes 05, and an all-zero result
	// becomes a single 00 rather than nothing.
	while (offset + 1 < blen && !buf[offset])
		offset++;
	// The needed length is that of the stripped result, so it can be smaller than the modulus and
	// can differ from one input to the next.
	if (*dst_len < blen - offset) {
		*dst_len = blen - offset;
		res = TEE_ERROR_SHORT_BUFFER;
		goto out;
	}
	*dst_len = blen - offset;
	memcpy(dst, buf + offset, *dst_len);
out:
	// blen now holds the result's length, so the constant is used to wipe the whole buffer. Paths
	// after the allocation all come through here.
	memzero_explicit(buf, RSA_RAW_BUF_SIZE);
	mempool_free(mempool_default, buf);
	return res;
}

TEE_Result sw_crypto_acipher_rsanopad_encrypt(struct rsa_public_key *key, const uint8_t *src,
					      size_t src_len, uint8_t *dst, size_t *dst_len)
{
	rsa_key ltc_key;

	ltc_public_key(&ltc_key, key);
	return rsadorep(&ltc_key, src, src_len, dst, dst_len);
}
RSA_ALIAS(crypto_acipher_rsanopad_encrypt);

TEE_Result sw_crypto_acipher_rsanopad_decrypt(struct rsa_keypair *key, const uint8_t *src,
					      size_t src_len, uint8_t *dst, size_t *dst_len)
{
	rsa_key ltc_key;

	ltc_private_key(&ltc_key, key);
	return rsadorep(&ltc_key, src, src_len, dst, dst_len);
}
RSA_ALIAS(crypto_acipher_rsanopad_decrypt);

// The hash of a padded RSA identifier; the unhashed v1.5 forms have none
// (index -1).
static TEE_Result tee_algo_to_ltc_hashindex(uint32_t algo, int *ltc_hashindex)
{
	const char *name = nullptr;

	switch (algo) {
	case TEE_ALG_RSASSA_PKCS1_V1_5:
	case TEE_ALG_RSAES_PKCS1_V1_5:
		*ltc_hashindex = -1;
		return TEE_SUCCESS;
	case TEE_ALG_RSASSA_PKCS1_V1_5_MD5:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_MD5:
	case TEE_ALG_RSAES_PKCS1_OAEP_MGF1_MD5:
		name = "md5";
		break;
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA1:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA1:
	case TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA1:
		name = "sha1";
		break;
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA224:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA224:
	case TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA224:
		name = "sha224";
		break;
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA256:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA256:
	case TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA256:
		name = "sha256";
		break;
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA384:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA384:
	case TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA384:
		name = "sha384";
		break;
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA512:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA512:
	case TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA512:
		name = "sha512";
		break;
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
	*ltc_hashindex = find_hash(name);
	// The identifier is valid but its hash is not registered with the library. The separate code
	// lets sw_crypto_acipher_rsassa_verify tell this from an unknown algorithm.
	if (*ltc_hashindex < 0)
		return TEE_ERROR_NOT_SUPPORTED;
	return TEE_SUCCESS;
}

TEE_Result sw_crypto_acipher_rsaes_encrypt(uint32_t algo, struct rsa_public_key *key,
					   const uint8_t *label, size_t label_len,
					   const uint8_t *src, size_t src_len,
					   uint8_t *dst, size_t *dst_len)
{
	size_t mod_size = crypto_bignum_num_bytes(key->n);
	unsigned long out_len = 0;
	int padding = LTC_PKCS_1_OAEP;
	int hash_idx = -1;
	rsa_key ltc_key;
	TEE_Result res = TEE_SUCCESS;
	int ltc_res = 0;

	// The ciphertext is as wide as the modulus whatever the message length, so the room can be
	// checked before any work is done.
	if (*dst_len < mod_size) {
		*dst_len = mod_size;
		return TEE_ERROR_SHORT_BUFFER;
	}
	*dst_len = mod_size;
	res = tee_algo_to_ltc_hashindex(algo, &hash_idx);
	if (res)
		return res;
	if (algo == TEE_ALG_RSAES_PKCS1_V1_5)
		padding = LTC_PKCS_1_V1_5;

	ltc_public_key(&ltc_key, key);
	// The library wants an unsigned long that is the capacity on entry and the length written on
	// return, so it gets its own variable instead of dst_len.
	out_len = *dst_len;
	ltc_res = rsa_encrypt_key_ex(src, src_len, dst, &out_len, label, label_len, nullptr,
				     acipher_prng_index(), hash_idx, padding, &ltc_key);
	switch (ltc_res) {
	case CRYPT_OK:
		*dst_len = out_len;
		return TEE_SUCCESS;
	case CRYPT_INVALID_PACKET:
	case CRYPT_PK_INVALID_SIZE:
	case CRYPT_PK_INVALID_PADDING:
		EMSG("rsa_encrypt_key_ex() returned %d", ltc_res);
		return TEE_ERROR_BAD_PARAMETERS;
	default:
		return TEE_ERROR_GENERIC;
	}
}
RSA_ALIAS(crypto_acipher_rsaes_encrypt);

TEE_Result sw_crypto_acipher_rsaes_decrypt(uint32_t algo, struct rsa_keypair *key,
					   const uint8_t *label, size_t label_len,
					   const uint8_t *src, size_t src_len,
					   uint8_t *dst, size_t *dst_len)
{
	size_t mod_size = crypto_bignum_num_bytes(key->n);
	int padding = LTC_PKCS_1_OAEP;
	int hash_idx = -1;
	int ltc_stat = 0;
	unsigned long blen = 0;
	size_t buf_size = 0;
	uint8_t *buf = nullptr;
	rsa_key ltc_key;
	TEE_Result res = TEE_SUCCESS;
	int ltc_res = 0;

	res = tee_algo_to_ltc_hashindex(algo, &hash_idx);
	if (res) {
		EMSG("tee_algo_to_ltc_hashindex() returned %d", (int)res);
		return res;
	}
	if (algo == TEE_ALG_RSAES_PKCS1_V1_5) {
		padding = LTC_PKCS_1_V1_5;
		// A v1.5 block has at least 11 bytes of padding.
		if (mod_size < 11)
			return TEE_ERROR_BAD_PARAMETERS;
		// The longest message a v1.5 block can carry: 245 bytes for a 256-byte modulus.
		blen = mod_size - 11;
	} else {
		// An OAEP message is shorter than its ciphertext, so the ciphertext's length is room
		// enough.
		blen = src_len;
	}
	// An 11-byte modulus leaves blen at 0, and the allocation still asks for one byte. buf_size
	// also keeps the allocated size, because the library overwrites blen.
	buf_size = blen ? blen : 1;
	// Decrypting aside lets the function compare the real message length with *dst_len before it
	// touches dst.
	buf = (uint8_t *)mempool_alloc(mempool_default, buf_size);
	if (!buf)
		return TEE_ERROR_OUT_OF_MEMORY;
	// An empty label is passed as null, whatever pointer the caller gave with it.
	if (!label_len)
		label = nullptr;

	ltc_private_key(&ltc_key, key);
	ltc_res = rsa_decrypt_key_ex(src, src_len, buf, &blen, label, label_len, hash_idx,
				     padding, &ltc_stat, &ltc_key);
	switch (ltc_res) {
	case CRYPT_OK:
		// CRYPT_OK only says that the call ran; ltc_stat is 1 when the padding decoded to a
		// message. Both are needed before blen and buf mean anything.
		if (ltc_stat != 1) {
			EMSG("rsa_decrypt_key_ex() returned %d and %d", ltc_res, ltc_stat);
			res = TEE_ERROR_GENERIC;
		} else if (*dst_len < blen) {
			*dst_len = blen;
			res = TEE_ERROR_SHORT_BUFFER;
		} else {
			*dst_len = blen;
			memcpy(dst, buf, blen);
		}
		break;
	case CRYPT_INVALID_PACKET:
	case CRYPT_PK_INVALID_SIZE:
	case CRYPT_PK_INVALID_PADDING:
		EMSG("rsa_decrypt_key_ex() returned %d", ltc_res);
		res = TEE_ERROR_BAD_PARAMETERS;
		break;
	default:
		EMSG("rsa_decrypt_key_ex() returned %d", ltc_res);
		res = TEE_ERROR_GENERIC;
		break;
	}
	// Wipes by buf_size, since blen may by now be shorter than what was allocated.
	memzero_explicit(buf, buf_size);
	mempool_free(mempool_default, buf);
	return res;
}
RSA_ALIAS(crypto_acipher_rsaes_decrypt);

// The padding of a signature identifier, and its hash (-1 for none).
static TEE_Result rsassa_padding(uint32_t algo, int *padding, int *hash_idx)
{
	// The unhashed form returns at once with the padding that carries no DigestInfo. The others
	// only choose a padding here and leave the hash to tee_algo_to_ltc_hashindex, whose error
	// codes pass through.
	switch (algo) {
	case TEE_ALG_RSASSA_PKCS1_V1_5:
		*padding = LTC_PKCS_1_V1_5_NA1;
		*hash_idx = -1;
		return TEE_SUCCESS;
	case TEE_ALG_RSASSA_PKCS1_V1_5_MD5:
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA1:
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA224:
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA256:
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA384:
	case TEE_ALG_RSASSA_PKCS1_V1_5_SHA512:
		*padding = LTC_PKCS_1_V1_5;
		break;
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_MD5:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA1:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA224:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA256:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA384:
	case TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA512:
		*padding = LTC_PKCS_1_PSS;
		break;
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
	return tee_algo_to_ltc_hashindex(algo, hash_idx);
}

TEE_Result sw_crypto_acipher_rsassa_sign(uint32_t algo, struct rsa_keypair *key, int salt_len,
					 const uint8_t *msg, size_t msg_len,
					 uint8_t *sig, size_t *sig_len)
{
	size_t mod_size = crypto_bignum_num_bytes(key->n);
	unsigned long out_len = 0;
	int padding = 0;
	int hash_idx = -1;
	rsa_key ltc_key;

	if (rsassa_padding(algo, &padding, &hash_idx))
		return TEE_ERROR_BAD_PARAMETERS;
	// The order of the two tests matters: with the unhashed padding hash_idx is -1, and the first
	// test keeps it from indexing hash_descriptor. For the others the message is already a digest
	// and must have that hash's exact size, 32 bytes for SHA-256.
	if (padding != LTC_PKCS_1_V1_5_NA1 && msg_len != hash_descriptor[hash_idx].hashsize)
		return TEE_ERROR_BAD_PARAMETERS;
	if (*sig_len < mod_size) {
		*sig_len = mod_size;
		return TEE_ERROR_SHORT_BUFFER;
	}

	ltc_private_key(&ltc_key, key);
	out_len = *sig_len;
	// A library failure of whatever kind comes back as TEE_ERROR_BAD_PARAMETERS, with *sig_len
	// unchanged. salt_len matters only for PSS.
	if (rsa_sign_hash_ex(msg, msg_len, sig, &out_len, padding, nullptr, acipher_prng_index(),
			     hash_idx, salt_len, &ltc_key) != CRYPT_OK)
		return TEE_ERROR_BAD_PARAMETERS;
	*sig_len = out_len;
	return TEE_SUCCESS;
}
RSA_ALIAS(crypto_acipher_rsassa_sign);

// DigestInfo prefixes of the EMSA-PKCS1-v1_5 encoding (RFC 8017, 9.2).
struct digest_info {
	// Compared by strcmp with the name in hash_descriptor, so it must be spelled as the library
	// spells it.
	const char *hash;
	uint8_t len;
	// Sized for the longest prefix. Shorter ones are followed by zero fill, so code must copy len
	// bytes and not the whole array.
	uint8_t der[19];
};

// A hash that tee_algo_to_ltc_hashindex can return needs an entry here. Without one, v1_5_expected
// returns false and a v1.5 signature that the library accepted is refused.
static const struct digest_info digest_infos[] = {
	{ "md5", 18, { 0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7,
		       0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10 } },
	{ "sha1", 15, { 0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a,
			0x05, 0x00, 0x04, 0x14 } },
	{ "sha224", 19, { 0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
			  0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1c } },
	{ "sha256", 19, { 0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
			  0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20 } },
	{ "sha384", 19, { 0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
			  0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30 } },
	{ "sha512", 19, { 0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
			  0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40 } },
};

// The one valid EMSA-PKCS1-v1_5 encoding of the digest, in em_len bytes:
// 00 01 FF..FF 00 [DigestInfo] digest.
static bool v1_5_expected(uint8_t *em, size_t em_len, int padding, int hash_idx,
			  const uint8_t *hash, size_t hash_len)
{
	const struct digest_info *di = nullptr;
	size_t t_len = hash_len;

	// With the unhashed padding di stays null, and the tail of the block is the caller's digest
	// alone.
	if (padding == LTC_PKCS_1_V1_5) {
		for (const struct digest_info &d : digest_infos)
			if (!strcmp(d.hash, hash_descriptor[hash_idx].name))
				di = &d;
		if (!di)
			return false;
		t_len += di->len;
	}
	// The 11 bytes are the three fixed ones and at least eight of FF. The check also keeps the
	// subtractions below from wrapping around.
	if (em_len < t_len + 11)
		return false;
	em[0] = 0x00;
	em[1] = 0x01;
	// For a 256-byte block and SHA-256, t_len is 19 + 32 = 51. That gives 202 bytes of FF at 2 to
	// 203, the zero at 204, the prefix at 205 and the digest at 224.
	memset(em + 2, 0xff, em_len - t_len - 3);
	em[em_len - t_len - 1] = 0x00;
	if (di)
		memcpy(em + em_len - t_len, di->der, di->len);
	memcpy(em + em_len - hash_len, hash, hash_len);
	return true;
}

// The PSS decoding's report, as the library would make it.
static unsigned long pss_decode_reported(const uint8_t *hash, size_t hash_len, const uint8_t *em,
					 size_t em_len, unsigned long salt_len, int hash_idx,
					 unsigned long mod_bits)
{
	unsigned long res = CRYPT_ERROR;
	int stat = 0;

	// The encoding has ceil((modBits - 1) / 8) bytes: a whole leading
	// byte of the modulus's width must be zero.
	if ((mod_bits - 1) % 8 == 0) {
		// With a 2049-bit modulus em is 257 bytes but the encoding only 256, so the first byte
		// must be zero and is skipped. With 2048 bits the two widths agree and this branch is not
		// taken.
		if (em[0])
			goto out;
		em++;
		em_len--;
	}
	// res leaves its failing start value only if the call succeeds and stat is also 1; a bad
	// encoding may be reported through stat alone.
	if (pkcs_1_pss_decode(hash, hash_len, em, em_len, salt_len, hash_idx, mod_bits, &stat) ==
		    CRYPT_OK &&
	    stat == 1)
		res = 0;
out:
	// Both paths report here, into the link that confirm_signature pushed. Its check then compares
	// the returned value with this report.
	__ftmn_callee_done(FTMN_FUNC_HASH(pkcs_1_pss_decode), res);
	return res;
}

// Confirms a signature the library accepted, from its recovered encoding:
// PSS by the decoding, through a link of its own; v1.5 by comparing the
// whole encoding with the only valid one. Records one step in ftmn.
static unsigned long confirm_signature(struct ftmn *ftmn, const uint8_t *sig, size_t sig_len,
				       const uint8_t *hash, size_t hash_len, int padding,
				       int hash_idx, unsigned long salt_len, rsa_key *key)
{
	size_t mod_size = mp_unsigned_bin_size(key->N);
	unsigned long em_len = mod_size;
	// One allocation for two blocks: the recovered encoding in the first half and, for v1.5, the
	// expected one in the second.
	uint8_t *em = (uint8_t *)mempool_alloc(mempool_default, 2 * mod_size);
	uint8_t *exp = em + mod_size;
	unsigned long res = CRYPT_ERROR;
	int cmp = 0;

	if (!em)
		goto fail;
	// The public operation turns the signature back into its padded block. The full modulus width
	// is required because the decoding and the comparison below work on mod_size bytes.
	if (ltc_mp.rsa_me(sig, sig_len, em, &em_len, PK_PUBLIC, key) != CRYPT_OK ||
	    em_len != mod_size)
		goto fail;

	if (padding == LTC_PKCS_1_PSS) {
		// The link has to be in place before the decoding reports into it, and is popped only
		// after the result has been checked against that report.
		FTMN_PUSH_LINKED_CALL(ftmn, FTMN_FUNC_HASH(pkcs_1_pss_decode));
		res = pss_decode_reported(hash, hash_len, em, em_len, salt_len, hash_idx,
					  mp_count_bits(key->N));
		FTMN_SET_CHECK_RES_FROM_CALL(ftmn, FTMN_INCR0, res);
		FTMN_POP_LINKED_CALL(ftmn);
	} else {
		if (!v1_5_expected(exp, mod_size, padding, hash_idx, hash, hash_len))
			goto fail;
		cmp = consttime_memcmp(em, exp, mod_size);
		FTMN_SET_CHECK_RES_MEMCMP(ftmn, FTMN_INCR0, cmp, consttime_memcmp, em, exp,
					  mod_size);
		// A non-zero comparison stays non-zero through the casts, so 0 still means a match and
		// nothing else.
		res = (unsigned long)(long)cmp;
	}
	goto out;
fail:
	res = CRYPT_ERROR;
	// The failing paths record a step too. The caller's final check expects exactly one from this
	// function, whichever way it ends.
	FTMN_SET_CHECK_RES_NOT_ZERO(ftmn, FTMN_INCR0, res);
out:
	if (em) {
		memzero_explicit(em, 2 * mod_size);
		mempool_free(mempool_default, em);
	}
	return res;
}

// LibTomCrypt's verification, reporting into the current link as
// rsa_verify_hash_ex (LibTomCrypt 1.18.2 makes no reports of its own). Its
// report is 0 only when the library accepted the signature and the second
// confirmation agreed; a disagreement is turned into a refusal.
static int rsa_verify_hash_ex_reported(const uint8_t *sig, size_t sig_len, const uint8_t *hash,
				       size_t hash_len, int padding, int hash_idx,
				       unsigned long salt_len, int *stat, rsa_key *key)
{
	struct ftmn ftmn = { };
	unsigned long res = CRYPT_ERROR;
	int err = rsa_verify_hash_ex(sig, sig_len, hash, hash_len, padding, hash_idx, salt_len,
				     stat, key);

	if (err == CRYPT_OK && *stat == 1) {
		res = confirm_signature(&ftmn, sig, sig_len, hash, hash_len, padding, hash_idx,
					salt_len, key);
		// err stays CRYPT_OK here, so clearing *stat is what tells the caller of the refusal,
		// while res carries the failure into the report.
		if (res) {
			EMSG("RSA signature accepted but not confirmed");
			*stat = 0;
		}
	} else {
		// The library can return CRYPT_OK with *stat at 0 for a signature that does not match.
		// Reporting err as it is would then read as success, so CRYPT_ERROR takes its place.
		res = err ? (unsigned long)err : (unsigned long)CRYPT_ERROR;
		FTMN_SET_CHECK_RES_NOT_ZERO(&ftmn, FTMN_INCR0, res);
	}
	// Each branch above has recorded one step, either here or in confirm_signature, which is the
	// count demanded. A new branch must keep to that.
	___ftmn_callee_done_check(&ftmn, FTMN_FUNC_HASH(rsa_verify_hash_ex), FTMN_INCR1,
				  FTMN_STEP_COUNT(1), res);
	return err;
}

TEE_Result sw_crypto_acipher_rsassa_verify(uint32_t algo, struct rsa_public_key *key,
					   int salt_len, const uint8_t *msg, size_t msg_len,
					   const uint8_t *sig, size_t sig_len)
{
	struct ftmn ftmn = { };
	size_t mod_size = 0;
	int padding = 0;
	int hash_idx = -1;
	int stat = 0;
	int ltc_res = 0;
	rsa_key ltc_key;
	TEE_Result res = TEE_SUCCESS;

	// Callers link this function under the interface's name.
	FTMN_CALLEE_SWAP_HASH(FTMN_FUNC_HASH(crypto_acipher_rsassa_verify));

	res = rsassa_padding(algo, &padding, &hash_idx);
	if (res) {
		// An unknown algorithm is a parameter error, an unregistered
		// hash is not supported.
		if (res != TEE_ERROR_NOT_SUPPORTED)
			res = TEE_ERROR_BAD_PARAMETERS;
		// Failures up to this kind of jump happen before a link is pushed, so the fail label has
		// none to pop and only reports a non-zero result.
		goto fail;
	}
	if (padding != LTC_PKCS_1_V1_5_NA1 && msg_len != hash_descriptor[hash_idx].hashsize) {
		res = TEE_ERROR_BAD_PARAMETERS;
		goto fail;
	}
	mod_size = crypto_bignum_num_bytes(key->n);
	// A signature shorter than the modulus is answered as invalid, not as a bad parameter.
	if (sig_len < mod_size) {
		res = TEE_ERROR_SIGNATURE_INVALID;
		goto fail;
	}

	ltc_public_key(&ltc_key, key);
	// Must come before the call, since rsa_verify_hash_ex_reported leaves its report in the
	// current link.
	FTMN_PUSH_LINKED_CALL(&ftmn, FTMN_FUNC_HASH(rsa_verify_hash_ex));
	ltc_res = rsa_verify_hash_ex_reported(sig, sig_len, msg, msg_len, padding, hash_idx,
					      salt_len, &stat, &ltc_key);
	res = acipher_verify_result(ltc_res, stat);
	// On success both sides hold 0, so the result can be checked against the callee's report. On
	// failure res is a TEE code while the report holds a library code, so the two would not match
	// and only being non-zero is checked.
	if (res == TEE_SUCCESS)
		FTMN_SET_CHECK_RES_FROM_CALL(&ftmn, FTMN_INCR0, res);
	else
		FTMN_SET_CHECK_RES_NOT_ZERO(&ftmn, FTMN_INCR0, res);
	FTMN_POP_LINKED_CALL(&ftmn);
	// Reports to this function's own caller, after checking that the one step recorded above took
	// place.
	FTMN_CALLEE_DONE_CHECK(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(1), res);
	return res;
fail:
	FTMN_CALLEE_DONE_NOT_ZERO(res);
	return res;
}
RSA_ALIAS(crypto_acipher_rsassa_verify);
