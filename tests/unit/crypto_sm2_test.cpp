// The SM2 signature and public-key encryption providers: OpenSSL's SM2 in
// both directions (its ciphertexts are C1 C3 C2 in ASN.1, converted here),
// round trips, the refusal tables, and chosen nonces that make the signer
// draw again (s = 0, r + k = n).
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <tee_api_defines.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_crypto_env.h"

namespace {

using bytes = std::vector<uint8_t>;
using bn_ptr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Order n of the SM2 group, big-endian. Signature values r and s must lie in 1..n-1, so the tests
// use n as the first value that is too large. It begins with FFFFFFFE, so a 32-byte number with
// its top bit cleared is below n.
const char *const order_hex =
	"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";

bytes random_bytes(size_t n)
{
	bytes v(n);

	RAND_bytes(v.data(), (int)n);
	return v;
}

// Fixed-width big-endian form, padded on the left. crypto_bignum_bn2bin gets an offset of width -
// n so that the value ends at the last byte: a 31-byte number starts at v[1] and v[0] stays 0. The
// number must fit in width, since width - n is unsigned.
bytes bin(struct bignum *b, size_t width = 32)
{
	bytes v(width, 0);
	size_t n = crypto_bignum_num_bytes(b);

	crypto_bignum_bn2bin(b, v.data() + width - n);
	return v;
}

// Same fixed-width form for an OpenSSL number; here BN_bn2binpad does the left padding itself. The
// two overloads let values from both libraries be compared as plain byte vectors.
bytes bin(const BIGNUM *b, size_t width = 32)
{
	bytes v(width, 0);

	BN_bn2binpad(b, v.data(), (int)width);
	return v;
}

// The result owns the number. A call such as to_bn(v).get() inside an argument list is valid only
// until the end of that full expression, so keep a named bn_ptr for longer use.
bn_ptr to_bn(const bytes &v)
{
	return bn_ptr(BN_bin2bn(v.data(), (int)v.size(), nullptr), BN_free);
}

// One SM2 key in both record kinds of a scheme, and in OpenSSL.
struct sm2_key {
	struct ecc_keypair kp = {};
	struct ecc_public_key pub = {};
	EVP_PKEY *ossl = nullptr;

	// Generates one pair and copies its point into the public record, so that signing with kp and
	// verifying with pub concern the same key. Failures are recorded with EXPECT, because ASSERT
	// returns from the function and cannot be used in a constructor.
	sm2_key(uint32_t pair_type, uint32_t pub_type)
	{
		EXPECT_EQ(crypto_acipher_alloc_ecc_keypair(&kp, pair_type, 256), TEE_SUCCESS);
		EXPECT_EQ(crypto_acipher_alloc_ecc_public_key(&pub, pub_type, 256), TEE_SUCCESS);
		EXPECT_EQ(crypto_acipher_gen_ecc_key(&kp, 256), TEE_SUCCESS);
		crypto_bignum_copy(pub.x, kp.x);
		crypto_bignum_copy(pub.y, kp.y);
		make_ossl();
	}
	// The object owns the bignums and the EVP_PKEY, so it is passed by reference; a member-wise
	// copy would free them twice.
	~sm2_key()
	{
		struct bignum **nums[] = { &kp.d, &kp.x, &kp.y };

		for (struct bignum **b : nums)
			crypto_bignum_free(b);
		crypto_acipher_free_ecc_public_key(&pub);
		EVP_PKEY_free(ossl);
	}
	// Builds the OpenSSL twin from the current contents of kp. It runs once, in the constructor,
	// so a later change to kp or pub does not reach ossl.
	void make_ossl()
	{
		bytes point = { 0x04 }, x = bin(kp.x), y = bin(kp.y);
		// The parameter builder keeps pointers to pushed strings and numbers until
		// OSSL_PARAM_BLD_to_param copies them, so d and point have to stay alive up to that call.
		bn_ptr d = to_bn(bin(kp.d));

		// Uncompressed point encoding: 04, then x and y at 32 bytes each, 65 bytes in all. Padding
		// by bin() matters, as a shorter coordinate would shift the rest.
		point.insert(point.end(), x.begin(), x.end());
		point.insert(point.end(), y.begin(), y.end());
		OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();

		OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
		OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(),
						 point.size());
		OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d.get());
		OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
		EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);

		EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
		EXPECT_EQ(EVP_PKEY_fromdata(ctx, &ossl, EVP_PKEY_KEYPAIR, params), 1);
		EVP_PKEY_CTX_free(ctx);
		OSSL_PARAM_free(params);
		OSSL_PARAM_BLD_free(bld);
	}
};

struct dsa_key : sm2_key {
	dsa_key() : sm2_key(TEE_TYPE_SM2_DSA_KEYPAIR, TEE_TYPE_SM2_DSA_PUBLIC_KEY) {}
};

struct pke_key : sm2_key {
	pke_key() : sm2_key(TEE_TYPE_SM2_PKE_KEYPAIR, TEE_TYPE_SM2_PKE_PUBLIC_KEY) {}
};

// Signs e directly as the 32-byte digest. The signature is r || s with 32 bytes for each, hence
// the fixed 64; the returned length is not passed on to the caller.
TEE_Result sign(dsa_key &k, const bytes &e, bytes &sig)
{
	size_t len = 64;

	sig.assign(64, 0);
	return crypto_acipher_ecc_sign(TEE_ALG_SM2_DSA_SM3, &k.kp, e.data(), e.size(),
				       sig.data(), &len);
}

TEE_Result verify(dsa_key &k, const bytes &e, const bytes &sig)
{
	return crypto_acipher_ecc_verify(TEE_ALG_SM2_DSA_SM3, &k.pub, e.data(), e.size(),
					 sig.data(), sig.size());
}

