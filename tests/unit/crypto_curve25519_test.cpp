// X25519 over libsodium and Ed25519 in its three forms over wolfCrypt:
// RFC 7748 and RFC 8032 vectors, and OpenSSL for keys of our own.
#include <crypto/crypto.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tee_api_defines.h>

#include "crypto_bytes.h"

#include <cstdlib>

namespace {

using namespace crypto_test;

// Runs one key agreement with a fixed private scalar. The keypair is allocated for its buffers and
// the scalar is copied over priv; pub is left unfilled because the shared secret needs just priv
// and the peer's u. Both inputs must hold 32 bytes. When expect is an error, callers ignore the
// returned bytes.
bytes x25519(const bytes &scalar, const bytes &u, TEE_Result expect = TEE_SUCCESS)
{
	struct montgomery_keypair key = { };
	bytes out(32);
	unsigned long len = out.size();

	EXPECT_EQ(crypto_acipher_alloc_x25519_keypair(&key, 256), TEE_SUCCESS);
	// The scalar goes in raw: clamping is left to the call. The first vector's scalar starts with
	// a5, whose low three bits must be cleared to a0 before the multiplication, or the published
	// result would not come out.
	memcpy(key.priv, scalar.data(), 32);
	EXPECT_EQ(crypto_acipher_x25519_shared_secret(&key, (void *)u.data(), out.data(), &len),
		  expect);
	free(key.priv);
	free(key.pub);
	return out;
}

TEST(CryptoCurve25519, X25519Vectors)
{
	// The last two rows are the two sides of one exchange, each with its own scalar and the
	// other's public value, so they share one output.
	const struct {
		const char *scalar, *u, *out;
	} cases[] = {
		{ "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
		  "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
		  "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552" },
		{ "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
		  "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
		  "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742" },
		{ "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
		  "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
		  "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742" },
	};

	for (const auto &c : cases)
		EXPECT_EQ(x25519(unhex(c.scalar), unhex(c.u)), unhex(c.out));
}

TEST(CryptoCurve25519, X25519Iterated)
{
	bytes k = unhex("0900000000000000000000000000000000000000000000000000000000000000");
	bytes u = k;

	for (int i = 1; i <= 1000; i++) {
		bytes next = x25519(k, u);

		// u takes the old k before k is overwritten; the other way round both would hold the new
		// value. Round 1 starts with k = u = 9 and leaves u = 9, k = 422c..., which are the inputs
		// of round 2.
		u = k;
		k = next;
		if (i == 1)
			EXPECT_EQ(k, unhex("422c8e7a6227d7bca1350b3e2bb7279f"
					   "7897b87bb6854b783c60e80311ae3079"));
	}
	EXPECT_EQ(k, unhex("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"));
}

TEST(CryptoCurve25519, X25519SmallOrderPeerIsRefused)
{
	bytes scalar = random_bytes(32, 1);

	// These u values are 0, 1 and p - 1, little-endian, all points whose order divides 8. A
	// clamped scalar is a multiple of 8, so the product is the all-zero secret for any scalar, and
	// the call must report that instead of success.
	for (const char *u : { "0000000000000000000000000000000000000000000000000000000000000000",
			       "0100000000000000000000000000000000000000000000000000000000000000",
			       "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f" })
		x25519(scalar, unhex(u), TEE_ERROR_SECURITY);
}

TEST(CryptoCurve25519, X25519GeneratedKeysAgree)
{
	struct montgomery_keypair a = { }, b = { };
	uint8_t s1[32], s2[32];
	unsigned long l1 = 32, l2 = 32;

	EXPECT_EQ(crypto_acipher_alloc_x25519_keypair(&a, 255), TEE_ERROR_BAD_PARAMETERS);
	ASSERT_EQ(crypto_acipher_alloc_x25519_keypair(&a, 256), TEE_SUCCESS);
	ASSERT_EQ(crypto_acipher_alloc_x25519_keypair(&b, 256), TEE_SUCCESS);
	ASSERT_EQ(crypto_acipher_gen_x25519_key(&a, 256), TEE_SUCCESS);
	ASSERT_EQ(crypto_acipher_gen_x25519_key(&b, 256), TEE_SUCCESS);
	EXPECT_EQ(crypto_acipher_x25519_shared_secret(&a, b.pub, s1, &l1), TEE_SUCCESS);
	EXPECT_EQ(crypto_acipher_x25519_shared_secret(&b, a.pub, s2, &l2), TEE_SUCCESS);
	EXPECT_EQ(bytes(s1, s1 + 32), bytes(s2, s2 + 32));
	for (auto *k : { &a, &b }) {
		free(k->priv);
		free(k->pub);
	}
}

// ctx tells two cases apart: nullptr means no context at all, an empty string a context of length
// 0. Plain Ed25519 has nullptr and ph false, the context form a string and ph false, the prehashed
// form ph true.
struct ed_case {
	const char *name, *sk, *pk, *msg, *ctx, *sig;
	bool ph;
};

const ed_case ed_vectors[] = {
	{ "empty", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
	  "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "", nullptr,
	  "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
	  "1cf9b46bd25bf5f0595bbe24655141438e7a100b",
	  false },
	{ "one byte", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
	  "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72", nullptr,
	  "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
	  "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00",
	  false },
	{ "ctx foo", "0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6",
	  "dfc9425e4f968f7f0c29f0259cf5f9aed6851c2bb4ad8bfb860cfee0ab248292",
	  "f726936d19c800494e3fdaff20b276a8", "666f6f",
	  "55a4cc2f70a54e04288c5f4cd1e45a7bb520b36292911876cada7323198dd87a8b36950b95130022907a7fb7"
	  "c4e9b2d5f6cca685a587b4b21f4b888e4e7edb0d",
	  false },
	{ "ph abc", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
	  "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", "616263", "",
	  "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae4131f85042463c2a355a2003d0"
	  "62adf5aaa10b8c61e636062aaad11c2a26083406",
	  true },
};

// Owns the three key buffers and frees them when the test's loop body ends. Don't copy it: the
// copy would free the same pointers again. Both structs receive the same pk, so what pair signs
// pub can verify.
struct ed_keys {
	struct ed25519_keypair pair = { };
	struct ed25519_public_key pub = { };

