// The ECC bridge: keys that the driver registered under CRYPTO_ECC
// allocates, with operations that check arguments and sizes before the
// driver sees them.
#include <crypto/crypto_impl.h>
#include <drivers/crypto/drvcrypt_acipher.h>
#include <stdint.h>
#include <tee_api_defines.h>

// An SM2 ciphertext: format byte, C1's two coordinates, the 32-byte SM3
// hash C3, then as many masked bytes as the message has.
#define SM2_POINT_UNCOMPRESSED 0x04
#define SM2_C3_SIZE 32

// Looked up afresh by each operation. The result may be null, and a registered driver may lack a
// hook, so callers test both before the call.
static const struct drvcrypt_ecc *ecc_driver(void)
{
	return (const struct drvcrypt_ecc *)drvcrypt_get_ops(CRYPTO_ECC);
}

// Width in bytes of one coordinate or scalar, rounded up: P-521 needs 66 bytes because 65 hold
// just 520 bits. Zero marks a curve that is not handled here, and callers must test for it before
// they use it as a size.
static size_t get_ecc_key_size_bytes(uint32_t curve)
{
	switch (curve) {
	case TEE_ECC_CURVE_NIST_P192: return 24;
	case TEE_ECC_CURVE_NIST_P224: return 28;
	case TEE_ECC_CURVE_NIST_P256: return 32;
	case TEE_ECC_CURVE_NIST_P384: return 48;
	case TEE_ECC_CURVE_NIST_P521: return 66;
	case TEE_ECC_CURVE_SM2: return 32;
	default: return 0;
	}
}

// ECDSA and ECDH identifiers name their curve in bits 15:12.
static bool algo_suits_curve(uint32_t algo, uint32_t curve)
{
	uint32_t cls = TEE_ALG_GET_CLASS(algo);
	uint32_t main_alg = TEE_ALG_GET_MAIN_ALG(algo);

	if (algo == TEE_ALG_SM2_DSA_SM3)
		return curve == TEE_ECC_CURVE_SM2;
	// The class and the main algorithm must both match before the curve bits mean anything. For
	// example, 0x70003041 is ECDSA with 3 in bits 15:12, which is the value of
	// TEE_ECC_CURVE_NIST_P256.
	if ((cls == TEE_OPERATION_ASYMMETRIC_SIGNATURE && main_alg == TEE_MAIN_ALGO_ECDSA) ||
	    (cls == TEE_OPERATION_KEY_DERIVATION && main_alg == TEE_MAIN_ALGO_ECDH))
		return ((algo >> 12) & 0xF) == curve;
	return false;
}

// P-521's size in bits is not a whole number of bytes.
static TEE_Result ecc_generate_keypair(struct ecc_keypair *key, size_t size_bits)
{
	const struct drvcrypt_ecc *ecc = ecc_driver();
	size_t bytes = get_ecc_key_size_bytes(key->curve);

	if (!ecc || !ecc->gen_keypair)
		return TEE_ERROR_NOT_IMPLEMENTED;
	// The caller's size is overwritten, so the key's curve alone decides. P-384 gives 48 * 8 =
	// 384, while 66 * 8 would give 528 for P-521, hence the literal.
	size_bits = key->curve == TEE_ECC_CURVE_NIST_P521 ? 521 : bytes * 8;
	return ecc->gen_keypair(key, size_bits);
}

// Shared by signing and verification. On success *size is nonzero and holds the width of one
// signature half; a signature is r followed by s, so callers work with 2 * size.
static TEE_Result sign_checks(uint32_t algo, uint32_t curve, const uint8_t *msg,
			      size_t *size)
{
	if (!msg || !algo_suits_curve(algo, curve))
		return TEE_ERROR_BAD_PARAMETERS;
	*size = get_ecc_key_size_bytes(curve);
	if (!*size)
		return TEE_ERROR_BAD_PARAMETERS;
	return TEE_SUCCESS;
}