// OpenSSL's SM2 signs and verifies the digest it is given (no Z here).
bool ossl_verify(dsa_key &k, const bytes &e, const bytes &rs)
{
	ECDSA_SIG *s = ECDSA_SIG_new();

	// ECDSA_SIG_set0 takes ownership of both numbers, which is why they are released from their
	// smart pointers; ECDSA_SIG_free later frees them.
	ECDSA_SIG_set0(s, to_bn(bytes(rs.begin(), rs.begin() + 32)).release(),
		       to_bn(bytes(rs.begin() + 32, rs.end())).release());
	// With a null output pointer i2d_ECDSA_SIG allocates the buffer itself, so it is returned with
	// OPENSSL_free.
	unsigned char *der = nullptr;
	int der_len = i2d_ECDSA_SIG(s, &der);
	EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.ossl, nullptr);
	bool ok = EVP_PKEY_verify_init(ctx) == 1 &&
		  EVP_PKEY_verify(ctx, der, der_len, e.data(), e.size()) == 1;

	EVP_PKEY_CTX_free(ctx);
	OPENSSL_free(der);
	ECDSA_SIG_free(s);
	return ok;
}

// Turns OpenSSL's DER signature into the fixed r || s form that verify() takes. DER integers vary
// in length, so r and s are each padded back to 32 bytes.
bytes ossl_sign(dsa_key &k, const bytes &e)
{
	bytes der(128);
	size_t len = der.size();
	EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.ossl, nullptr);

	EXPECT_EQ(EVP_PKEY_sign_init(ctx), 1);
	EXPECT_EQ(EVP_PKEY_sign(ctx, der.data(), &len, e.data(), e.size()), 1);
	EVP_PKEY_CTX_free(ctx);
	// d2i_ECDSA_SIG advances the pointer it is given, so it works on p and not on the vector's own
	// storage.
	const unsigned char *p = der.data();
	ECDSA_SIG *s = d2i_ECDSA_SIG(nullptr, &p, (long)len);
	// The get0 calls lend pointers into s; both values have to be copied out before
	// ECDSA_SIG_free.
	bytes rs = bin(ECDSA_SIG_get0_r(s)), sv = bin(ECDSA_SIG_get0_s(s));

	ECDSA_SIG_free(s);
	rs.insert(rs.end(), sv.begin(), sv.end());
	return rs;
}

TEST(Sm2Dsa, SignaturesAgreeWithOpenSslBothWays)
{
	dsa_key k;

	for (int i = 0; i < 8; i++) {
		SCOPED_TRACE(i);
		bytes e = random_bytes(32), sig;

		ASSERT_EQ(sign(k, e, sig), TEE_SUCCESS);
		EXPECT_EQ(verify(k, e, sig), TEE_SUCCESS);
		EXPECT_TRUE(ossl_verify(k, e, sig));
		bytes theirs = ossl_sign(k, e);

		EXPECT_EQ(verify(k, e, theirs), TEE_SUCCESS);
		// Flips the lowest bit of a different digest byte in each round, bytes 0 to 7. Both
		// signatures were made over the unchanged digest, so both must now fail.
		e[i] ^= 0x01;
		EXPECT_EQ(verify(k, e, sig), TEE_ERROR_SIGNATURE_INVALID);
		EXPECT_EQ(verify(k, e, theirs), TEE_ERROR_SIGNATURE_INVALID);
	}
}

TEST(Sm2Dsa, SignRefusals)
{
	dsa_key k;
	bytes e = random_bytes(32), sig(64);
	struct {
		const char *what;
		uint32_t algo;
		size_t msg_len;
		size_t sig_len;
		TEE_Result result;
		// Length expected in len after the call. A buffer that is too small reports the 64 bytes
		// needed, even when 0 was offered, so a caller can ask for the size first.
		size_t sig_len_after;
	} cases[] = {
		{ "one byte short", TEE_ALG_SM2_DSA_SM3, 32, 63, TEE_ERROR_SHORT_BUFFER, 64 },
		{ "no room at all", TEE_ALG_SM2_DSA_SM3, 32, 0, TEE_ERROR_SHORT_BUFFER, 64 },
		{ "digest of 31 bytes", TEE_ALG_SM2_DSA_SM3, 31, 64, TEE_ERROR_BAD_PARAMETERS, 64 },
		{ "ECDSA on an SM2 key", TEE_ALG_ECDSA_SHA256, 32, 64, TEE_ERROR_BAD_PARAMETERS,
		  64 },
		{ "larger buffer", TEE_ALG_SM2_DSA_SM3, 32, 64, TEE_SUCCESS, 64 },
	};

	for (auto &c : cases) {
		size_t len = c.sig_len;

		SCOPED_TRACE(c.what);
		sig.assign(80, 0);
		EXPECT_EQ(crypto_acipher_ecc_sign(c.algo, &k.kp, e.data(), c.msg_len, sig.data(),
						  &len),
			  c.result);
		EXPECT_EQ(len, c.sig_len_after);
	}
}

