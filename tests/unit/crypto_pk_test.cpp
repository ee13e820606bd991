// The software public-key providers against OpenSSL in both directions
// (RSA, DSA, DH, ECDSA and ECDH), known answers (RSA v1.5 signatures are
// deterministic; RFC 6979's ECDSA example), the refusals of each scheme,
// the fault-mitigation record of RSA verification, and the scratch pool
// running out inside RSA-4096.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <fault_mitigation.h>
#include <gtest/gtest.h>
#include <mempool.h>
#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <tee_api_defines.h>
#include <tomcrypt.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../../core/lib/libtomcrypt/mpi_mem.h"
#include "fake_crypto_env.h"
#include "fake_heap_env.h"

namespace {

using bytes = std::vector<uint8_t>;
using bn_ptr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Draws from OpenSSL's generator, so the data differ from run to run; a failure that depends on
// them cannot be replayed from the test's name alone.
bytes random_bytes(size_t n)
{
	bytes v(n);

	RAND_bytes(v.data(), (int)n);
	return v;
}

// Big-endian bytes without leading zeros. Zero becomes an empty vector, and a value with a small
// top byte comes out shorter than its field, so callers that need a fixed width have to pad it on
// the left.
bytes bin(const BIGNUM *b)
{
	bytes v(BN_num_bytes(b));

	BN_bn2bin(b, v.data());
	return v;
}

// Carries a number from OpenSSL into the interface's type by way of its big-endian bytes. It
// returns void because ASSERT needs that; a failure ends this helper but not the function that
// called it.
void set(struct bignum *dst, const BIGNUM *src)
{
	bytes v = bin(src);

	ASSERT_EQ(crypto_bignum_bin2bn(v.data(), v.size(), dst), TEE_SUCCESS);
}

// The same conversion for the interface's numbers, so values from both libraries can be compared
// as byte vectors.
bytes bin(struct bignum *b)
{
	bytes v(crypto_bignum_num_bytes(b));

	crypto_bignum_bn2bin(b, v.data());
	return v;
}

// The returned pointer owns a new BIGNUM. Where an OpenSSL set0 function takes ownership, callers
// hand it over with release(), since otherwise both sides would free it.
bn_ptr to_bn(struct bignum *b)
{
	bytes v = bin(b);

	return bn_ptr(BN_bin2bn(v.data(), (int)v.size(), nullptr), BN_free);
}

bn_ptr to_bn(const bytes &v)
{
	return bn_ptr(BN_bin2bn(v.data(), (int)v.size(), nullptr), BN_free);
}

// Reads pairs of digits and stops at the first incomplete one, so a single digit at the end is
// dropped. A pair with no hex digit at its start makes std::stoul throw.
bytes hexbytes(const char *hex)
{
	bytes v;

	for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
		v.push_back((uint8_t)std::stoul(std::string(hex + i, 2), nullptr, 16));
	return v;
}

// ---- RSA ----

struct hash_case {
	const char *name;
	const EVP_MD *(*md)(void);
	int nid;
	// Digest length in bytes. The tests also use it as the PSS salt length and to work out how
	// much OAEP can carry.
	size_t len;
	// The same hash under three schemes: the PKCS #1 v1.5 signature, the PSS signature and OAEP
	// encryption.
	uint32_t v1_5;
	uint32_t pss;
	uint32_t oaep;
};

const hash_case hashes[] = {
	{ "md5", EVP_md5, NID_md5, 16, TEE_ALG_RSASSA_PKCS1_V1_5_MD5,
	  TEE_ALG_RSASSA_PKCS1_PSS_MGF1_MD5, TEE_ALG_RSAES_PKCS1_OAEP_MGF1_MD5 },
	{ "sha1", EVP_sha1, NID_sha1, 20, TEE_ALG_RSASSA_PKCS1_V1_5_SHA1,
	  TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA1, TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA1 },
	{ "sha224", EVP_sha224, NID_sha224, 28, TEE_ALG_RSASSA_PKCS1_V1_5_SHA224,
	  TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA224, TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA224 },
	{ "sha256", EVP_sha256, NID_sha256, 32, TEE_ALG_RSASSA_PKCS1_V1_5_SHA256,
	  TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA256, TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA256 },
	{ "sha384", EVP_sha384, NID_sha384, 48, TEE_ALG_RSASSA_PKCS1_V1_5_SHA384,
	  TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA384, TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA384 },
	{ "sha512", EVP_sha512, NID_sha512, 64, TEE_ALG_RSASSA_PKCS1_V1_5_SHA512,
	  TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA512, TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA512 },
};

// One OpenSSL key and the same key in the interface's records.
struct rsa_fixture {
	// Owned by the fixture, like the two records below. The interface's numbers are filled from
	// this key by value, so neither library refers to the other's memory.
	RSA *ossl = nullptr;
	struct rsa_keypair kp = { };
	struct rsa_public_key pub = { };
	size_t size = 0;

	// Generates the key with OpenSSL and copies each number into the key pair, CRT values
	// included, and e and n into the public key. Both libraries then work with one key, which the
	// comparisons of signatures and ciphertexts rely on.
	explicit rsa_fixture(int bits)
	{
		bn_ptr e(BN_new(), BN_free);
		const BIGNUM *n, *ee, *d, *p, *q, *dp, *dq, *qp;

		BN_set_word(e.get(), 65537);
		ossl = RSA_new();
		EXPECT_EQ(RSA_generate_key_ex(ossl, bits, e.get(), nullptr), 1);
		// The get0 calls lend pointers into the OpenSSL key; they are not freed here and stay
		// valid as long as ossl does.
		RSA_get0_key(ossl, &n, &ee, &d);
		RSA_get0_factors(ossl, &p, &q);
		RSA_get0_crt_params(ossl, &dp, &dq, &qp);
		EXPECT_EQ(sw_crypto_acipher_alloc_rsa_keypair(&kp, bits), TEE_SUCCESS);
		EXPECT_EQ(sw_crypto_acipher_alloc_rsa_public_key(&pub, bits), TEE_SUCCESS);
		set(kp.e, ee);
		set(kp.d, d);
		set(kp.n, n);
		set(kp.p, p);
		set(kp.q, q);
		set(kp.dp, dp);
		set(kp.dq, dq);
		set(kp.qp, qp);
		set(pub.e, ee);
		set(pub.n, n);
		// Modulus length in bytes, 256 for 2048 bits. Buffers and expected lengths in the tests
		// are derived from it.
		size = (size_t)RSA_size(ossl);
	}
	~rsa_fixture()
	{
		sw_crypto_acipher_free_rsa_keypair(&kp);
		sw_crypto_acipher_free_rsa_public_key(&pub);
		RSA_free(ossl);
	}
};

class Rsa : public ::testing::Test {
protected:
	// One key for the whole suite, because generating RSA keys is slow. Tests share it and must
	// leave its numbers unchanged; a test that needs a different key pair works on a copy of the
	// record.
	static void SetUpTestSuite() { key = new rsa_fixture(2048); }
	static void TearDownTestSuite() { delete key; }
	static rsa_fixture *key;