static TEE_Result ecc_sign(uint32_t algo, struct ecc_keypair *key, const uint8_t *msg,
			   size_t msg_len, uint8_t *sig, size_t *sig_len)
{
	const struct drvcrypt_ecc *ecc = ecc_driver();
	struct drvcrypt_sign_data sdata = {};
	TEE_Result res = TEE_ERROR_GENERIC;
	size_t size = 0;

	if (!key || !sig_len)
		return TEE_ERROR_BAD_PARAMETERS;
	res = sign_checks(algo, key->curve, msg, &size);
	if (res)
		return res;
	// Tested before sig is, so a caller can pass a null sig with a length of 0 to learn the size:
	// 64 for P-256.
	if (*sig_len < 2 * size) {
		*sig_len = 2 * size;
		return TEE_ERROR_SHORT_BUFFER;
	}
	if (!sig)
		return TEE_ERROR_BAD_PARAMETERS;
	if (!ecc || !ecc->sign)
		return TEE_ERROR_NOT_IMPLEMENTED;
	// The signature length goes in as the buffer's capacity and is read back from the same field
	// after the call.
	sdata = { algo, key, size, { (uint8_t *)msg, msg_len }, { sig, *sig_len } };
	res = ecc->sign(&sdata);
	// On any other error the caller's length stays as it was.
	if (res == TEE_SUCCESS || res == TEE_ERROR_SHORT_BUFFER)
		*sig_len = sdata.signature.length;
	return res;
}

static TEE_Result ecc_verify(uint32_t algo, struct ecc_public_key *key, const uint8_t *msg,
			     size_t msg_len, const uint8_t *sig, size_t sig_len)
{
	const struct drvcrypt_ecc *ecc = ecc_driver();
	struct drvcrypt_sign_data sdata = {};
	TEE_Result res = TEE_ERROR_GENERIC;
	size_t size = 0;

	if (!key || !sig)
		return TEE_ERROR_BAD_PARAMETERS;
	res = sign_checks(algo, key->curve, msg, &size);
	if (res)
		return res;
	// The length must match exactly, 64 bytes for P-256. A wrong length counts as a failed
	// verification, not as a bad parameter.
	if (sig_len != 2 * size)
		return TEE_ERROR_SIGNATURE_INVALID;
	if (!ecc || !ecc->verify)
		return TEE_ERROR_NOT_IMPLEMENTED;
	sdata = { algo, key, size, { (uint8_t *)msg, msg_len }, { (uint8_t *)sig, sig_len } };
	return ecc->verify(&sdata);
}

static TEE_Result ecc_shared_secret(struct ecc_keypair *private_key,
				    struct ecc_public_key *public_key, void *secret,
				    unsigned long *secret_len)
{
	const struct drvcrypt_ecc *ecc = ecc_driver();
	struct drvcrypt_secret_data sdata = {};
	TEE_Result res = TEE_ERROR_GENERIC;
	size_t size = 0;

	if (!private_key || !public_key || !secret_len)
		return TEE_ERROR_BAD_PARAMETERS;
	size = get_ecc_key_size_bytes(private_key->curve);
	// Two keys can agree on a curve that has no known size, so equality alone is not enough; the
	// size test refuses that pair.
	if (private_key->curve != public_key->curve || !size)
		return TEE_ERROR_BAD_PARAMETERS;
	// The secret is one coordinate wide, 66 bytes for P-521. As in ecc_sign, the size can be asked
	// for with a null buffer.
	if (*secret_len < size) {
		*secret_len = size;
		return TEE_ERROR_SHORT_BUFFER;
	}
	if (!secret)
		return TEE_ERROR_BAD_PARAMETERS;
	if (!ecc || !ecc->shared_secret)
		return TEE_ERROR_NOT_IMPLEMENTED;
	sdata = { private_key, public_key, size, { (uint8_t *)secret, *secret_len } };
	res = ecc->shared_secret(&sdata);
	if (res == TEE_SUCCESS || res == TEE_ERROR_SHORT_BUFFER)
		*secret_len = sdata.secret.length;
	return res;
}