TEST(Sm2Dsa, VerifyRefusals)
{
	dsa_key k;
	bytes e = random_bytes(32), sig, n(32);

	ASSERT_EQ(sign(k, e, sig), TEE_SUCCESS);
	bn_ptr order(nullptr, BN_free);
	BIGNUM *o = nullptr;

	// BN_hex2bn allocates the number when the pointer it is given is null; order then takes
	// ownership.
	BN_hex2bn(&o, order_hex);
	order.reset(o);
	n = bin(order.get());
	// Each helper patches a copy of the valid signature, so a table row differs from the accepted
	// one in a single half: r in bytes 0 to 31, s in bytes 32 to 63.
	auto with_r = [&](const bytes &r) {
		bytes v = sig;

		std::copy(r.begin(), r.end(), v.begin());
		return v;
	};
	auto with_s = [&](const bytes &s) {
		bytes v = sig;

		std::copy(s.begin(), s.end(), v.begin() + 32);
		return v;
	};
	// s = n - r makes t = (r + s) mod n zero.
	bn_ptr r = to_bn(bytes(sig.begin(), sig.begin() + 32));
	bn_ptr minus_r(BN_new(), BN_free);

	// As r lies in 1..n-1, n - r does too, so this s passes the range check and only the test for
	// t = 0 can refuse it. With n = 23 and r = 5, s = 18 and r + s = 23, which is 0 mod 23.
	BN_sub(minus_r.get(), order.get(), r.get());
	bytes sig_long = sig;

	sig_long.push_back(0);
	struct {
		const char *what;
		bytes sig;
		size_t msg_len;
		TEE_Result result;
	} cases[] = {
		{ "valid", sig, 32, TEE_SUCCESS },
		{ "r = 0", with_r(bytes(32, 0)), 32, TEE_ERROR_SIGNATURE_INVALID },
		{ "s = 0", with_s(bytes(32, 0)), 32, TEE_ERROR_SIGNATURE_INVALID },
		{ "r = n", with_r(n), 32, TEE_ERROR_SIGNATURE_INVALID },
		{ "s = n", with_s(n), 32, TEE_ERROR_SIGNATURE_INVALID },
		{ "r + s = n", with_s(bin(minus_r.get())), 32, TEE_ERROR_SIGNATURE_INVALID },
		{ "all ones", bytes(64, 0xFF), 32, TEE_ERROR_SIGNATURE_INVALID },
		{ "63 bytes", bytes(sig.begin(), sig.end() - 1), 32, TEE_ERROR_BAD_PARAMETERS },
		{ "65 bytes", sig_long, 32, TEE_ERROR_BAD_PARAMETERS },
		{ "digest of 33 bytes", sig, 33, TEE_ERROR_BAD_PARAMETERS },
	};

	bytes e_long = e;

	// One extra byte gives the 33-byte row real memory to read; the other rows use only the first
	// 32 bytes, which equal e.
	e_long.push_back(0);
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(crypto_acipher_ecc_verify(TEE_ALG_SM2_DSA_SM3, &k.pub, e_long.data(),
						    c.msg_len, c.sig.data(), c.sig.size()),
			  c.result);
	}
	EXPECT_EQ(crypto_acipher_ecc_verify(TEE_ALG_ECDSA_SHA256, &k.pub, e.data(), 32,
					    sig.data(), 64),
		  TEE_ERROR_BAD_PARAMETERS);
	// A public key off the curve is no key.
	bytes y = bin(k.pub.y);

	// A given x has at most two matching y values, y and p - y, so changing y by one leaves the
	// curve in practice. This ruins k.pub, so the check has to come last.
	y.back() ^= 1;
	ASSERT_EQ(crypto_bignum_bin2bn(y.data(), y.size(), k.pub.y), TEE_SUCCESS);
	EXPECT_EQ(verify(k, e, sig), TEE_ERROR_BAD_PARAMETERS);
}

// A chosen first nonce k makes the first draw unusable; the signer must
// draw again (the fake source continues with its own sequence) and still
// produce a valid signature. Given k and d, e is chosen so that r = k / d
// (then s = 0) or r = n - k.
void first_draw_rejected(bool s_zero)
{
	dsa_key k;
	BN_CTX *bc = BN_CTX_new();
	BIGNUM *o = nullptr;

	BN_hex2bn(&o, order_hex);
	bn_ptr order(o, BN_free);
	bytes kb = random_bytes(32);

	// Keeps the nonce below 2^255 and so below n. It then cannot be turned down for its range, and
	// the condition under test is what forces the second draw.
	kb[0] &= 0x7F;
	bn_ptr nonce = to_bn(kb), d = to_bn(bin(k.kp.d));
	bn_ptr r(BN_new(), BN_free), e(BN_new(), BN_free), x1(BN_new(), BN_free);
	EC_GROUP *g = EC_GROUP_new_by_curve_name(NID_sm2);
	EC_POINT *R = EC_POINT_new(g);

	// Passing the scalar in the first position multiplies the generator, so R = k G and x1 is what
	// the signer computes from the scripted nonce.
	ASSERT_EQ(EC_POINT_mul(g, R, nonce.get(), nullptr, nullptr, bc), 1);
	ASSERT_EQ(EC_POINT_get_affine_coordinates(g, R, x1.get(), nullptr, bc), 1);
	if (s_zero) {
		bn_ptr inv(BN_mod_inverse(nullptr, d.get(), order.get(), bc), BN_free);

		BN_mod_mul(r.get(), nonce.get(), inv.get(), order.get(), bc);
	} else {
		BN_sub(r.get(), order.get(), nonce.get());
	}
	// Solves r = e + x1 for e. With n = 23, r = 5 and x1 = 20, e = 5 - 20 = 8 mod 23, and the
	// signer gets back 8 + 20 = 28 = 5 mod 23.
	BN_mod_sub(e.get(), r.get(), x1.get(), order.get(), bc);
	bytes eb = bin(e.get()), sig;

	// Loaded after the key was generated and directly before signing, so that the signer's first
	// draw is the one that takes these bytes.
	fake_rng_script(kb.data(), kb.size());
	ASSERT_EQ(sign(k, eb, sig), TEE_SUCCESS);
	// The scripted nonce would have given exactly this r, so a different r shows that it was
	// dropped. The remaining checks show that the replacement produced a sound signature in both
	// implementations.
	EXPECT_NE(bytes(sig.begin(), sig.begin() + 32), bin(r.get()));
	EXPECT_NE(bytes(sig.begin() + 32, sig.end()), bytes(32, 0));
	EXPECT_EQ(verify(k, eb, sig), TEE_SUCCESS);
	EXPECT_TRUE(ossl_verify(k, eb, sig));
	EC_POINT_free(R);
	EC_GROUP_free(g);
	BN_CTX_free(bc);
}

// Reads two digits per byte, so "3945" gives 39 45. A last unpaired digit is ignored.
bytes hexbytes(const char *hex)
{
	bytes v;

	for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
		v.push_back((uint8_t)std::stoul(std::string(hex + i, 2), nullptr, 16));
	return v;
}