	ed_keys(const bytes &sk, const bytes &pk)
	{
		EXPECT_EQ(crypto_acipher_alloc_ed25519_keypair(&pair, 256), TEE_SUCCESS);
		EXPECT_EQ(crypto_acipher_alloc_ed25519_public_key(&pub, 256), TEE_SUCCESS);
		memcpy(pair.priv, sk.data(), 32);
		memcpy(pair.pub, pk.data(), 32);
		memcpy(pub.pub, pk.data(), 32);
	}
	~ed_keys()
	{
		free(pair.priv);
		free(pair.pub);
		free(pub.pub);
	}
};

TEST(CryptoCurve25519, Ed25519Vectors)
{
	for (const auto &v : ed_vectors) {
		ed_keys k(unhex(v.sk), unhex(v.pk));
		bytes msg = unhex(v.msg), ctx = v.ctx ? unhex(v.ctx) : bytes();
		const uint8_t *ctxp = v.ctx ? ctx.data() : nullptr;
		uint8_t sig[64];
		size_t sig_len = sizeof(sig);

		if (v.ctx || v.ph)
			EXPECT_EQ(crypto_acipher_ed25519ctx_sign(&k.pair, msg.data(), msg.size(), sig,
								 &sig_len, v.ph, ctxp, ctx.size()),
				  TEE_SUCCESS) << v.name;
		else
			EXPECT_EQ(crypto_acipher_ed25519_sign(&k.pair, msg.data(), msg.size(), sig,
							      &sig_len),
				  TEE_SUCCESS) << v.name;
		EXPECT_EQ(bytes(sig, sig + sig_len), unhex(v.sig)) << v.name;
		// Plain signatures are verified through the ctx call as well: with ph false, a null
		// context and length 0 it must act as plain Ed25519, without a context prefix in the hash.
		EXPECT_EQ(crypto_acipher_ed25519ctx_verify(&k.pub, msg.data(), msg.size(), sig, 64,
							   v.ph, ctxp, ctx.size()),
			  TEE_SUCCESS) << v.name;
		sig[5] ^= 1;
		EXPECT_EQ(crypto_acipher_ed25519ctx_verify(&k.pub, msg.data(), msg.size(), sig, 64,
							   v.ph, ctxp, ctx.size()),
			  TEE_ERROR_SIGNATURE_INVALID) << v.name;
		EXPECT_EQ(crypto_acipher_ed25519ctx_verify(&k.pub, msg.data(), msg.size(), sig, 63,
							   v.ph, ctxp, ctx.size()),
			  TEE_ERROR_SIGNATURE_INVALID) << v.name;
	}
}

TEST(CryptoCurve25519, Ed25519MatchesOpenSsl)
{
	struct ed25519_keypair pair = { };
	struct ed25519_public_key pub = { };
	bytes msg = random_bytes(100, 2);
	uint8_t sig[64], ossl_sig[64];
	size_t sig_len = sizeof(sig), ossl_len = sizeof(ossl_sig);

	ASSERT_EQ(crypto_acipher_alloc_ed25519_keypair(&pair, 256), TEE_SUCCESS);
	ASSERT_EQ(crypto_acipher_alloc_ed25519_public_key(&pub, 256), TEE_SUCCESS);
	ASSERT_EQ(crypto_acipher_gen_ed25519_key(&pair, 256), TEE_SUCCESS);
	memcpy(pub.pub, pair.pub, 32);
	ASSERT_EQ(crypto_acipher_ed25519_sign(&pair, msg.data(), msg.size(), sig, &sig_len),
		  TEE_SUCCESS);

	// pair.priv is the 32-byte seed, which OpenSSL takes as its raw private key. Ed25519 derives
	// the public key and the signature from seed and message without randomness, so both libraries
	// must agree byte for byte.
	EVP_PKEY *k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, pair.priv, 32);
	uint8_t ossl_pub[32];
	size_t pub_len = sizeof(ossl_pub);
	EVP_MD_CTX *c = EVP_MD_CTX_new();