// The driver sees the ciphertext after its format byte.
static TEE_Result ecc_decrypt(struct ecc_keypair *key, const uint8_t *src, size_t src_len,
			      uint8_t *dst, size_t *dst_len)
{
	const struct drvcrypt_ecc *ecc = ecc_driver();
	struct drvcrypt_ecc_ed cdata = {};
	TEE_Result res = TEE_ERROR_GENERIC;
	size_t size = 0;
	size_t overhead = 0;

	// Unlike in ecc_sign, a null dst is refused before any size is reported, so a size query needs
	// a real pointer and a short length.
	if (!key || !src || !dst || !dst_len)
		return TEE_ERROR_BAD_PARAMETERS;
	if (!ecc || !ecc->decrypt || key->curve != TEE_ECC_CURVE_SM2)
		return TEE_ERROR_NOT_IMPLEMENTED;
	// Must come before the switch, which reads the first byte.
	if (!src_len)
		return TEE_ERROR_BAD_PARAMETERS;
	switch (src[0]) {
	case SM2_POINT_UNCOMPRESSED:
		break;
	// Compressed and hybrid point encodings are well formed but not handled, so they get a
	// different error from an unknown format byte.
	case 0x02: case 0x03: case 0x06: case 0x07:
		return TEE_ERROR_NOT_SUPPORTED;
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
	size = get_ecc_key_size_bytes(key->curve);
	// For SM2 this is 1 + 64 + 32 = 97, so a ciphertext of 100 bytes carries a 3-byte message.
	overhead = 1 + 2 * size + SM2_C3_SIZE;
	// Keeps the subtractions below from wrapping. A length equal to the overhead passes and means
	// an empty message.
	if (src_len < overhead)
		return TEE_ERROR_BAD_PARAMETERS;
	if (*dst_len < src_len - overhead) {
		*dst_len = src_len - overhead;
		return TEE_ERROR_SHORT_BUFFER;
	}
	// The plaintext capacity is the exact message length, even when the caller's buffer is larger.
	cdata = { TEE_ALG_SM2_PKE, key, size, { dst, src_len - overhead },
		  { (uint8_t *)src + 1, src_len - 1 } };
	res = ecc->decrypt(&cdata);
	if (res == TEE_SUCCESS || res == TEE_ERROR_SHORT_BUFFER)
		*dst_len = cdata.plaintext.length;
	return res;
}

static TEE_Result ecc_encrypt(struct ecc_public_key *key, const uint8_t *src, size_t src_len,
			      uint8_t *dst, size_t *dst_len)
{
	const struct drvcrypt_ecc *ecc = ecc_driver();
	struct drvcrypt_ecc_ed cdata = {};
	TEE_Result res = TEE_ERROR_GENERIC;
	size_t size = 0;
	size_t needed = 0;

	if (!key || !src || !dst || !dst_len)
		return TEE_ERROR_BAD_PARAMETERS;
	if (!ecc || !ecc->encrypt || key->curve != TEE_ECC_CURVE_SM2)
		return TEE_ERROR_NOT_IMPLEMENTED;
	size = get_ecc_key_size_bytes(key->curve);
	// Guarantees that the sum below cannot wrap to a small value and pass the buffer test.
	if (src_len > SIZE_MAX - (1 + 2 * size + SM2_C3_SIZE))
		return TEE_ERROR_BAD_PARAMETERS;
	needed = 1 + 2 * size + SM2_C3_SIZE + src_len;
	if (*dst_len < needed) {
		*dst_len = needed;
		return TEE_ERROR_SHORT_BUFFER;
	}
	// The format byte is written here and the driver fills in from dst + 1, so one is added to its
	// length afterwards. A 16-byte message needs 113 bytes, of which the driver is given 112.
	dst[0] = SM2_POINT_UNCOMPRESSED;
	cdata = { TEE_ALG_SM2_PKE, key, size, { (uint8_t *)src, src_len },
		  { dst + 1, needed - 1 } };
	res = ecc->encrypt(&cdata);
	if (res == TEE_SUCCESS || res == TEE_ERROR_SHORT_BUFFER)
		*dst_len = cdata.ciphertext.length + 1;
	return res;
}

// Does nothing for a null key, or when no driver or no free hook is present.
static void ecc_free_public_key(struct ecc_public_key *key)
{
	const struct drvcrypt_ecc *ecc = ecc_driver();

	if (key && ecc && ecc->free_publickey)
		ecc->free_publickey(key);
}

// alloc_ecc_key stores this table in the key, which is how later operations on the key come back
// to these functions.
static const struct crypto_ecc_keypair_ops ecc_keypair_ops = {
	.generate = ecc_generate_keypair,
	.sign = ecc_sign,
	.shared_secret = ecc_shared_secret,
	.decrypt = ecc_decrypt,
};

static const struct crypto_ecc_public_ops ecc_public_key_ops = {
	.free = ecc_free_public_key,
	.verify = ecc_verify,
	.encrypt = ecc_encrypt,
};

// SM2 key exchange is software's: the driver is never offered it.
template <typename Key, typename Ops>
static TEE_Result alloc_ecc_key(Key *key, uint32_t type, size_t size_bits,
				TEE_Result (*drvcrypt_ecc::*alloc)(Key *, uint32_t, size_t),
				const Ops *ops, uint32_t ecdsa_type, uint32_t ecdh_type,
				uint32_t sm2_dsa_type, uint32_t sm2_pke_type)
{
	const struct drvcrypt_ecc *ecc = ecc_driver();
	TEE_Result res = TEE_ERROR_GENERIC;

	if (!key || !size_bits)
		return TEE_ERROR_BAD_PARAMETERS;
	// The four identifiers come from the wrapper, so a public key type passed to the key pair
	// allocator is refused here, and the reverse.
	if (type != ecdsa_type && type != ecdh_type && type != sm2_dsa_type &&
	    type != sm2_pke_type)
		return TEE_ERROR_NOT_IMPLEMENTED;
	// alloc selects a hook inside the driver's record; the hook itself may be null.
	if (!ecc || !(ecc->*alloc))
		return TEE_ERROR_NOT_IMPLEMENTED;
	res = (ecc->*alloc)(key, type, size_bits);
	if (res == TEE_SUCCESS) {
		// Bound only after the driver succeeded. An SM2 type implies its curve, whereas for ECDSA
		// and ECDH this function leaves the curve field alone.
		key->ops = ops;
		if (type == sm2_dsa_type || type == sm2_pke_type)
			key->curve = TEE_ECC_CURVE_SM2;
	}
	return res;
}

// The member pointer and the table fix the template's types, so the key pair and public key
// versions share one body.
TEE_Result drvcrypt_asym_alloc_ecc_keypair(struct ecc_keypair *key, uint32_t type,
					   size_t size_bits)
{
	return alloc_ecc_key(key, type, size_bits, &drvcrypt_ecc::alloc_keypair,
			     &ecc_keypair_ops, TEE_TYPE_ECDSA_KEYPAIR, TEE_TYPE_ECDH_KEYPAIR,
			     TEE_TYPE_SM2_DSA_KEYPAIR, TEE_TYPE_SM2_PKE_KEYPAIR);
}

TEE_Result drvcrypt_asym_alloc_ecc_public_key(struct ecc_public_key *key, uint32_t type,
					      size_t size_bits)
{
	return alloc_ecc_key(key, type, size_bits, &drvcrypt_ecc::alloc_publickey,
			     &ecc_public_key_ops, TEE_TYPE_ECDSA_PUBLIC_KEY,
			     TEE_TYPE_ECDH_PUBLIC_KEY, TEE_TYPE_SM2_DSA_PUBLIC_KEY,
			     TEE_TYPE_SM2_PKE_PUBLIC_KEY);
}