// The example of the SM2 recommended curve (GM/T 0003.5): ID
// "1234567812345678", message "message digest", a fixed k.
TEST(Sm2Dsa, RecommendedCurveExample)
{
	dsa_key k;
	bytes d = hexbytes("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
	bytes nonce = hexbytes("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21");
	bytes want = hexbytes("F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"
			      "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");
	BN_CTX *bc = BN_CTX_new();
	EC_GROUP *g = EC_GROUP_new_by_curve_name(NID_sm2);
	EC_POINT *P = EC_POINT_new(g);
	bn_ptr x(BN_new(), BN_free), y(BN_new(), BN_free);

	// The example supplies only d here, so the public point is computed as d G with OpenSSL.
	ASSERT_EQ(EC_POINT_mul(g, P, to_bn(d).get(), nullptr, nullptr, bc), 1);
	ASSERT_EQ(EC_POINT_get_affine_coordinates(g, P, x.get(), y.get(), bc), 1);
	// Overwrites the generated key with the example's. k.ossl still holds the generated one, so
	// this test checks the result with verify() and the known signature, not with ossl_verify().
	ASSERT_EQ(crypto_bignum_bin2bn(d.data(), d.size(), k.kp.d), TEE_SUCCESS);
	for (struct bignum *b : { k.kp.x, k.pub.x })
		ASSERT_EQ(crypto_bignum_bin2bn(bin(x.get()).data(), 32, b), TEE_SUCCESS);
	for (struct bignum *b : { k.kp.y, k.pub.y })
		ASSERT_EQ(crypto_bignum_bin2bn(bin(y.get()).data(), 32, b), TEE_SUCCESS);
	// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA), e = SM3(Z || M)
	bytes za = { 0x00, 0x80 };
	const char *id = "1234567812345678";

	// The two bytes before the ID are its length in bits, big-endian: 16 characters are 128 bits,
	// 00 80.
	za.insert(za.end(), id, id + 16);
	for (const char *h : { "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
			       "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
			       "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
			       "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0" }) {
		bytes v = hexbytes(h);

		za.insert(za.end(), v.begin(), v.end());
	}
	for (const BIGNUM *c : { (const BIGNUM *)x.get(), (const BIGNUM *)y.get() }) {
		bytes v = bin(c);

		za.insert(za.end(), v.begin(), v.end());
	}
	bytes z(32), e(32);
	unsigned int len = 0;

	ASSERT_EQ(EVP_Digest(za.data(), za.size(), z.data(), &len, EVP_sm3(), nullptr), 1);
	// z now holds Z followed by the 14 message characters, so the second digest covers Z || M.
	z.insert(z.end(), { 'm', 'e', 's', 's', 'a', 'g', 'e', ' ', 'd', 'i', 'g', 'e', 's', 't' });
	ASSERT_EQ(EVP_Digest(z.data(), z.size(), e.data(), &len, EVP_sm3(), nullptr), 1);

	bytes sig;

	// With the nonce fixed as well as the key and digest, the signature is fully determined and
	// can be compared byte for byte.
	fake_rng_script(nonce.data(), nonce.size());
	ASSERT_EQ(sign(k, e, sig), TEE_SUCCESS);
	EXPECT_EQ(sig, want);
	EXPECT_EQ(verify(k, e, want), TEE_SUCCESS);
	EC_POINT_free(P);
	EC_GROUP_free(g);
	BN_CTX_free(bc);
}

TEST(Sm2Dsa, ZeroSDrawsAgain) { first_draw_rejected(true); }
TEST(Sm2Dsa, RPlusKEqualToNDrawsAgain) { first_draw_rejected(false); }

// ---- encryption ----

TEE_Result encrypt(pke_key &k, const bytes &m, bytes &ct)
{
	size_t len = m.size() + 97;

	ct.assign(len, 0);
	TEE_Result res = crypto_acipher_sm2_pke_encrypt(&k.pub, m.data(), m.size(), ct.data(),
							&len);
	ct.resize(len);
	return res;
}

// Offers room bytes of output, filled with A5. On success m is cut to the plaintext length; on
// failure it keeps its full size.
TEE_Result decrypt(pke_key &k, const bytes &ct, bytes &m, size_t room)
{
	size_t len = room;

	m.assign(room, 0xA5);
	TEE_Result res = crypto_acipher_sm2_pke_decrypt(&k.kp, ct.data(), ct.size(), m.data(),
							&len);
	if (!res)
		m.resize(len);
	return res;
}

TEST(Sm2Pke, RoundTripsOfEveryLength)
{
	pke_key k;

	// The mask comes from SM3 in blocks of 32 bytes, so 31, 32 and 33 sit around the first block
	// boundary, and 1000 needs 32 blocks.
	for (size_t n : { 1, 5, 31, 32, 33, 64, 100, 1000 }) {
		SCOPED_TRACE(n);
		bytes m = random_bytes(n), ct, back;

		ASSERT_EQ(encrypt(k, m, ct), TEE_SUCCESS);
		ASSERT_EQ(ct.size(), n + 97);
		EXPECT_EQ(ct[0], 0x04);
		// C2 starts at byte 65, after C1. It is the message XORed with the mask, and an all-zero
		// mask is never used, so it differs from m even for a single byte.
		EXPECT_NE(bytes(ct.begin() + 65, ct.begin() + 65 + n), m);
		ASSERT_EQ(decrypt(k, ct, back, n), TEE_SUCCESS);
		EXPECT_EQ(back, m);
	}
}

// One-byte messages have an all-zero mask 1 time in 256: encryption draws
// a new k rather than failing. The first k offered is one whose mask
// (the first byte of SM3(x2 || y2 || 00000001)) is zero.
TEST(Sm2Pke, AllZeroMaskDrawsAgain)
{
	pke_key k;
	BN_CTX *bc = BN_CTX_new();
	EC_GROUP *g = EC_GROUP_new_by_curve_name(NID_sm2);
	EC_POINT *P = EC_POINT_new(g), *Q = EC_POINT_new(g);
	bn_ptr px = to_bn(bin(k.pub.x)), py = to_bn(bin(k.pub.y));
	bn_ptr x(BN_new(), BN_free), y(BN_new(), BN_free);
	bytes kb;

	ASSERT_EQ(EC_POINT_set_affine_coordinates(g, P, px.get(), py.get(), bc), 1);
	// Each candidate has a 1 in 256 chance of a zero first byte. Missing 10000 times in a row has
	// a probability of about 10^-17, so the bound only stops an endless loop.
	for (int tries = 0; tries < 10000 && kb.empty(); tries++) {
		bytes cand = random_bytes(32), z;
		uint8_t t[32];
		unsigned int len = 0;

		cand[0] &= 0x7F;
		// Q = k P, with P the recipient's public point: the shared point (x2, y2) that the
		// encryption derives its mask from.
		ASSERT_EQ(EC_POINT_mul(g, Q, nullptr, P, to_bn(cand).get(), bc), 1);
		ASSERT_EQ(EC_POINT_get_affine_coordinates(g, Q, x.get(), y.get(), bc), 1);
		z = bin(x.get());
		bytes yb = bin(y.get());

		z.insert(z.end(), yb.begin(), yb.end());
		// The derivation counter is a big-endian 32-bit number starting at 1. A one-byte message
		// uses only the first byte of this first block, so t[0] alone is the whole mask.
		z.insert(z.end(), { 0, 0, 0, 1 });
		ASSERT_EQ(EVP_Digest(z.data(), z.size(), t, &len, EVP_sm3(), nullptr), 1);
		if (!t[0])
			kb = cand;
	}
	ASSERT_FALSE(kb.empty());
	bytes m = { 0x5A }, ct, back;
	bn_ptr c1x(BN_new(), BN_free);

	fake_rng_script(kb.data(), kb.size());
	ASSERT_EQ(encrypt(k, m, ct), TEE_SUCCESS);
	// C1 is not k G of the offered k: another was drawn.
	ASSERT_EQ(EC_POINT_mul(g, Q, to_bn(kb).get(), nullptr, nullptr, bc), 1);
	ASSERT_EQ(EC_POINT_get_affine_coordinates(g, Q, c1x.get(), nullptr, bc), 1);
	// Bytes 1 to 32 are the x coordinate of C1. Had the offered nonce been used, they would equal
	// the x of k G computed just above.
	EXPECT_NE(bytes(ct.begin() + 1, ct.begin() + 33), bin(c1x.get()));
	ASSERT_EQ(decrypt(k, ct, back, 1), TEE_SUCCESS);
	EXPECT_EQ(back, m);
	EC_POINT_free(P);
	EC_POINT_free(Q);
	EC_GROUP_free(g);
	BN_CTX_free(bc);
}

TEST(Sm2Pke, EncryptSizesAndRefusals)
{
	pke_key k;
	bytes m = random_bytes(5), out(200, 0);

	// All of these are below the 102 bytes needed for 5 bytes of message: nothing, part of C1, C1
	// exactly, and one byte short of the whole. Each must report 102.
	for (size_t room : { 0, 1, 64, 65, 101 }) {
		size_t len = room;

		SCOPED_TRACE(room);
		EXPECT_EQ(crypto_acipher_sm2_pke_encrypt(&k.pub, m.data(), 5, out.data(), &len),
			  TEE_ERROR_SHORT_BUFFER);
		EXPECT_EQ(len, 102u);
	}
	// None of the refused calls may have written even a partial ciphertext.
	EXPECT_EQ(out, bytes(200, 0));
	size_t len = 200;

	EXPECT_EQ(crypto_acipher_sm2_pke_encrypt(&k.pub, m.data(), 0, out.data(), &len),
		  TEE_ERROR_BAD_PARAMETERS);
	ASSERT_EQ(crypto_acipher_sm2_pke_encrypt(&k.pub, m.data(), 5, out.data(), &len),
		  TEE_SUCCESS);
	EXPECT_EQ(len, 102u);
	// A recipient key off the curve is refused.
	bytes y = bin(k.pub.y);

	y.back() ^= 1;
	ASSERT_EQ(crypto_bignum_bin2bn(y.data(), y.size(), k.pub.y), TEE_SUCCESS);
	len = 200;
	EXPECT_EQ(crypto_acipher_sm2_pke_encrypt(&k.pub, m.data(), 5, out.data(), &len),
		  TEE_ERROR_BAD_PARAMETERS);
}

TEST(Sm2Pke, DecryptRefusalsWriteNothing)
{
	pke_key k;
	bytes m = random_bytes(5), ct;

	ASSERT_EQ(encrypt(k, m, ct), TEE_SUCCESS);
	// The 102 bytes are laid out as C1 in 0 to 64, C2 in 65 to 69 and C3 in 70 to 101. The offsets
	// in the table pick a byte of x, the last of y, the first and last of C2, and the last of C3.
	auto flipped = [&](size_t at) {
		bytes v = ct;

		v[at] ^= 0x01;
		return v;
	};
	auto first = [&](uint8_t b) {
		bytes v = ct;

		v[0] = b;
		return v;
	};
	// The first 97 bytes of the ciphertext: as long as C1 and C3 together, which would leave no
	// room for any message.
	bytes c1_only(ct.begin(), ct.begin() + 97);
	struct {
		const char *what;
		bytes ct;
		size_t room;
		TEE_Result result;
		// Only a short buffer changes the length, to the 5 bytes needed. A changed ciphertext with
		// a short buffer must report the ciphertext error and leave the length at 2, so the
		// integrity verdict takes precedence over the size.
		size_t len_after;
	} cases[] = {
		{ "valid", ct, 5, TEE_SUCCESS, 5 },
		{ "valid, larger buffer", ct, 9, TEE_SUCCESS, 5 },
		{ "one byte short", ct, 4, TEE_ERROR_SHORT_BUFFER, 5 },
		{ "size query", ct, 0, TEE_ERROR_SHORT_BUFFER, 5 },
		{ "C1 x flipped", flipped(10), 5, TEE_ERROR_BAD_PARAMETERS, 5 },
		{ "C1 y flipped", flipped(64), 5, TEE_ERROR_BAD_PARAMETERS, 5 },
		{ "C2 flipped", flipped(65), 5, TEE_ERROR_CIPHERTEXT_INVALID, 5 },
		{ "C2 flipped, short buffer", flipped(69), 2, TEE_ERROR_CIPHERTEXT_INVALID, 2 },
		{ "C3 flipped", flipped(101), 5, TEE_ERROR_CIPHERTEXT_INVALID, 5 },
		{ "97 bytes", c1_only, 5, TEE_ERROR_BAD_PARAMETERS, 5 },
		{ "C1 alone", bytes(ct.begin(), ct.begin() + 65), 5, TEE_ERROR_BAD_PARAMETERS, 5 },
		{ "empty", bytes(), 5, TEE_ERROR_BAD_PARAMETERS, 5 },
		{ "compressed 02", first(0x02), 5, TEE_ERROR_NOT_SUPPORTED, 5 },
		{ "compressed 03", first(0x03), 5, TEE_ERROR_NOT_SUPPORTED, 5 },
		{ "hybrid 06", first(0x06), 5, TEE_ERROR_NOT_SUPPORTED, 5 },
		{ "hybrid 07", first(0x07), 5, TEE_ERROR_NOT_SUPPORTED, 5 },
		{ "format 05", first(0x05), 5, TEE_ERROR_BAD_PARAMETERS, 5 },
		{ "format 00", first(0x00), 5, TEE_ERROR_BAD_PARAMETERS, 5 },
	};

	for (auto &c : cases) {
		// One byte more than the call is told about. Comparing the whole vector after a refusal
		// catches a write inside the room as well as one just past it.
		bytes out(c.room + 1, 0xA5);
		size_t len = c.room;

		SCOPED_TRACE(c.what);
		EXPECT_EQ(crypto_acipher_sm2_pke_decrypt(&k.kp, c.ct.data(), c.ct.size(),
							 out.data(), &len),
			  c.result);
		EXPECT_EQ(len, c.len_after);
		if (c.result == TEE_SUCCESS)
			EXPECT_EQ(bytes(out.begin(), out.begin() + 5), m);
		else
			EXPECT_EQ(out, bytes(c.room + 1, 0xA5));
	}
}

// ---- OpenSSL's ciphertexts: SEQUENCE { x, y, C3, C2 } ----

void der_len(bytes &out, size_t len)
{
	if (len < 0x80) {
		out.push_back((uint8_t)len);
	} else if (len < 0x100) {
		out.push_back(0x81);
		out.push_back((uint8_t)len);
	} else {
		out.push_back(0x82);
		out.push_back((uint8_t)(len >> 8));
		out.push_back((uint8_t)len);
	}
}

void der_put(bytes &out, uint8_t tag, const bytes &v)
{
	out.push_back(tag);
	der_len(out, v.size());
	out.insert(out.end(), v.begin(), v.end());
}

// DER integers are signed and as short as possible. Leading zeros are dropped, but one byte is
// kept for the value 0, and a zero is put back when the top bit is set: 00 00 9A becomes 9A, then
// 00 9A. The input must not be empty.
bytes der_int(const bytes &be)
{
	size_t i = 0;

	while (i + 1 < be.size() && !be[i])
		i++;
	bytes v(be.begin() + i, be.end());

	if (v[0] & 0x80)
		v.insert(v.begin(), 0);
	return v;
}

// Needs a full ciphertext of at least 97 bytes. The body is built first because the outer SEQUENCE
// header carries its length, and C3 goes in before C2, the reverse of the raw order.
bytes to_openssl(const bytes &ct)
{
	size_t n = ct.size() - 97;
	bytes body, out;

	der_put(body, 0x02, der_int(bytes(ct.begin() + 1, ct.begin() + 33)));
	der_put(body, 0x02, der_int(bytes(ct.begin() + 33, ct.begin() + 65)));
	der_put(body, 0x04, bytes(ct.begin() + 65 + n, ct.end()));
	der_put(body, 0x04, bytes(ct.begin() + 65, ct.begin() + 65 + n));
	der_put(out, 0x30, body);
	return out;
}

// Reads one element of tag at p; returns its contents.
bytes der_get(const bytes &in, size_t &p, uint8_t tag)
{
	size_t len = 0;

	EXPECT_EQ(in.at(p++), tag);
	uint8_t l = in.at(p++);

	if (l < 0x80) {
		len = l;
	} else {
		for (int i = 0; i < (l & 0x7F); i++)
			len = len << 8 | in.at(p++);
	}
	bytes v(in.begin() + p, in.begin() + p + len);

	p += len;
	return v;
}

bytes from_openssl(const bytes &der)
{
	size_t p = 0;
	bytes seq = der_get(der, p, 0x30);
	size_t q = 0;
	// The declarators are initialised from left to right, so q moves through the fields in the
	// order in which they were encoded.
	bytes x = der_get(seq, q, 0x02), y = der_get(seq, q, 0x02);
	bytes c3 = der_get(seq, q, 0x04), c2 = der_get(seq, q, 0x04);
	bytes out = { 0x04 };

	for (bytes *v : { &x, &y }) {
		// Going through a number removes a sign byte and restores dropped zeros, so that a 33-byte
		// or a 31-byte integer both come out as 32 bytes.
		bn_ptr b = to_bn(*v);
		bytes w = bin(b.get());

		out.insert(out.end(), w.begin(), w.end());
	}
	out.insert(out.end(), c2.begin(), c2.end());
	out.insert(out.end(), c3.begin(), c3.end());
	return out;
}

TEST(Sm2Pke, AgreesWithOpenSslBothWays)
{
	pke_key k;

	// The sizes reach each DER length form for the outer sequence: its body is at most 122 bytes
	// for 16, about 183 for 77, and more than 255 for 300.
	for (size_t n : { 1, 16, 32, 77, 300 }) {
		SCOPED_TRACE(n);
		bytes m = random_bytes(n), der(n + 200);
		// Capacity on input and actual size on output, so the vector is trimmed before it is
		// parsed.
		size_t der_size = der.size();
		EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.ossl, nullptr);

		// Made there, opened here.
		ASSERT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
		ASSERT_EQ(EVP_PKEY_encrypt(ctx, der.data(), &der_size, m.data(), m.size()), 1);
		der.resize(der_size);
		bytes ct = from_openssl(der), back;

		ASSERT_EQ(ct.size(), n + 97);
		ASSERT_EQ(decrypt(k, ct, back, n), TEE_SUCCESS);
		EXPECT_EQ(back, m);

		// Made here, opened there.
		ASSERT_EQ(encrypt(k, m, ct), TEE_SUCCESS);
		bytes theirs = to_openssl(ct), plain(n + 16);
		size_t plain_len = plain.size();

		ASSERT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
		ASSERT_EQ(EVP_PKEY_decrypt(ctx, plain.data(), &plain_len, theirs.data(),
					   theirs.size()),
			  1);
		plain.resize(plain_len);
		EXPECT_EQ(plain, m);
		EVP_PKEY_CTX_free(ctx);
	}
}