	ASSERT_TRUE(k);
	EXPECT_EQ(EVP_PKEY_get_raw_public_key(k, ossl_pub, &pub_len), 1);
	EXPECT_EQ(bytes(ossl_pub, ossl_pub + 32), bytes(pair.pub, pair.pub + 32));
	// The digest stays null because Ed25519 does its own hashing; OpenSSL then allows just the
	// one-shot EVP_DigestSign, with no separate updates.
	EXPECT_EQ(EVP_DigestSignInit(c, nullptr, nullptr, nullptr, k), 1);
	EXPECT_EQ(EVP_DigestSign(c, ossl_sig, &ossl_len, msg.data(), msg.size()), 1);
	EXPECT_EQ(bytes(sig, sig + 64), bytes(ossl_sig, ossl_sig + 64));
	EXPECT_EQ(crypto_acipher_ed25519_verify(&pub, msg.data(), msg.size(), ossl_sig, 64),
		  TEE_SUCCESS);
	EVP_MD_CTX_free(c);
	EVP_PKEY_free(k);
	free(pair.priv);
	free(pair.pub);
	free(pub.pub);
}

TEST(CryptoCurve25519, Ed25519KeySizes)
{
	struct ed25519_keypair pair = { };
	struct ed25519_public_key pub = { };

	for (size_t bits : { 0, 255, 257, 512 }) {
		EXPECT_EQ(crypto_acipher_alloc_ed25519_keypair(&pair, bits), TEE_ERROR_BAD_PARAMETERS);
		EXPECT_EQ(crypto_acipher_alloc_ed25519_public_key(&pub, bits),
			  TEE_ERROR_BAD_PARAMETERS);
	}
	// With all pointers null the refusal has to come before any is read. Verify gets the valid
	// length 64, so the null key and signature, not the length, are what it refuses.
	EXPECT_EQ(crypto_acipher_ed25519_sign(nullptr, nullptr, 0, nullptr, nullptr),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(crypto_acipher_ed25519_verify(nullptr, nullptr, 0, nullptr, 64),
		  TEE_ERROR_BAD_PARAMETERS);
}

} // namespace