	// Signs with the shared key and expects success. The buffer starts at the modulus size and is
	// cut to the length reported back, so a wrong length also shows up when signatures are
	// compared.
	bytes sign(uint32_t algo, const bytes &msg, int salt = 0)
	{
		bytes sig(key->size);
		size_t len = sig.size();

		EXPECT_EQ(crypto_acipher_rsassa_sign(algo, &key->kp, salt, msg.data(), msg.size(),
						     sig.data(), &len),
			  TEE_SUCCESS);
		sig.resize(len);
		return sig;
	}
	// Returns the result unchecked, so the same helper serves both accepted and refused
	// signatures.
	TEE_Result verify(uint32_t algo, const bytes &msg, const bytes &sig, int salt = 0)
	{
		return crypto_acipher_rsassa_verify(algo, &key->pub, salt, msg.data(), msg.size(),
						    sig.data(), sig.size());
	}
	// The private-key raw operation: a "signature" over any encoding
	// below the modulus (else empty).
	bytes raw_sign(const bytes &em)
	{
		bytes out(key->size);
		size_t len = out.size();

		// An encoding whose value is not below the modulus is refused by the raw operation; the
		// empty vector tells the caller that no signature for it exists.
		if (crypto_acipher_rsanopad_decrypt(&key->kp, em.data(), em.size(), out.data(),
						    &len))
			return bytes();
		out.resize(len);
		// The raw operation drops leading zeros, but a signature has to be as long as the modulus.
		// A 255-byte result gets one zero in front.
		out.insert(out.begin(), key->size - len, 0);
		return out;
	}
};
rsa_fixture *Rsa::key;

TEST_F(Rsa, SignaturesAgreeWithOpenSslBothWays)
{
	for (const hash_case &h : hashes) {
		SCOPED_TRACE(h.name);
		bytes digest = random_bytes(h.len);

		// PKCS #1 v1.5 is deterministic: the same bytes as OpenSSL.
		bytes want(key->size);
		unsigned int want_len = 0;

		ASSERT_EQ(RSA_sign(h.nid, digest.data(), h.len, want.data(), &want_len, key->ossl),
			  1);
		bytes sig = sign(h.v1_5, digest);
		EXPECT_EQ(sig, want);
		EXPECT_EQ(verify(h.v1_5, digest, want), TEE_SUCCESS);

		// PSS: ours verified there, theirs here.
		bytes pss = sign(h.pss, digest, (int)h.len);
		bytes em(key->size);

		// The raw public operation recovers the PSS encoding from our signature, so that OpenSSL
		// can check it as a separate step. PSS is salted, so the signature bytes themselves cannot
		// be compared as with v1.5.
		ASSERT_EQ(RSA_public_decrypt((int)pss.size(), pss.data(), em.data(), key->ossl,
					     RSA_NO_PADDING),
			  (int)key->size);
		EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key->ossl, digest.data(), h.md(), h.md(),
						    em.data(), (int)h.len),
			  1);
		// Now the other direction: em is reused for a new encoding with a fresh salt, and the raw
		// private operation below turns it into a signature.
		ASSERT_EQ(RSA_padding_add_PKCS1_PSS_mgf1(key->ossl, em.data(), digest.data(),
							 h.md(), h.md(), (int)h.len),
			  1);
		bytes theirs(key->size);

		ASSERT_EQ(RSA_private_encrypt((int)em.size(), em.data(), theirs.data(), key->ossl,
					      RSA_NO_PADDING),
			  (int)key->size);
		EXPECT_EQ(verify(h.pss, digest, theirs, (int)h.len), TEE_SUCCESS);
		// Another salt length is another signature.
		EXPECT_EQ(verify(h.pss, digest, theirs, (int)h.len - 1),
			  TEE_ERROR_SIGNATURE_INVALID);
	}

	// The unhashed v1.5 form signs the message as it is.
	bytes msg = random_bytes(35);
	bytes want(key->size);

	// For signatures this padding puts the 35 bytes behind 00 01 FF.. 00 with no hash identifier,
	// which is what the unhashed algorithm has to reproduce.
	ASSERT_EQ(RSA_private_encrypt((int)msg.size(), msg.data(), want.data(), key->ossl,
				      RSA_PKCS1_PADDING),
		  (int)key->size);
	EXPECT_EQ(sign(TEE_ALG_RSASSA_PKCS1_V1_5, msg), want);
	EXPECT_EQ(verify(TEE_ALG_RSASSA_PKCS1_V1_5, msg, want), TEE_SUCCESS);
}

TEST_F(Rsa, EncryptionAgreesWithOpenSslBothWays)
{
	const bytes label = { 'l', 'a', 'b', 'e', 'l' };

	for (const hash_case &h : hashes) {
		for (bool with_label : { false, true }) {
			SCOPED_TRACE(std::string(h.name) + (with_label ? " label" : ""));
			const bytes &l = with_label ? label : bytes();
			// The longest message OAEP can carry: two digests and two bytes are overhead. With a
			// 256-byte modulus that leaves 222 bytes for MD5 and 126 for SHA-512.
			bytes msg = random_bytes(key->size - 2 * h.len - 2);
			bytes em(key->size), ct(key->size), out(key->size);
			size_t len = out.size();

			// Encrypted there, decrypted here.
			ASSERT_EQ(RSA_padding_add_PKCS1_OAEP_mgf1(em.data(), (int)em.size(),
								  msg.data(), (int)msg.size(),
								  l.data(), (int)l.size(), h.md(),
								  h.md()),
				  1);
			ASSERT_EQ(RSA_public_encrypt((int)em.size(), em.data(), ct.data(),
						     key->ossl, RSA_NO_PADDING),
				  (int)key->size);
			ASSERT_EQ(crypto_acipher_rsaes_decrypt(h.oaep, &key->kp, l.data(), l.size(),
							       ct.data(), ct.size(), out.data(),
							       &len),
				  TEE_SUCCESS);
			EXPECT_EQ(bytes(out.begin(), out.begin() + len), msg);

			// Encrypted here, decrypted there.
			len = ct.size();
			ASSERT_EQ(crypto_acipher_rsaes_encrypt(h.oaep, &key->pub, l.data(), l.size(),
							       msg.data(), msg.size(), ct.data(),
							       &len),
				  TEE_SUCCESS);
			EXPECT_EQ(len, key->size);
			ASSERT_EQ(RSA_private_decrypt((int)ct.size(), ct.data(), em.data(),
						      key->ossl, RSA_NO_PADDING),
				  (int)key->size);
			bytes got(key->size);
			// The raw decryption returns the whole block with its leading zero byte; the check is
			// given the part after it, hence the + 1 and the size less one. It returns the message
			// length, or -1 on bad padding.
			int n = RSA_padding_check_PKCS1_OAEP_mgf1(got.data(), (int)got.size(),
								  em.data() + 1,
								  (int)em.size() - 1,
								  (int)key->size, l.data(),
								  (int)l.size(), h.md(), h.md());
			ASSERT_EQ(n, (int)msg.size());
			EXPECT_EQ(bytes(got.begin(), got.begin() + n), msg);
			// One byte more than OAEP can carry.
			bytes big = random_bytes(msg.size() + 1);

			len = ct.size();
			EXPECT_EQ(crypto_acipher_rsaes_encrypt(h.oaep, &key->pub, nullptr, 0,
							       big.data(), big.size(), ct.data(),
							       &len),
				  TEE_ERROR_BAD_PARAMETERS);
		}
	}

	// PKCS #1 v1.5 encryption, both ways.
	bytes msg = random_bytes(key->size - 11), ct(key->size), out(key->size);
	size_t len = out.size();

	ASSERT_EQ(RSA_public_encrypt((int)msg.size(), msg.data(), ct.data(), key->ossl,
				     RSA_PKCS1_PADDING),
		  (int)key->size);
	ASSERT_EQ(crypto_acipher_rsaes_decrypt(TEE_ALG_RSAES_PKCS1_V1_5, &key->kp, nullptr, 0,
					       ct.data(), ct.size(), out.data(), &len),
		  TEE_SUCCESS);
	EXPECT_EQ(bytes(out.begin(), out.begin() + len), msg);
	len = ct.size();
	ASSERT_EQ(crypto_acipher_rsaes_encrypt(TEE_ALG_RSAES_PKCS1_V1_5, &key->pub, nullptr, 0,
					       msg.data(), msg.size(), ct.data(), &len),
		  TEE_SUCCESS);
	ASSERT_EQ(RSA_private_decrypt((int)len, ct.data(), out.data(), key->ossl,
				      RSA_PKCS1_PADDING),
		  (int)msg.size());
	EXPECT_EQ(bytes(out.begin(), out.begin() + msg.size()), msg);
	// A ciphertext of garbage has no valid padding.
	bytes junk = random_bytes(key->size);

	// A zero top byte puts the value below the modulus, so the refusal comes from the padding and
	// not from the range check.
	junk[0] = 0;
	len = out.size();
	EXPECT_NE(crypto_acipher_rsaes_decrypt(TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA256, &key->kp,
					       nullptr, 0, junk.data(), junk.size(), out.data(),
					       &len),
		  TEE_SUCCESS);
}