// The decryption slot belongs to PKE keys only; signature keys do not
// encrypt and PKE keys do not sign.
TEST(Sm2Pke, SlotsBelongToTheirScheme)
{
	pke_key p;
	dsa_key d;
	bytes m = random_bytes(5), out(200), e = random_bytes(32), sig(64);
	size_t len = out.size();

	EXPECT_EQ(crypto_acipher_sm2_pke_encrypt(&d.pub, m.data(), 5, out.data(), &len),
		  TEE_ERROR_NOT_IMPLEMENTED);
	len = 64;
	EXPECT_EQ(crypto_acipher_ecc_sign(TEE_ALG_SM2_DSA_SM3, &p.kp, e.data(), 32, sig.data(),
					  &len),
		  TEE_ERROR_NOT_IMPLEMENTED);
}

// ---- key exchange ----

struct kep_party {
	sm2_key stat{ TEE_TYPE_SM2_KEP_KEYPAIR, TEE_TYPE_SM2_KEP_PUBLIC_KEY };
	sm2_key eph{ TEE_TYPE_SM2_KEP_KEYPAIR, TEE_TYPE_SM2_KEP_PUBLIC_KEY };
};

struct kep_result {
	TEE_Result res;
	bytes key, conf_out;
};

const bytes alice_id = { 'A', 'L', 'I', 'C', 'E', '1', '2', '3', '@', 'Y', 'A', 'H', 'O', 'O',
			 '.', 'C', 'O', 'M' };
const bytes bob_id = { 'B', 'I', 'L', 'L', '4', '5', '6', '@', 'Y', 'A', 'H', 'O', 'O', '.',
		       'C', 'O', 'M' };

// a_id belongs to the initiator and b_id to the responder, whichever side is me, so both sides
// pass the IDs in the same order. A null conf_in runs the derivation without checking the peer's
// value. The key starts as A5 bytes, which shows whether a refused call wrote to it.
kep_result derive(kep_party &me, kep_party &peer, bool initiator, const bytes *conf_in,
		  size_t out_len = 16, const bytes &a_id = alice_id, const bytes &b_id = bob_id)
{
	kep_result r{ TEE_SUCCESS, bytes(out_len, 0xA5), bytes(32, 0) };
	struct sm2_kep_parms p = {};

	p.out = r.key.data();
	p.out_len = out_len;
	p.is_initiator = initiator;
	p.initiator_id = a_id.data();
	p.initiator_id_len = a_id.size();
	p.responder_id = b_id.data();
	p.responder_id_len = b_id.size();
	if (conf_in) {
		p.conf_in = conf_in->data();
		p.conf_in_len = conf_in->size();
	}
	p.conf_out = r.conf_out.data();
	p.conf_out_len = r.conf_out.size();
	// Takes full key pairs from me but only public records from the peer, as in a real exchange.
	r.res = crypto_acipher_sm2_kep_derive(&me.stat.kp, &me.eph.kp, &peer.stat.pub,
					      &peer.eph.pub, &p);
	return r;
}