TEST_F(Rsa, RawOperationsStripLeadingZeros)
{
	bn_ptr n = to_bn(key->pub.n);
	bn_ptr m(BN_new(), BN_free), c(BN_new(), BN_free);
	const BIGNUM *e = nullptr;
	BN_CTX *ctx = BN_CTX_new();

	RSA_get0_key(key->ossl, nullptr, &e, nullptr);
	// A message whose encryption starts with a zero byte.
	for (BN_ULONG w = 2;; w++) {
		BN_set_word(m.get(), w);
		BN_mod_exp(c.get(), m.get(), e, n.get(), ctx);
		if ((size_t)BN_num_bytes(c.get()) < key->size)
			break;
	}
	BN_CTX_free(ctx);
	bytes msg = bin(m.get()), out(key->size);
	size_t len = out.size();

	ASSERT_EQ(crypto_acipher_rsanopad_encrypt(&key->pub, msg.data(), msg.size(), out.data(),
						  &len),
		  TEE_SUCCESS);
	// The interface returns the number without its leading zeros, so the length is below the
	// modulus size and the bytes equal OpenSSL's minimal form.
	EXPECT_LT(len, key->size);
	EXPECT_EQ(bytes(out.begin(), out.begin() + len), bin(c.get()));

	// Decryption with the CRT numbers and with d and n alone.
	bytes ct = bin(c.get());

	for (bool crt : { true, false }) {
		SCOPED_TRACE(crt);
		// A shallow copy: its numbers still belong to the shared key. Swapping the pointer to p in
		// the copy leaves that key as it was, and no_p is the one number freed here.
		struct rsa_keypair kp = key->kp;
		struct bignum *no_p = crypto_bignum_allocate(64);

		// With a p that was allocated but never filled, the CRT values cannot be used, and
		// decryption has to give the same message through d and n.
		if (!crt)
			kp.p = no_p;
		len = out.size();
		ASSERT_EQ(crypto_acipher_rsanopad_decrypt(&kp, ct.data(), ct.size(), out.data(),
							  &len),
			  TEE_SUCCESS);
		EXPECT_EQ(bytes(out.begin(), out.begin() + len), msg);
		crypto_bignum_free(&no_p);
	}

	// Zero stays one byte; a short buffer learns the length.
	uint8_t zero = 0;

	len = out.size();
	ASSERT_EQ(crypto_acipher_rsanopad_encrypt(&key->pub, &zero, 1, out.data(), &len),
		  TEE_SUCCESS);
	EXPECT_EQ(len, 1u);
	EXPECT_EQ(out[0], 0);
	// A length of 0 cannot hold the message. The call has to fail and still write the needed
	// length, here that of the recovered message and not that of the modulus.
	len = 0;
	EXPECT_EQ(crypto_acipher_rsanopad_decrypt(&key->kp, ct.data(), ct.size(), out.data(),
						  &len),
		  TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(len, msg.size());
	// Inputs not below the modulus, n itself included.
	bytes over = bin(key->pub.n);

	len = out.size();
	EXPECT_EQ(crypto_acipher_rsanopad_encrypt(&key->pub, over.data(), over.size(), out.data(),
						  &len),
		  TEE_ERROR_BAD_PARAMETERS);
	len = out.size();
	EXPECT_EQ(crypto_acipher_rsanopad_decrypt(&key->kp, over.data(), over.size(), out.data(),
						  &len),
		  TEE_ERROR_BAD_PARAMETERS);
	over.back()++;
	len = out.size();
	EXPECT_EQ(crypto_acipher_rsanopad_encrypt(&key->pub, over.data(), over.size(), out.data(),
						  &len),
		  TEE_ERROR_BAD_PARAMETERS);
}

TEST_F(Rsa, Refusals)
{
	bytes digest = random_bytes(32);
	bytes sig = sign(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, digest);
	bytes buf(key->size);
	// Signs with a chosen algorithm and digest length and returns just the status; the signature
	// in buf is not looked at.
	auto sign_status = [&](uint32_t algo, size_t digest_len) {
		size_t len = buf.size();

		return crypto_acipher_rsassa_sign(algo, &key->kp, 0, digest.data(), digest_len,
						  buf.data(), &len);
	};

	// The initialisers make the calls, so the results are already there when the loop below
	// compares them. Failures name the row through its text.
	struct {
		const char *what;
		TEE_Result got;
		TEE_Result want;
	} cases[] = {
		{ "signature one byte short",
		  verify(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, digest, bytes(sig.begin() + 1, sig.end())),
		  TEE_ERROR_SIGNATURE_INVALID },
		{ "signature one byte long",
		  verify(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, digest,
			 [&] { bytes s = sig; s.insert(s.begin(), 0); return s; }()),
		  TEE_ERROR_SIGNATURE_INVALID },
		{ "digest of the wrong size (verify)",
		  verify(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, bytes(digest.begin(), digest.end() - 1),
			 sig),
		  TEE_ERROR_BAD_PARAMETERS },
		{ "not a signature algorithm (verify)", verify(TEE_ALG_RSAES_PKCS1_V1_5, digest, sig),
		  TEE_ERROR_BAD_PARAMETERS },
		{ "another digest", verify(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, random_bytes(32), sig),
		  TEE_ERROR_SIGNATURE_INVALID },
		{ "another hash", verify(TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA256, digest, sig, 32),
		  TEE_ERROR_SIGNATURE_INVALID },
		{ "digest of the wrong size (sign)", sign_status(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, 20),
		  TEE_ERROR_BAD_PARAMETERS },
		{ "not a signature algorithm (sign)",
		  sign_status(TEE_ALG_RSAES_PKCS1_OAEP_MGF1_SHA256, 32), TEE_ERROR_BAD_PARAMETERS },
		{ "unknown encryption algorithm",
		  [&] {
			  size_t len = buf.size();
			  return crypto_acipher_rsaes_encrypt(0x60000230,
							      &key->pub, nullptr, 0, digest.data(),
							      32, buf.data(), &len);
		  }(),
		  TEE_ERROR_BAD_PARAMETERS },
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.got, c.want) << c.what;

	// Short buffers learn the modulus size.
	size_t len = key->size - 1;

	EXPECT_EQ(crypto_acipher_rsassa_sign(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, &key->kp, 0,
					     digest.data(), 32, buf.data(), &len),
		  TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(len, key->size);
	len = 10;
	EXPECT_EQ(crypto_acipher_rsaes_encrypt(TEE_ALG_RSAES_PKCS1_V1_5, &key->pub, nullptr, 0,
					       digest.data(), 32, buf.data(), &len),
		  TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(len, key->size);
	// A decryption whose message does not fit.
	bytes ct(key->size);

	len = ct.size();
	ASSERT_EQ(crypto_acipher_rsaes_encrypt(TEE_ALG_RSAES_PKCS1_V1_5, &key->pub, nullptr, 0,
					       digest.data(), 32, ct.data(), &len),
		  TEE_SUCCESS);
	// The plaintext is 32 bytes and the buffer 31. Here the reported length is that of the
	// message, unlike the two cases above, which report the modulus size.
	len = 31;
	EXPECT_EQ(crypto_acipher_rsaes_decrypt(TEE_ALG_RSAES_PKCS1_V1_5, &key->kp, nullptr, 0,
					       ct.data(), ct.size(), buf.data(), &len),
		  TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(len, 32u);
}

// Verification linked from a caller, as a protected decision: the record's
// result, which must agree with the returned one.
unsigned long verify_linked(uint32_t algo, struct rsa_public_key *key, int salt,
			    const bytes &msg, const bytes &sig, TEE_Result *res)
{
	// The record starts zeroed in the caller. The push links it to the call that follows, the
	// check macro folds the returned result into it, and the pop unlinks it; the state check then
	// expects one step with that same result. Changing this order would break the count.
	struct ftmn ftmn = { };

	FTMN_PUSH_LINKED_CALL(&ftmn, FTMN_FUNC_HASH(crypto_acipher_rsassa_verify));
	*res = sw_crypto_acipher_rsassa_verify(algo, key, salt, msg.data(), msg.size(),
					       sig.data(), sig.size());
	FTMN_SET_CHECK_RES_FROM_CALL(&ftmn, FTMN_INCR0, *res);
	FTMN_POP_LINKED_CALL(&ftmn);
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(1), *res);
	// After the pop no linked record may remain in the thread's data, or a later unrelated call
	// could write to this stack variable after it is gone.
	EXPECT_EQ(*__ftmn_get_tsd_func_arg_pp(), nullptr);
	// The stored result is kept XORed with the default hash, so undoing that gives 0 for success.
	// Callers test the returned value against 0 and compare it with *res.
	return ftmn.check.res ^ FTMN_DEFAULT_HASH;
}

const uint8_t sha256_info[] = { 0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
				0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20 };

// Builds encodings by hand, damages them one field at a time and signs them raw. The signature is
// then arithmetically correct, so the decision rests on the check of the encoding.
TEST_F(Rsa, FaultRecordIsZeroOnlyForValidSignatures)
{
	const size_t k = key->size;
	bytes digest = random_bytes(32);
	// EMSA-PKCS1-v1_5 of the digest: 00 01 FF.. 00 DigestInfo digest.
	auto emsa_v1_5 = [&](const uint8_t *info, size_t info_len) {
		bytes em(k, 0xff);

		em[0] = 0;
		em[1] = 1;
		// Written from the end of the block. With the 19 bytes of sha256_info the digest starts at
		// k - 32, the info at k - 51 and the separator at k - 52; what lies between byte 1 and the
		// separator stays 0xff.
		em[k - 32 - info_len - 1] = 0;
		memcpy(&em[k - 32 - info_len], info, info_len);
		memcpy(&em[k - 32], digest.data(), 32);
		return em;
	};
	bytes em = emsa_v1_5(sha256_info, sizeof(sha256_info));
	// The same digest with the DigestInfo's NULL parameters left out.
	const uint8_t short_info[] = { 0x30, 0x2f, 0x30, 0x0b, 0x06, 0x09, 0x60, 0x86, 0x48,
				       0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x04, 0x20 };
	// This info is 17 bytes, two fewer, so the separator moves to k - 50 and the padding grows by
	// two bytes. The total length stays k.
	bytes no_null = emsa_v1_5(short_info, sizeof(short_info));

	struct corruption {
		const char *what;
		size_t at;
		// XORed into the byte at that position. 0 changes nothing and marks the row that has to be
		// accepted.
		uint8_t xor_with;
	};
	// The protected record and the returned result must tell the same.
	auto expect_decision = [](unsigned long rec, TEE_Result res, bool accepted) {
		EXPECT_EQ(rec == 0, accepted);
		EXPECT_EQ(res == TEE_SUCCESS, accepted);
	};
	// The offsets follow from the layout above: the padding ends at k - 53, before the separator
	// at k - 52. Row k - 38 hits byte 13 of the 19 info bytes and k - 35 hits byte 16. A longer or
	// shorter info would shift them.
	const corruption v1_5[] = {
		{ "valid", 0, 0 },
		{ "leading byte", 0, 0x01 },
		{ "block type", 1, 0x03 },
		{ "first padding byte", 2, 0x01 },
		{ "middle padding byte", k / 2, 0x80 },
		{ "last padding byte", k - 53, 0x01 },
		{ "separator", k - 52, 0x01 },
		{ "DigestInfo tag", k - 51, 0x01 },
		{ "DigestInfo length", k - 50, 0x01 },
		{ "hash identifier", k - 38, 0x01 },
		{ "NULL parameters", k - 35, 0x05 },
		{ "digest's first byte", k - 32, 0x01 },
		{ "digest's last byte", k - 1, 0x01 },
	};
	// Each corrupted encoding, signed raw, must be refused; the top bit may
	// lift a PSS encoding above this key's modulus, where no signature can
	// carry it.
	auto check_corruptions = [&](const bytes &encoding, uint32_t algo, int salt,
				     std::span<const corruption> cases, bool may_overflow) {
		for (const corruption &c : cases) {
			SCOPED_TRACE(c.what);
			bytes bad = encoding;
			TEE_Result res = TEE_ERROR_GENERIC;

			bad[c.at] ^= c.xor_with;
			bytes sig = raw_sign(bad);

			// Allowed for the first byte of a PSS encoding only. In every other case an empty
			// signature means the raw operation failed, and the assertion below stops the test.
			if (may_overflow && sig.empty() && c.at == 0)
				continue;
			ASSERT_FALSE(sig.empty());
			unsigned long rec = verify_linked(algo, &key->pub, salt, digest, sig, &res);

			// A row is expected to be accepted exactly when its XOR value is 0.
			expect_decision(rec, res, !c.xor_with);
		}
	};
	check_corruptions(em, TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, 0, v1_5, false);
	TEE_Result res = TEE_SUCCESS;

	// Clears the fake trace first, so the line examined below can only come from this
	// verification.
	fake_trace_reset();
	EXPECT_NE(verify_linked(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, &key->pub, 0, digest,
				raw_sign(no_null), &res),
		  0u);
	EXPECT_NE(res, TEE_SUCCESS);
	// LibTomCrypt accepts this form; the second check holds to the one
	// canonical encoding and turns the decision over.
	EXPECT_EQ(fake_trace_last_line(), "RSA signature accepted but not confirmed");

	// PSS: the encoding OpenSSL makes, corrupted class by class.
	bytes pem(k);

	ASSERT_EQ(RSA_padding_add_PKCS1_PSS_mgf1(key->ossl, pem.data(), digest.data(),
						 EVP_sha256(), EVP_sha256(), 32),
		  1);
	// With k = 256 and SHA-256 the trailer is byte 255, the hash covers 223 to 254 and the masked
	// salt 191 to 222. So k - 40 = 216 lies in the salt, and k - 33 and k - 2 are the two ends of
	// the hash.
	const corruption pss[] = {
		{ "valid", 0, 0 },
		{ "bit above the modulus's width", 0, 0x80 },
		{ "masked padding", 1, 0x01 },
		{ "masked salt", k - 40, 0x01 },
		{ "hash's first byte", k - 33, 0x01 },
		{ "hash's last byte", k - 2, 0x01 },
		{ "trailer 0xbc", k - 1, 0x01 },
	};
	check_corruptions(pem, TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA256, 32, pss, true);

	// Corrupted signatures themselves, and refusals before LibTomCrypt runs.
	bytes sig = sign(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, digest);

	// Here the signature is damaged instead of the encoding. The raw public operation then yields
	// an unrelated block, or the value is out of range; the record must be non-zero either way.
	for (size_t at : { (size_t)0, k / 2, k - 1 }) {
		bytes bad = sig;

		bad[at] ^= 0x40;
		EXPECT_NE(verify_linked(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, &key->pub, 0, digest, bad,
					&res),
			  0u);
	}
	EXPECT_NE(verify_linked(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, &key->pub, 0, digest,
				bytes(sig.begin() + 1, sig.end()), &res),
		  0u);
	EXPECT_EQ(res, TEE_ERROR_SIGNATURE_INVALID);
	// An unknown algorithm is turned down before any RSA work, and the record has to show a
	// failure on that early exit as well.
	EXPECT_NE(verify_linked(0x12345678, &key->pub, 0, digest, sig, &res), 0u);
	EXPECT_EQ(res, TEE_ERROR_BAD_PARAMETERS);
	// The good signature comes last, showing that the refusals before it left nothing behind that
	// spoils a later valid decision.
	EXPECT_EQ(verify_linked(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, &key->pub, 0, digest, sig, &res),
		  0u);
}

// Checks a key made by the provider in three steps: its exact size, the consistency of its numbers
// according to OpenSSL, and a signature that OpenSSL can verify with it.
TEST(RsaKeyGeneration, GivesExactlyTheAskedSize)
{
	struct rsa_keypair kp;
	uint8_t e65537[] = { 0x01, 0x00, 0x01 };

	ASSERT_EQ(crypto_acipher_alloc_rsa_keypair(&kp, 1024), TEE_SUCCESS);
	// The caller chooses the public exponent: it has to be in kp.e before generation, which reads
	// it from there. The refusals at the end work by changing that number.
	ASSERT_EQ(crypto_bignum_bin2bn(e65537, 3, kp.e), TEE_SUCCESS);
	ASSERT_EQ(crypto_acipher_gen_rsa_key(&kp, 1024), TEE_SUCCESS);
	EXPECT_EQ(crypto_bignum_num_bits(kp.n), 1024u);

	// OpenSSL checks the numbers, then verifies a signature made here.
	RSA *ossl = RSA_new();

	// The set0 calls take ownership when they succeed, so each number is a fresh copy released
	// from its smart pointer, and RSA_free later frees them together with the key.
	ASSERT_EQ(RSA_set0_key(ossl, to_bn(kp.n).release(), to_bn(kp.e).release(),
			       to_bn(kp.d).release()),
		  1);
	ASSERT_EQ(RSA_set0_factors(ossl, to_bn(kp.p).release(), to_bn(kp.q).release()), 1);
	ASSERT_EQ(RSA_set0_crt_params(ossl, to_bn(kp.dp).release(), to_bn(kp.dq).release(),
				      to_bn(kp.qp).release()),
		  1);
	EXPECT_EQ(RSA_check_key(ossl), 1);
	bytes digest = random_bytes(32), sig(128);
	size_t len = sig.size();

	ASSERT_EQ(crypto_acipher_rsassa_sign(TEE_ALG_RSASSA_PKCS1_PSS_MGF1_SHA256, &kp, 32,
					     digest.data(), 32, sig.data(), &len),
		  TEE_SUCCESS);
	bytes em(128);

	ASSERT_EQ(RSA_public_decrypt(128, sig.data(), em.data(), ossl, RSA_NO_PADDING), 128);
	EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(ossl, digest.data(), EVP_sha256(), EVP_sha256(),
					    em.data(), 32),
		  1);
	RSA_free(ossl);

	// Sizes LibTomCrypt cannot make exactly, and exponents it refuses.
	EXPECT_EQ(crypto_acipher_gen_rsa_key(&kp, 1020), TEE_ERROR_BAD_PARAMETERS);
	// 65536 is even and so can never be an RSA exponent. The second value is 2^64 + 1, odd but one
	// bit too long for 64 bits.
	uint8_t even[] = { 0x01, 0x00, 0x00 };
	uint8_t wide[] = { 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01 };

	ASSERT_EQ(crypto_bignum_bin2bn(even, sizeof(even), kp.e), TEE_SUCCESS);
	EXPECT_EQ(crypto_acipher_gen_rsa_key(&kp, 1024), TEE_ERROR_BAD_PARAMETERS);
	ASSERT_EQ(crypto_bignum_bin2bn(wide, sizeof(wide), kp.e), TEE_SUCCESS);
	EXPECT_EQ(crypto_acipher_gen_rsa_key(&kp, 1024), TEE_ERROR_BAD_PARAMETERS);
	crypto_acipher_free_rsa_keypair(&kp);
	EXPECT_EQ(kp.n, nullptr);
}

// The pool exhausted inside RSA-4096 operations of the provider: an error,
// never a crash, and no block left behind.
TEST(RsaPool, ExhaustedDuringRsa4096)
{
	// Read before any work is done; the last check compares against it. A block that an error path
	// forgets to give back would keep the count higher.
	const unsigned int held = fake_mutex_levels_held();
	rsa_fixture key(4096);
	bytes digest = random_bytes(32), want(512);
	unsigned int want_len = 0;
	int failures = 0, successes = 0;

	ASSERT_EQ(RSA_sign(NID_sha256, digest.data(), 32, want.data(), &want_len, key.ossl), 1);
	// Bytes meant to be left free in the pool, from none to plenty. The steps are meant to make
	// allocation fail at different depths of the operation, so that different error paths are
	// taken.
	for (size_t left : { 0, 256, 2048, 4096, 6144, 8192, 12288, 16384, 24576, 47104 }) {
		SCOPED_TRACE(left);
		void *hog = nullptr;

		// Takes one large block and leaves about `left` bytes. If the pool cannot give that much,
		// the request shrinks by 64 bytes until it fits, so the space really left can be larger
		// than the number says.
		for (size_t take = MPI_MEMPOOL_SIZE - left; take >= 64 && !hog; take -= 64)
			hog = mempool_alloc(mempool_default, take);
		bytes sig(512), raw(512);
		size_t len = sig.size();
		TEE_Result res = crypto_acipher_rsassa_sign(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256,
							    &key.kp, 0, digest.data(), 32,
							    sig.data(), &len);
		// Either outcome is fine for a given amount of memory, but a reported success has to come
		// with the correct signature, never with a damaged one.
		if (res == TEE_SUCCESS) {
			successes++;
			EXPECT_EQ(sig, want);
		} else {
			failures++;
		}
		len = raw.size();
		res = crypto_acipher_rsanopad_decrypt(&key.kp, want.data(), want.size(), raw.data(),
						      &len);
		EXPECT_TRUE(res == TEE_SUCCESS || res == TEE_ERROR_OUT_OF_MEMORY ||
			    res == TEE_ERROR_GENERIC)
			<< std::hex << res;
		TEE_Result vres = TEE_ERROR_GENERIC;
		unsigned long rec = verify_linked(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, &key.pub, 0,
						  digest, want, &vres);
		// Running out of memory must not split the decision: the protected record says "valid"
		// exactly when the returned result does.
		EXPECT_EQ(rec == 0, vres == TEE_SUCCESS);
		// The block is returned before the next round, so each round starts from the same pool.
		mempool_free(mempool_default, hog);
	}
	// The sweep means something only if it crosses the limit, so at least one size has to fail and
	// at least one has to succeed. If the pool's size or the memory use changes, the list above
	// may need new values.
	EXPECT_GT(failures, 0);
	EXPECT_GT(successes, 0);
	EXPECT_EQ(fake_mutex_levels_held(), held) << "pool blocks leaked";
}

// ---- ECC ----

// Through the keys' tables, as the crypto interface dispatches.
TEE_Result ecc_gen(struct ecc_keypair *k, size_t bits)
{
	return k->ops->generate(k, bits);
}

TEE_Result ecc_sign(uint32_t algo, struct ecc_keypair *k, const uint8_t *msg, size_t msg_len,
		    uint8_t *sig, size_t *sig_len)
{
	return k->ops->sign(algo, k, msg, msg_len, sig, sig_len);
}

TEE_Result ecc_verify(uint32_t algo, struct ecc_public_key *k, const uint8_t *msg,
		      size_t msg_len, const uint8_t *sig, size_t sig_len)
{
	return k->ops->verify(algo, k, msg, msg_len, sig, sig_len);
}

// On entry *len is the room in the buffer, on return the length of the secret.
TEE_Result ecc_secret(struct ecc_keypair *k, struct ecc_public_key *pub, void *secret,
		      unsigned long *len)
{
	return k->ops->shared_secret(k, pub, secret, len);
}

struct curve_case {
	const char *name;
	uint32_t curve;
	int nid;
	size_t bits;
	// Bytes of one coordinate or of one signature half, rounded up: 521 bits need 66 bytes, so a
	// P-521 signature takes 132.
	size_t bytes;
	uint32_t algo;
	size_t digest_len;
};

const curve_case curves[] = {
	{ "P-192", TEE_ECC_CURVE_NIST_P192, NID_X9_62_prime192v1, 192, 24, TEE_ALG_ECDSA_SHA1, 20 },
	{ "P-224", TEE_ECC_CURVE_NIST_P224, NID_secp224r1, 224, 28, TEE_ALG_ECDSA_SHA224, 28 },
	{ "P-256", TEE_ECC_CURVE_NIST_P256, NID_X9_62_prime256v1, 256, 32, TEE_ALG_ECDSA_SHA256,
	  32 },
	{ "P-384", TEE_ECC_CURVE_NIST_P384, NID_secp384r1, 384, 48, TEE_ALG_ECDSA_SHA384, 48 },
	{ "P-521", TEE_ECC_CURVE_NIST_P521, NID_secp521r1, 521, 66, TEE_ALG_ECDSA_SHA512, 64 },
};

struct ecc_pair {
	struct ecc_keypair kp = { };
	struct ecc_public_key pub = { };

	// Allocation of the ECDSA types is followed by setting the curve by hand, and that has to
	// happen before a key is generated or used.
	ecc_pair(uint32_t curve, size_t bits)
	{
		EXPECT_EQ(crypto_asym_alloc_ecc_keypair(&kp, TEE_TYPE_ECDSA_KEYPAIR, bits),
			  TEE_SUCCESS);
		EXPECT_EQ(crypto_asym_alloc_ecc_public_key(&pub, TEE_TYPE_ECDSA_PUBLIC_KEY, bits),
			  TEE_SUCCESS);
		kp.curve = curve;
		pub.curve = curve;
	}
	~ecc_pair()
	{
		// The pair's three numbers are freed one by one, while the public key is released through
		// its own table.
		struct bignum **nums[] = { &kp.d, &kp.x, &kp.y };

		for (struct bignum **b : nums)
			crypto_bignum_free(b);
		pub.ops->free(&pub);
	}
	// Makes the public key match the generated pair. Call it after ecc_gen; before that there is
	// no point to copy. A peer's key is filled by set_public instead.
	void public_from_pair()
	{
		crypto_bignum_copy(pub.x, kp.x);
		crypto_bignum_copy(pub.y, kp.y);
	}
};

// Builds OpenSSL's view of our key; the caller frees it. OpenSSL checks the coordinates while
// setting them, so a point off the curve already fails here.
EC_KEY *ossl_key_of(const curve_case &c, struct ecc_keypair *kp)
{
	EC_KEY *k = EC_KEY_new_by_curve_name(c.nid);
	bn_ptr x = to_bn(kp->x), y = to_bn(kp->y);

	EXPECT_EQ(EC_KEY_set_public_key_affine_coordinates(k, x.get(), y.get()), 1);
	// A pair without a private value gives a key with just the public part. The setter copies the
	// number, so the temporary may go away after the call.
	if (crypto_bignum_num_bytes(kp->d))
		EXPECT_EQ(EC_KEY_set_private_key(k, to_bn(kp->d).get()), 1);
	return k;
}

void set_public(struct ecc_public_key *pub, const EC_KEY *k)
{
	bn_ptr x(BN_new(), BN_free), y(BN_new(), BN_free);

	ASSERT_EQ(EC_POINT_get_affine_coordinates(EC_KEY_get0_group(k), EC_KEY_get0_public_key(k),
						  x.get(), y.get(), nullptr),
		  1);
	set(pub->x, x.get());
	set(pub->y, y.get());
}

// The interface expects r and s at fixed width, one after the other, while OpenSSL's numbers have
// no leading zeros. Each is placed against the end of its half: a 31-byte r on P-256 is copied to
// offset 1, after one zero.
bytes rs_of(const ECDSA_SIG *s, size_t width)
{
	bytes out(2 * width, 0);
	bytes r = bin(ECDSA_SIG_get0_r(s)), ss = bin(ECDSA_SIG_get0_s(s));

	memcpy(&out[width - r.size()], r.data(), r.size());
	memcpy(&out[2 * width - ss.size()], ss.data(), ss.size());
	return out;
}

TEST(Ecc, EcdsaAndEcdhAgreeWithOpenSslOnEveryCurve)
{
	for (const curve_case &c : curves) {
		SCOPED_TRACE(c.name);
		ecc_pair ours(c.curve, c.bits);

		ASSERT_EQ(ecc_gen(&ours.kp, c.bits), TEE_SUCCESS);
		ours.public_from_pair();
		EC_KEY *mine = ossl_key_of(c, &ours.kp);

		// OpenSSL confirms that the point lies on the curve and belongs to the private value, so a
		// bad key is reported here and not as a failed signature later.
		EXPECT_EQ(EC_KEY_check_key(mine), 1);

		// Signed here, verified there.
		bytes digest = random_bytes(c.digest_len), sig(2 * c.bytes);
		size_t len = sig.size();

		ASSERT_EQ(ecc_sign(c.algo, &ours.kp, digest.data(), digest.size(),
						  sig.data(), &len),
			  TEE_SUCCESS);
		ASSERT_EQ(len, 2 * c.bytes);
		ECDSA_SIG *s = ECDSA_SIG_new();

		// The first half of our signature is r and the second s. The structure takes both numbers
		// over, hence release().
		ECDSA_SIG_set0(s, to_bn(bytes(sig.begin(), sig.begin() + c.bytes)).release(),
			       to_bn(bytes(sig.begin() + c.bytes, sig.end())).release());
		EXPECT_EQ(ECDSA_do_verify(digest.data(), (int)digest.size(), s, mine), 1);
		ECDSA_SIG_free(s);
		EXPECT_EQ(ecc_verify(c.algo, &ours.pub, digest.data(), digest.size(),
						    sig.data(), sig.size()),
			  TEE_SUCCESS);

		// Signed there, verified here.
		EC_KEY *theirs = EC_KEY_new_by_curve_name(c.nid);

		ASSERT_EQ(EC_KEY_generate_key(theirs), 1);
		ecc_pair peer(c.curve, c.bits);

		set_public(&peer.pub, theirs);
		s = ECDSA_do_sign(digest.data(), (int)digest.size(), theirs);
		bytes their_sig = rs_of(s, c.bytes);

		ECDSA_SIG_free(s);
		EXPECT_EQ(ecc_verify(c.algo, &peer.pub, digest.data(), digest.size(),
						    their_sig.data(), their_sig.size()),
			  TEE_SUCCESS);
		// A third of the way in lies inside r: byte 21 of 64 for P-256, byte 44 of 132 for P-521.
		their_sig[their_sig.size() / 3] ^= 0x10;
		EXPECT_EQ(ecc_verify(c.algo, &peer.pub, digest.data(), digest.size(),
						    their_sig.data(), their_sig.size()),
			  TEE_ERROR_SIGNATURE_INVALID);

		// The same shared secret on both sides.
		bytes secret(c.bytes + 8), want(c.bytes);
		unsigned long slen = secret.size();

		ASSERT_EQ(ecc_secret(&ours.kp, &peer.pub, secret.data(),
							   &slen),
			  TEE_SUCCESS);
		EXPECT_EQ(slen, c.bytes);
		// Uses the opposite halves, their private value and our point. Without a key derivation
		// function OpenSSL returns the bare x coordinate at field width, which is what the
		// interface returns too.
		ASSERT_EQ(ECDH_compute_key(want.data(), want.size(), EC_KEY_get0_public_key(mine),
					   theirs, nullptr),
			  (int)c.bytes);
		EXPECT_EQ(bytes(secret.begin(), secret.begin() + slen), want);
		EC_KEY_free(mine);
		EC_KEY_free(theirs);
	}
}

// RFC 6979, A.2.5: P-256, SHA-256, message "sample".
TEST(Ecc, Rfc6979P256KnownAnswer)
{
	ecc_pair k(TEE_ECC_CURVE_NIST_P256, 256);
	bytes ux = hexbytes("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6");
	bytes uy = hexbytes("7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
	bytes sig = hexbytes("EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
			     "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
	uint8_t digest[32];

	// The interface signs and verifies digests, not messages, so the message is hashed here first.
	SHA256((const uint8_t *)"sample", 6, digest);
	ASSERT_EQ(crypto_bignum_bin2bn(ux.data(), ux.size(), k.pub.x), TEE_SUCCESS);
	ASSERT_EQ(crypto_bignum_bin2bn(uy.data(), uy.size(), k.pub.y), TEE_SUCCESS);
	EXPECT_EQ(ecc_verify(TEE_ALG_ECDSA_SHA256, &k.pub, digest, 32, sig.data(),
					    sig.size()),
		  TEE_SUCCESS);
	// Changing a single bit of the digest has to break the signature; this shows that the digest
	// really takes part in the check.
	digest[31] ^= 1;
	EXPECT_EQ(ecc_verify(TEE_ALG_ECDSA_SHA256, &k.pub, digest, 32, sig.data(),
					    sig.size()),
		  TEE_ERROR_SIGNATURE_INVALID);
}

TEST(Ecc, Refusals)
{
	ecc_pair p384(TEE_ECC_CURVE_NIST_P384, 384);
	ecc_pair p256(TEE_ECC_CURVE_NIST_P256, 256);

	ASSERT_EQ(ecc_gen(&p384.kp, 384), TEE_SUCCESS);
	ASSERT_EQ(ecc_gen(&p256.kp, 256), TEE_SUCCESS);
	p384.public_from_pair();
	p256.public_from_pair();
	bytes digest = random_bytes(48), sig(96), order(32);
	size_t len = sig.size();
	unsigned long slen = 64;
	uint8_t secret[64];

	// A SHA-256 algorithm with a P-384 key is refused although the digest has the right length for
	// it: here the algorithm has to fit the curve.
	EXPECT_EQ(ecc_sign(TEE_ALG_ECDSA_SHA256, &p384.kp, digest.data(), 32,
					  sig.data(), &len),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(ecc_sign(0, &p384.kp, digest.data(), 48, sig.data(), &len),
		  TEE_ERROR_BAD_PARAMETERS);
	// Two halves of 48 bytes need 96. With one byte less the call fails and reports the 96.
	len = 95;
	EXPECT_EQ(ecc_sign(TEE_ALG_ECDSA_SHA384, &p384.kp, digest.data(), 48,
					  sig.data(), &len),
		  TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(len, 96u);
	len = sig.size();
	// This valid signature is the base of the verification cases that follow, so each of them
	// fails for the one thing it changes.
	ASSERT_EQ(ecc_sign(TEE_ALG_ECDSA_SHA384, &p384.kp, digest.data(), 48,
					  sig.data(), &len),
		  TEE_SUCCESS);
	EXPECT_EQ(ecc_verify(TEE_ALG_ECDSA_SHA384, &p384.pub, digest.data(), 48,
					    sig.data(), 95),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(ecc_verify(0, &p384.pub, digest.data(), 48, sig.data(), 96),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(ecc_verify(TEE_ALG_ECDSA_SHA256, &p384.pub, digest.data(), 32,
					    sig.data(), 96),
		  TEE_ERROR_BAD_PARAMETERS);
	// r = 0 and s = 0 are no signature.
	bytes zero_r = sig;

	memset(zero_r.data(), 0, 48);
	EXPECT_EQ(ecc_verify(TEE_ALG_ECDSA_SHA384, &p384.pub, digest.data(), 48,
					    zero_r.data(), 96),
		  TEE_ERROR_SIGNATURE_INVALID);
	// The requested size has to match the curve already set in the key. The next call mixes keys
	// on two different curves and is refused as well.
	EXPECT_EQ(ecc_gen(&p384.kp, 256), TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(ecc_secret(&p384.kp, &p256.pub, secret, &slen),
		  TEE_ERROR_BAD_PARAMETERS);

	// A peer point off the curve is refused.
	bytes y = bin(p256.pub.y);

	// For a given x just two values of y lie on the curve, y and p - y, so changing the lowest bit
	// of y leaves the curve except in a case too rare to matter.
	y.back() ^= 1;
	ASSERT_EQ(crypto_bignum_bin2bn(y.data(), y.size(), p256.pub.y), TEE_SUCCESS);
	// A separate key of the ECDH type on the same curve as the damaged point, so the refusal is
	// not explained by a difference in curves.
	struct ecc_keypair other = { };

	ASSERT_EQ(crypto_asym_alloc_ecc_keypair(&other, TEE_TYPE_ECDH_KEYPAIR, 256), TEE_SUCCESS);
	other.curve = TEE_ECC_CURVE_NIST_P256;
	ASSERT_EQ(ecc_gen(&other, 256), TEE_SUCCESS);
	slen = 64;
	EXPECT_EQ(ecc_secret(&other, &p256.pub, secret, &slen),
		  TEE_ERROR_BAD_PARAMETERS);

	// Unknown curves and key types.
	other.curve = 9;
	EXPECT_EQ(ecc_gen(&other, 256), TEE_ERROR_NOT_SUPPORTED);
	struct bignum **nums[] = { &other.d, &other.x, &other.y };

	for (struct bignum **b : nums)
		crypto_bignum_free(b);
	// The numbers of this record have just been freed, so it can be reused. Unknown key types are
	// refused at allocation, before a curve is looked at.
	EXPECT_EQ(crypto_asym_alloc_ecc_keypair(&other, 0xA1000030, 256),
		  TEE_ERROR_NOT_IMPLEMENTED);
	struct ecc_public_key pub = { };

	EXPECT_EQ(crypto_asym_alloc_ecc_public_key(&pub, 0xA0000030, 256),
		  TEE_ERROR_NOT_IMPLEMENTED);
}

// The SM2 key types are on the SM2 curve from allocation and generate
// keys there; the record of the curve matches OpenSSL's.
TEST(Ecc, Sm2KeysLieOnTheSm2Curve)
{
	for (uint32_t type : { TEE_TYPE_SM2_DSA_KEYPAIR, TEE_TYPE_SM2_KEP_KEYPAIR,
			       TEE_TYPE_SM2_PKE_KEYPAIR }) {
		SCOPED_TRACE(type);
		struct ecc_keypair kp = { };

		ASSERT_EQ(crypto_asym_alloc_ecc_keypair(&kp, type, 256), TEE_SUCCESS);
		// No curve is assigned in this test, unlike in ecc_pair: for these types the allocation
		// itself has to set it.
		EXPECT_EQ(kp.curve, (uint32_t)TEE_ECC_CURVE_SM2);
		ASSERT_EQ(ecc_gen(&kp, 256), TEE_SUCCESS);
		// These keys have no plain shared-secret operation, so code that goes through the table
		// has to test this entry before calling it.
		EXPECT_EQ(kp.ops->shared_secret, nullptr);
		EC_KEY *k = EC_KEY_new_by_curve_name(NID_sm2);
		bn_ptr x = to_bn(kp.x), y = to_bn(kp.y);

		ASSERT_EQ(EC_KEY_set_public_key_affine_coordinates(k, x.get(), y.get()), 1);
		ASSERT_EQ(EC_KEY_set_private_key(k, to_bn(kp.d).get()), 1);
		// The check recomputes the public point from the private value on OpenSSL's SM2 curve. If
		// one of our curve constants were wrong, the two would not fit together.
		EXPECT_EQ(EC_KEY_check_key(k), 1);
		EC_KEY_free(k);
		struct bignum **nums[] = { &kp.d, &kp.x, &kp.y };

		for (struct bignum **b : nums)
			crypto_bignum_free(b);
	}
	struct ecc_public_key pub = { };

	ASSERT_EQ(crypto_asym_alloc_ecc_public_key(&pub, TEE_TYPE_SM2_DSA_PUBLIC_KEY, 256),
		  TEE_SUCCESS);
	EXPECT_EQ(pub.curve, (uint32_t)TEE_ECC_CURVE_SM2);
	EXPECT_NE(pub.ops->verify, nullptr);
	pub.ops->free(&pub);
}

// ---- DSA ----

struct dsa_case {
	int p_bits;
	int q_bits;
	uint32_t algo;
	size_t digest_len;
};

// Domain parameters come from OpenSSL and the key from the provider. OpenSSL then holds the same
// key, so each library verifies what the other has signed.
TEST(Dsa, SignaturesAgreeWithOpenSslBothWays)
{
	const dsa_case cases[] = {
		{ 1024, 160, TEE_ALG_DSA_SHA1, 20 },
		{ 2048, 224, TEE_ALG_DSA_SHA224, 28 },
		{ 2048, 256, TEE_ALG_DSA_SHA256, 32 },
	};

	for (const dsa_case &c : cases) {
		SCOPED_TRACE(c.q_bits);
		EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr);
		EVP_PKEY *pkey = nullptr;

		ASSERT_EQ(EVP_PKEY_paramgen_init(pctx), 1);
		ASSERT_EQ(EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, c.p_bits), 1);
		ASSERT_EQ(EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx, c.q_bits), 1);
		ASSERT_EQ(EVP_PKEY_paramgen(pctx, &pkey), 1);
		// The key inside pkey belongs to pkey, so the parameters are duplicated before it is
		// freed. The p, q and g fetched below point into this copy, which is why it lives until
		// the end of the loop.
		DSA *params = DSAparams_dup(EVP_PKEY_get0_DSA(pkey));
		const BIGNUM *p, *q, *g;

		EVP_PKEY_free(pkey);
		EVP_PKEY_CTX_free(pctx);
		DSA_get0_pqg(params, &p, &q, &g);
		ASSERT_EQ(BN_num_bits(q), c.q_bits);
		struct dsa_keypair kp;
		struct dsa_public_key pub;

		ASSERT_EQ(crypto_acipher_alloc_dsa_keypair(&kp, c.p_bits), TEE_SUCCESS);
		ASSERT_EQ(crypto_acipher_alloc_dsa_public_key(&pub, c.p_bits), TEE_SUCCESS);
		set(kp.p, p);
		set(kp.q, q);
		set(kp.g, g);
		set(pub.p, p);
		set(pub.q, q);
		set(pub.g, g);
		// The size asked for has to agree with p; eight bits less is refused. The following call,
		// with the right size, uses the same record.
		EXPECT_EQ(crypto_acipher_gen_dsa_key(&kp, c.p_bits - 8), TEE_ERROR_BAD_PARAMETERS);
		ASSERT_EQ(crypto_acipher_gen_dsa_key(&kp, c.p_bits), TEE_SUCCESS);
		crypto_bignum_copy(pub.y, kp.y);

		// Bytes of r and of s: 20, 28 and 32 for the three rows, so signatures are 40, 56 and 64
		// bytes.
		const size_t qlen = (size_t)c.q_bits / 8;
		bytes digest = random_bytes(c.digest_len), sig(2 * qlen);
		size_t len = sig.size();

		ASSERT_EQ(crypto_acipher_dsa_sign(c.algo, &kp, digest.data(), digest.size(),
						  sig.data(), &len),
			  TEE_SUCCESS);
		ASSERT_EQ(len, 2 * qlen);
		DSA *mine = DSAparams_dup(params);

		// The private value is included because this object also signs further down. The key takes
		// over both numbers.
		DSA_set0_key(mine, to_bn(kp.y).release(), to_bn(kp.x).release());
		DSA_SIG *s = DSA_SIG_new();

		DSA_SIG_set0(s, to_bn(bytes(sig.begin(), sig.begin() + qlen)).release(),
			     to_bn(bytes(sig.begin() + qlen, sig.end())).release());
		EXPECT_EQ(DSA_do_verify(digest.data(), (int)digest.size(), s, mine), 1);
		DSA_SIG_free(s);
		EXPECT_EQ(crypto_acipher_dsa_verify(c.algo, &pub, digest.data(), digest.size(),
						    sig.data(), sig.size()),
			  TEE_SUCCESS);

		// Signed there, verified here.
		s = DSA_do_sign(digest.data(), (int)digest.size(), mine);
		bytes theirs(2 * qlen, 0);
		const BIGNUM *sr = nullptr, *sv = nullptr;

		DSA_SIG_get0(s, &sr, &sv);
		bytes r = bin(sr), ss = bin(sv);

		// Pads r and s on the left, as rs_of does for ECDSA: a 19-byte r with qlen 20 starts at
		// offset 1.
		memcpy(&theirs[qlen - r.size()], r.data(), r.size());
		memcpy(&theirs[2 * qlen - ss.size()], ss.data(), ss.size());
		DSA_SIG_free(s);
		EXPECT_EQ(crypto_acipher_dsa_verify(c.algo, &pub, digest.data(), digest.size(),
						    theirs.data(), theirs.size()),
			  TEE_SUCCESS);
		theirs[1] ^= 1;
		EXPECT_EQ(crypto_acipher_dsa_verify(c.algo, &pub, digest.data(), digest.size(),
						    theirs.data(), theirs.size()),
			  TEE_ERROR_SIGNATURE_INVALID);
		// A signature of the wrong length counts as an invalid signature here, whereas the ECDSA
		// tests expect bad parameters for the same mistake.
		EXPECT_EQ(crypto_acipher_dsa_verify(c.algo, &pub, digest.data(), digest.size(),
						    theirs.data(), theirs.size() - 1),
			  TEE_ERROR_SIGNATURE_INVALID);

		// Refusals: a message longer than q, a short buffer, an algorithm
		// that is not DSA.
		bytes longer = random_bytes(qlen + 1);

		len = sig.size();
		if (c.digest_len == qlen) {
			EXPECT_EQ(crypto_acipher_dsa_sign(c.algo, &kp, longer.data(), longer.size(),
							  sig.data(), &len),
				  TEE_ERROR_SECURITY);
		}
		len = 2 * qlen - 1;
		EXPECT_EQ(crypto_acipher_dsa_sign(c.algo, &kp, digest.data(), digest.size(),
						  sig.data(), &len),
			  TEE_ERROR_SHORT_BUFFER);
		// Failing for lack of room still reports the full signature size.
		EXPECT_EQ(len, 2 * qlen);
		EXPECT_EQ(crypto_acipher_dsa_sign(TEE_ALG_RSASSA_PKCS1_V1_5_SHA1, &kp, digest.data(),
						  digest.size(), sig.data(), &len),
			  TEE_ERROR_NOT_IMPLEMENTED);
		if (c.q_bits == 160) {
			// A SHA-256 digest cut to q's 20 bytes is taken; whole, it is not.
			bytes d32 = random_bytes(32);

			// The limit is about the length passed in, not about the algorithm's own digest size:
			// with a 160-bit q, 20 bytes are accepted under the SHA-256 algorithm and 32 are not.
			len = sig.size();
			EXPECT_EQ(crypto_acipher_dsa_sign(TEE_ALG_DSA_SHA256, &kp, d32.data(), 20,
							  sig.data(), &len),
				  TEE_SUCCESS);
			EXPECT_EQ(crypto_acipher_dsa_verify(TEE_ALG_DSA_SHA256, &pub, d32.data(), 20,
							    sig.data(), len),
				  TEE_SUCCESS);
			len = sig.size();
			EXPECT_EQ(crypto_acipher_dsa_sign(TEE_ALG_DSA_SHA256, &kp, d32.data(), 32,
							  sig.data(), &len),
				  TEE_ERROR_SECURITY);
		}
		DSA_free(mine);
		DSA_free(params);
		struct bignum **nums[] = { &kp.g, &kp.p, &kp.q, &kp.y, &kp.x,
					   &pub.g, &pub.p, &pub.q, &pub.y };

		for (struct bignum **b : nums)
			crypto_bignum_free(b);
	}
}

// ---- Diffie-Hellman ----

TEST(Dh, SharedSecretsAgreeWithOpenSsl)
{
	// A known safe prime, which makes (p - 1) / 2 prime as well. That value is computed below as
	// q, the upper limit for private values in the rows that use one.
	bn_ptr p(BN_get_rfc3526_prime_2048(nullptr), BN_free);
	bn_ptr g(BN_new(), BN_free), q(BN_dup(p.get()), BN_free), peer_x(BN_new(), BN_free),
		peer_y(BN_new(), BN_free), want(BN_new(), BN_free);
	BN_CTX *ctx = BN_CTX_new();

	BN_set_word(g.get(), 2);
	BN_sub_word(q.get(), 1);
	BN_rshift1(q.get(), q.get());
	// The peer's key pair is made with plain modular arithmetic and shared by all rows; the peer's
	// side is always computed by OpenSSL.
	BN_rand_range(peer_x.get(), q.get());
	BN_mod_exp(peer_y.get(), g.get(), peer_x.get(), p.get(), ctx);

	struct bignum *q_bn = crypto_bignum_allocate(2048);

	set(q_bn, q.get());
	struct {
		const char *what;
		bool with_q;
		// Wanted length of the private value in bits; 0 sets no length.
		size_t xbits;
	} cases[] = {
		{ "size of p", false, 0 },
		{ "below q", true, 0 },
		{ "256-bit private value", false, 256 },
		{ "256-bit private value below q", true, 256 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		struct dh_keypair kp;

		ASSERT_EQ(crypto_acipher_alloc_dh_keypair(&kp, 2048), TEE_SUCCESS);
		set(kp.p, p.get());
		set(kp.g, g.get());
		// 2040 does not match the 2048-bit p, so this call is refused, and the record is then used
		// for the real generation.
		EXPECT_EQ(crypto_acipher_gen_dh_key(&kp, nullptr, 0, 2040), TEE_ERROR_BAD_PARAMETERS);
		ASSERT_EQ(crypto_acipher_gen_dh_key(&kp, c.with_q ? q_bn : nullptr, c.xbits, 2048),
			  TEE_SUCCESS);
		bn_ptr x = to_bn(kp.x), y = to_bn(kp.y), gx(BN_new(), BN_free);

		// The length has to be exact, meaning the top bit is set; a value that is merely below
		// 2^256 would not pass.
		if (c.xbits)
			EXPECT_EQ(BN_num_bits(x.get()), (int)c.xbits);
		if (c.with_q)
			EXPECT_LT(BN_cmp(x.get(), q.get()), 0);
		// 0 and 1 are excluded as private values, since the public value would then be 1 or g
		// itself and give x away.
		EXPECT_GT(BN_cmp(x.get(), BN_value_one()), 0);
		// Recomputes g^x mod p with OpenSSL, which ties the public value to the private one
		// independently of the provider.
		BN_mod_exp(gx.get(), g.get(), x.get(), p.get(), ctx);
		EXPECT_EQ(BN_cmp(gx.get(), y.get()), 0);

		// Ours with their public value, against OpenSSL's own DH.
		struct bignum *peer = crypto_bignum_allocate(2048);
		struct bignum *secret = crypto_bignum_allocate(2048);

		set(peer, peer_y.get());
		ASSERT_EQ(crypto_acipher_dh_shared_secret(&kp, peer, secret), TEE_SUCCESS);
		DH *dh = DH_new();

		// DH takes ownership of what it is given, so it gets duplicates; the originals are needed
		// again in the next row.
		DH_set0_pqg(dh, BN_dup(p.get()), nullptr, BN_dup(g.get()));
		DH_set0_key(dh, BN_dup(peer_y.get()), BN_dup(peer_x.get()));
		bytes theirs(256);
		int n = DH_compute_key(theirs.data(), y.get(), dh);

		ASSERT_GT(n, 0);
		// OpenSSL returns the secret without leading zeros, and bin() gives the same form, so the
		// shorter length must be kept for the comparison.
		theirs.resize(n);
		EXPECT_EQ(bin(secret), theirs);
		DH_free(dh);

		// Public values that fix the secret whatever x is.
		bn_ptr pm1(BN_dup(p.get()), BN_free);

		BN_sub_word(pm1.get(), 1);
		// 1 always gives the secret 1, p - 1 gives 1 or p - 1, and p is the same as 0 and gives 0.
		// Zero itself and a missing public value follow after the loop.
		for (const BIGNUM *bad : { BN_value_one(), (const BIGNUM *)pm1.get(),
					   (const BIGNUM *)p.get() }) {
			set(peer, bad);
			EXPECT_EQ(crypto_acipher_dh_shared_secret(&kp, peer, secret),
				  TEE_ERROR_BAD_PARAMETERS);
		}
		crypto_bignum_clear(peer);
		EXPECT_EQ(crypto_acipher_dh_shared_secret(&kp, peer, secret),
			  TEE_ERROR_BAD_PARAMETERS);
		EXPECT_EQ(crypto_acipher_dh_shared_secret(&kp, nullptr, secret),
			  TEE_ERROR_BAD_PARAMETERS);
		crypto_bignum_free(&peer);
		crypto_bignum_free(&secret);
		struct bignum **nums[] = { &kp.g, &kp.p, &kp.x, &kp.y, &kp.q };

		for (struct bignum **b : nums)
			crypto_bignum_free(b);
	}
	crypto_bignum_free(&q_bn);
	BN_CTX_free(ctx);
}

}  // namespace