bytes sm3(const bytes &v)
{
	bytes out(32);
	unsigned int len = 0;

	EVP_Digest(v.data(), v.size(), out.data(), &len, EVP_sm3(), nullptr);
	return out;
}

void append(bytes &to, const bytes &v)
{
	to.insert(to.end(), v.begin(), v.end());
}

// The standard's formulas on OpenSSL's point arithmetic, for the
// initiator: t = d + x̄1 r, U = t (P_B + x̄2 R_B), K = KDF(U || ZA || ZB).
bytes reference_key(kep_party &a, kep_party &b, size_t len)
{
	BN_CTX *bc = BN_CTX_new();
	EC_GROUP *g = EC_GROUP_new_by_curve_name(NID_sm2);
	bn_ptr n(BN_new(), BN_free), t(BN_new(), BN_free), x1(BN_new(), BN_free);
	bn_ptr x2(BN_new(), BN_free), ux(BN_new(), BN_free), uy(BN_new(), BN_free);
	// Keeps the low 16 bytes of x and sets their top bit, which is 2^127 + (x mod 2^127). A
	// leading byte of 12 becomes 92.
	auto xbar = [&](struct bignum *x, BIGNUM *out) {
		bytes v = bin(x);

		v = bytes(v.begin() + 16, v.end());
		v[0] |= 0x80;
		BN_bin2bn(v.data(), 16, out);
	};
	// The caller owns the returned point and frees it.
	auto point = [&](sm2_key &k) {
		EC_POINT *P = EC_POINT_new(g);

		EC_POINT_set_affine_coordinates(g, P, to_bn(bin(k.pub.x)).get(),
						to_bn(bin(k.pub.y)).get(), bc);
		return P;
	};

	EC_GROUP_get_order(g, n.get(), bc);
	xbar(a.eph.pub.x, x1.get());
	xbar(b.eph.pub.x, x2.get());
	BN_mod_mul(t.get(), x1.get(), to_bn(bin(a.eph.kp.d)).get(), n.get(), bc);
	BN_mod_add(t.get(), t.get(), to_bn(bin(a.stat.kp.d)).get(), n.get(), bc);
	EC_POINT *PB = point(b.stat), *RB = point(b.eph), *U = EC_POINT_new(g);

	// RB is overwritten with its own multiple here, so it no longer holds the peer's ephemeral
	// point afterwards.
	EC_POINT_mul(g, RB, nullptr, RB, x2.get(), bc);
	EC_POINT_add(g, U, PB, RB, bc);
	EC_POINT_mul(g, U, nullptr, U, t.get(), bc);
	EC_POINT_get_affine_coordinates(g, U, ux.get(), uy.get(), bc);
	auto z = [&](const bytes &id, sm2_key &k) {
		// ID length in bits as two big-endian bytes: the initiator's 18 characters give 144, 00
		// 90.
		bytes v = { (uint8_t)(id.size() * 8 >> 8), (uint8_t)(id.size() * 8) };

		append(v, id);
		for (const char *h :
		     { "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
		       "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
		       "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
		       "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0" })
			append(v, hexbytes(h));
		append(v, bin(k.pub.x));
		append(v, bin(k.pub.y));
		return sm3(v);
	};
	bytes zin = bin(ux.get());

	append(zin, bin(uy.get()));
	append(zin, z(alice_id, a.stat));
	append(zin, z(bob_id, b.stat));
	bytes key;

	// Here ct is the block counter. Each round adds 32 bytes and the surplus is cut off
	// afterwards: for 33 bytes two blocks make 64, of which 33 are kept.
	for (uint32_t ct = 1; key.size() < len; ct++) {
		bytes block = zin;

		append(block, { (uint8_t)(ct >> 24), (uint8_t)(ct >> 16), (uint8_t)(ct >> 8),
				(uint8_t)ct });
		append(key, sm3(block));
	}
	key.resize(len);
	EC_POINT_free(PB);
	EC_POINT_free(RB);
	EC_POINT_free(U);
	EC_GROUP_free(g);
	BN_CTX_free(bc);
	return key;
}

TEST(Sm2Kep, BothSidesAgreeAndConfirm)
{
	kep_party a, b;

	for (size_t len : { 1, 16, 32, 33, 100 }) {
		SCOPED_TRACE(len);
		kep_result ra = derive(a, b, true, nullptr, len);
		kep_result rb = derive(b, a, false, nullptr, len);

		ASSERT_EQ(ra.res, TEE_SUCCESS);
		ASSERT_EQ(rb.res, TEE_SUCCESS);
		EXPECT_EQ(ra.key, rb.key);
		EXPECT_EQ(ra.key, reference_key(a, b, len));
		// The two roles must produce different confirmation values; otherwise a side could be
		// answered with its own.
		EXPECT_NE(ra.conf_out, rb.conf_out);
		// Each side's confirmation value is accepted by the other.
		kep_result ca = derive(a, b, true, &rb.conf_out, len);
		kep_result cb = derive(b, a, false, &ra.conf_out, len);

		EXPECT_EQ(ca.res, TEE_SUCCESS);
		EXPECT_EQ(cb.res, TEE_SUCCESS);
		EXPECT_EQ(ca.key, ra.key);
		EXPECT_EQ(cb.key, ra.key);
	}
}

TEST(Sm2Kep, Refusals)
{
	kep_party a, b, c;
	kep_result rb = derive(b, a, false, nullptr);

	// A side's own value, a flipped one, or a stranger's, is refused and
	// no key is written.
	bytes flipped = rb.conf_out;

	flipped[7] ^= 0x20;
	kep_result own = derive(a, b, true, nullptr);
	for (const bytes *conf : { &flipped, &own.conf_out }) {
		kep_result r = derive(a, b, true, conf);

		// A value of the right length that does not match is a state error, whereas the 31-byte
		// value below is a parameter error.
		EXPECT_EQ(r.res, TEE_ERROR_BAD_STATE);
		EXPECT_EQ(r.key, bytes(16, 0xA5));
	}
	bytes short_conf(rb.conf_out.begin(), rb.conf_out.begin() + 31);

	EXPECT_EQ(derive(a, b, true, &short_conf).res, TEE_ERROR_BAD_PARAMETERS);
	// Other IDs or another peer give another key.
	bytes other_id = bob_id;

	// Changes only the last character, so the ID keeps its length and the different key comes from
	// its content alone.
	other_id.back() = 'N';
	EXPECT_NE(derive(a, b, true, nullptr, 16, alice_id, other_id).key, own.key);
	EXPECT_NE(derive(a, c, true, nullptr).key, own.key);
	// A peer's ephemeral point off the curve.
	bytes y = bin(b.eph.pub.y);

	// From here on b's ephemeral public record is damaged, so checks that need a working exchange
	// with b have to come earlier.
	y.back() ^= 1;
	ASSERT_EQ(crypto_bignum_bin2bn(y.data(), y.size(), b.eph.pub.y), TEE_SUCCESS);
	EXPECT_EQ(derive(a, b, true, nullptr).res, TEE_ERROR_BAD_STATE);
	// Keys of another scheme's curve record are refused.
	b.eph.pub.curve = TEE_ECC_CURVE_NIST_P256;
	// The point is still off the curve, which alone gave TEE_ERROR_BAD_STATE above. The different
	// code shows that the curve field is judged first.
	EXPECT_EQ(derive(a, b, true, nullptr).res, TEE_ERROR_BAD_PARAMETERS);
}

} // namespace
