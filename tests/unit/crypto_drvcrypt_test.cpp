// The driver-crypto registry and its bridges, driven through the crypto
// interface with fake driver records: which family an identifier reaches,
// what the bridges refuse before a driver runs, and what they hand it.
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <drivers/crypto/drvcrypt.h>
#include <drivers/crypto/drvcrypt_acipher.h>
#include <drivers/crypto/drvcrypt_cipher.h>
#include <gtest/gtest.h>
#include <tee_api_defines.h>
#include <tomcrypt.h>

#include <cstring>
#include <vector>

namespace {

// What the fake drivers saw last.
struct seen {
	// Tests compare this with 0 to show that a bridge refused before reaching a driver.
	// fake_cipher_free and fake_free_public don't count here; they set freed instead.
	int calls = 0;
	uint32_t algo = 0;
	enum drvcrypt_algo_id family = CRYPTO_MAX_ALGO;
	struct drvcrypt_cipher_init init = {};
	struct drvcrypt_cipher_update update = {};
	struct drvcrypt_sign_data sign = {};
	struct drvcrypt_secret_data secret = {};
	struct drvcrypt_ecc_ed ed = {};
	size_t gen_bits = 0;
	void *freed = nullptr;
	// Returned by the ECC fakes except fake_gen, so a test can make the driver fail. report_len is
	// the length that fake_sign and fake_secret write back.
	TEE_Result answer = TEE_SUCCESS;
	size_t report_len = 0;
};
seen drv;

// Hash and MAC drivers answer NOT_IMPLEMENTED: the interface then falls
// back, which shows both that the family was asked and that software
// takes over.
TEE_Result fake_hash_alloc(struct crypto_hash_ctx **, uint32_t algo)
{
	drv.calls++;
	drv.algo = algo;
	drv.family = CRYPTO_HASH;
	return TEE_ERROR_NOT_IMPLEMENTED;
}

TEE_Result fake_hmac_alloc(struct crypto_mac_ctx **, uint32_t algo)
{
	drv.calls++;
	drv.algo = algo;
	drv.family = CRYPTO_HMAC;
	return TEE_ERROR_NOT_IMPLEMENTED;
}

TEE_Result fake_cmac_alloc(struct crypto_mac_ctx **, uint32_t algo)
{
	drv.calls++;
	drv.algo = algo;
	drv.family = CRYPTO_CMAC;
	return TEE_ERROR_NOT_IMPLEMENTED;
}

// Its address is the token the cipher driver hands out as its context; the value is not used.
int driver_cipher_ctx;

// Gives the three outcomes an allocation can have: CBC is served, ECB fails hard, and the rest are
// declined, which sends the request to software.
TEE_Result fake_cipher_alloc(void **ctx, uint32_t algo)
{
	drv.calls++;
	drv.algo = algo;
	switch (algo) {
	case TEE_ALG_AES_CBC_NOPAD:
		*ctx = &driver_cipher_ctx;
		return TEE_SUCCESS;
	case TEE_ALG_AES_ECB_NOPAD:
		return TEE_ERROR_OUT_OF_MEMORY;
	default:
		return TEE_ERROR_NOT_IMPLEMENTED;
	}
}
void fake_cipher_free(void *ctx) { drv.freed = ctx; }
TEE_Result fake_cipher_init(struct drvcrypt_cipher_init *d)
{
	drv.calls++;
	drv.init = *d;
	return TEE_SUCCESS;
}
TEE_Result fake_cipher_update(struct drvcrypt_cipher_update *d)
{
	drv.calls++;
	drv.update = *d;
	return TEE_SUCCESS;
}
void fake_cipher_final(void *) { drv.calls++; }
void fake_cipher_copy(void *, void *) { drv.calls++; }

const struct drvcrypt_cipher full_cipher = {
	fake_cipher_alloc, fake_cipher_free, fake_cipher_init,
	fake_cipher_update, fake_cipher_final, fake_cipher_copy,
};
// Registered; tests take slots away and put them back.
struct drvcrypt_cipher cipher_driver = full_cipher;
struct drvcrypt_cipher second_cipher_driver = full_cipher;

// ECC: keys of the driver carry the curve their size names.
TEE_Result fake_alloc_keypair(struct ecc_keypair *key, uint32_t type, size_t bits)
{
	drv.calls++;
	drv.algo = type;
	// SM2 key types also get P-256 here, so a test that finds TEE_ECC_CURVE_SM2 in the key knows
	// the bridge put it there. ops is left alone for the same reason.
	key->curve = bits == 521 ? TEE_ECC_CURVE_NIST_P521 : TEE_ECC_CURVE_NIST_P256;
	return drv.answer;
}
TEE_Result fake_alloc_public(struct ecc_public_key *key, uint32_t type, size_t bits)
{
	drv.calls++;
	drv.algo = type;
	key->curve = TEE_ECC_CURVE_NIST_P256;
	return drv.answer;
}
void fake_free_public(struct ecc_public_key *key) { drv.freed = key; }
TEE_Result fake_gen(struct ecc_keypair *, size_t bits)
{
	drv.calls++;
	drv.gen_bits = bits;
	return TEE_SUCCESS;
}
TEE_Result fake_sign(struct drvcrypt_sign_data *s)
{
	drv.calls++;
	drv.sign = *s;
	// The copy above is taken first, so drv.sign keeps the buffer size the bridge passed in while
	// the bridge sees report_len. With a buffer of 80 and report_len 64 the test finds 80 in
	// drv.sign and 64 in its own sig_len.
	s->signature.length = drv.report_len;
	return drv.answer;
}
TEE_Result fake_verify(struct drvcrypt_sign_data *s)
{
	drv.calls++;
	drv.sign = *s;
	return drv.answer;
}
TEE_Result fake_secret(struct drvcrypt_secret_data *s)
{
	drv.calls++;
	drv.secret = *s;
	s->secret.length = drv.report_len;
	return drv.answer;
}
// Serves both directions: the bridge hands each the same record.
TEE_Result fake_encrypt_decrypt(struct drvcrypt_ecc_ed *e)
{
	drv.calls++;
	drv.ed = *e;
	return drv.answer;
}

// SetUp restores cipher_driver but not this record, so a test that clears a slot here must set it
// again itself.
struct drvcrypt_ecc ecc_driver = {
	fake_alloc_keypair, fake_alloc_public, fake_free_public, fake_gen, fake_sign,
	fake_verify, fake_secret, fake_encrypt_decrypt, fake_encrypt_decrypt,
};

// Starts as an error so that the test of the first registration fails unless SetUpTestSuite really
// stored a success.
TEE_Result first_cipher_registration = TEE_ERROR_GENERIC;

class Drvcrypt : public ::testing::Test {
protected:
	// The registry is never emptied, so the drivers register once for
	// the whole process.
	static void SetUpTestSuite()
	{
		register_hash(&sha256_desc);
		register_hash(&sha3_256_desc);
		register_hash(&md5_desc);
		register_cipher(&aes_desc);
		register_cipher(&des3_desc);
		// The suite may be set up again in the same process, as with --gtest_repeat. A second
		// registration would be refused and its error would overwrite first_cipher_registration.
		if (drvcrypt_get_ops(CRYPTO_CIPHER))
			return;
		first_cipher_registration = drvcrypt_register_cipher(&cipher_driver);
		drvcrypt_register_hash(fake_hash_alloc);
		drvcrypt_register_hmac(fake_hmac_alloc);
		drvcrypt_register_cmac(fake_cmac_alloc);
		drvcrypt_register_ecc(&ecc_driver);
	}
	void SetUp() override
	{
		// Clears what an earlier test recorded and puts back slots it took away; the record keeps
		// its address, which is what the registry holds.
		drv = seen();
		cipher_driver = full_cipher;
	}
};

TEST_F(Drvcrypt, SecondRegistrationIsRefusedAndTheFirstServes)
{
	void *ctx = nullptr;

	EXPECT_EQ(first_cipher_registration, TEE_SUCCESS);
	EXPECT_EQ(drvcrypt_register_cipher(&second_cipher_driver), TEE_ERROR_GENERIC);
	EXPECT_EQ(drvcrypt_get_ops(CRYPTO_CIPHER), &cipher_driver);
	// CRYPTO_MAX_ALGO is the end marker of the family enum, so it must not work as an index for
	// registering or for looking up.
	EXPECT_EQ(drvcrypt_register(CRYPTO_MAX_ALGO, &second_cipher_driver),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(drvcrypt_get_ops(CRYPTO_MAX_ALGO), nullptr);
	// Nobody registered for RSA; a registration there is still open.
	EXPECT_EQ(drvcrypt_get_ops(CRYPTO_RSA), nullptr);

	ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_CBC_NOPAD), TEE_SUCCESS);
	EXPECT_EQ(drv.algo, (uint32_t)TEE_ALG_AES_CBC_NOPAD);
	crypto_cipher_free_ctx(ctx);
	EXPECT_EQ(drv.freed, &driver_cipher_ctx);
}

// MAC identifiers reach a family by main algorithm alone.
TEST_F(Drvcrypt, MacFamilyByMainAlgorithm)
{
	// SM3 and SHA3-256 show the rule: they are HMAC identifiers, yet they arrive at the CMAC
	// family. A driver registered for CMAC has to expect them and decline what it can't do.
	struct {
		uint32_t algo;
		enum drvcrypt_algo_id family;
	} cases[] = {
		{ TEE_ALG_HMAC_MD5, CRYPTO_HMAC },
		{ TEE_ALG_HMAC_SHA256, CRYPTO_HMAC },
		{ TEE_ALG_HMAC_SHA512, CRYPTO_HMAC },
		{ TEE_ALG_HMAC_SM3, CRYPTO_CMAC },
		{ TEE_ALG_HMAC_SHA3_256, CRYPTO_CMAC },
		{ TEE_ALG_AES_CBC_MAC_NOPAD, CRYPTO_CMAC },
		{ TEE_ALG_AES_CMAC, CRYPTO_CMAC },
		{ TEE_ALG_DES3_CMAC, CRYPTO_CMAC },
	};

	for (auto &c : cases) {
		struct crypto_mac_ctx *ctx = nullptr;

		SCOPED_TRACE(c.algo);
		drv = seen();
		EXPECT_EQ(drvcrypt_mac_alloc_ctx(&ctx, c.algo), TEE_ERROR_NOT_IMPLEMENTED);
		EXPECT_EQ(drv.family, c.family);
		EXPECT_EQ(drv.algo, c.algo);
	}
	// A driver that declines leaves the algorithm to software.
	void *mac = nullptr;

	// Unlike drvcrypt_mac_alloc_ctx above, which passes the refusal on, crypto_mac_alloc_ctx tries
	// software next and so succeeds for the same two identifiers.
	ASSERT_EQ(crypto_mac_alloc_ctx(&mac, TEE_ALG_HMAC_SHA3_256), TEE_SUCCESS);
	crypto_mac_free_ctx(mac);
	ASSERT_EQ(crypto_mac_alloc_ctx(&mac, TEE_ALG_AES_CMAC), TEE_SUCCESS);
	crypto_mac_free_ctx(mac);
	void *hash = nullptr;

	ASSERT_EQ(crypto_hash_alloc_ctx(&hash, TEE_ALG_SHA3_256), TEE_SUCCESS);
	EXPECT_EQ(drv.family, CRYPTO_HASH);
	crypto_hash_free_ctx(hash);
}

TEST_F(Drvcrypt, CipherAllocationFollowsTheDriver)
{
	// An arbitrary non-null value that is never followed; finding it unchanged shows that a failed
	// allocation does not write to ctx.
	void *const sentinel = (void *)0x5a5a;
	void *ctx = sentinel;

	// Out of memory is a real failure and goes back to the caller; of the driver's errors here,
	// just TEE_ERROR_NOT_IMPLEMENTED leads to software.
	EXPECT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_ECB_NOPAD), TEE_ERROR_OUT_OF_MEMORY);
	EXPECT_EQ(ctx, sentinel);
	// Handed to software: a LibTomCrypt context, not the bridge's.
	ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_CTR), TEE_SUCCESS);
	ASSERT_NE(ctx, sentinel);
	crypto_cipher_free_ctx(ctx);
	EXPECT_EQ(drv.freed, nullptr);
	// Without an alloc_ctx slot the family counts as empty.
	cipher_driver.alloc_ctx = nullptr;
	drv = seen();
	ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_CBC_NOPAD), TEE_SUCCESS);
	EXPECT_EQ(drv.calls, 0);
	crypto_cipher_free_ctx(ctx);
}

TEST_F(Drvcrypt, CipherBridgeChecksThenForwards)
{
	void *ctx = nullptr;
	uint8_t key[32], iv[16], buf[32];

	memset(key, 0x11, sizeof(key));
	ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_CBC_NOPAD), TEE_SUCCESS);
	// In each row one pointer is null with a non-zero length and the others are valid or have
	// length 0, so the named pointer alone causes the refusal.
	struct {
		const char *what;
		const uint8_t *key1, *key2, *iv;
		size_t key1_len, key2_len, iv_len;
	} bad_inits[] = {
		{ "null key1", nullptr, key, iv, 16, 0, 16 },
		{ "null key2", key, nullptr, iv, 16, 16, 16 },
		{ "null iv", key, nullptr, nullptr, 16, 0, 16 },
	};

	drv = seen();
	for (auto &c : bad_inits) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, c.key1, c.key1_len, c.key2,
					     c.key2_len, c.iv, c.iv_len),
			  TEE_ERROR_BAD_PARAMETERS);
	}
	EXPECT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, false, buf, 16, nullptr),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, false, nullptr, 16, buf),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(drv.calls, 0);

	// Null buffers of length 0 are fine; the direction travels at init.
	ASSERT_EQ(crypto_cipher_init(ctx, TEE_MODE_DECRYPT, key, 32, nullptr, 0, nullptr, 0),
		  TEE_SUCCESS);
	EXPECT_EQ(drv.init.ctx, &driver_cipher_ctx);
	EXPECT_FALSE(drv.init.encrypt);
	EXPECT_EQ(drv.init.key1.data, key);
	EXPECT_EQ(drv.init.key1.length, 32u);
	EXPECT_EQ(drv.init.iv.length, 0u);
	// One buffer serves as two 16-byte keys, so key + 16 in the record shows that key2 is the
	// second half.
	ASSERT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, key, 16, key + 16, 16, iv, 16),
		  TEE_SUCCESS);
	EXPECT_TRUE(drv.init.encrypt);
	EXPECT_EQ(drv.init.key2.data, key + 16);
	EXPECT_EQ(drv.init.iv.data, iv);

	ASSERT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, true, buf, 32, buf), TEE_SUCCESS);
	EXPECT_EQ(drv.update.ctx, &driver_cipher_ctx);
	// False although the call said TEE_MODE_ENCRYPT: the bridge doesn't pass the mode on at
	// update, so a driver has to keep the direction it got at init.
	EXPECT_FALSE(drv.update.encrypt);
	EXPECT_TRUE(drv.update.last);
	EXPECT_EQ(drv.update.src.length, 32u);
	EXPECT_EQ(drv.update.dst.length, 32u);
	EXPECT_EQ(drv.update.dst.data, buf);

	// Missing slots: init and update are refused, the rest do nothing.
	cipher_driver.init = nullptr;
	// The context is already allocated, yet clearing slots takes effect: the bridge looks them up
	// in the registered record at the time of the call.
	cipher_driver.update = nullptr;
	cipher_driver.final = nullptr;
	cipher_driver.copy_state = nullptr;
	cipher_driver.free_ctx = nullptr;
	drv = seen();
	EXPECT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, key, 16, nullptr, 0, iv, 16),
		  TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, false, buf, 16, buf),
		  TEE_ERROR_NOT_IMPLEMENTED);
	crypto_cipher_final(ctx);
	crypto_cipher_copy_state(ctx, ctx);
	EXPECT_EQ(drv.calls, 0);
	crypto_cipher_free_ctx(ctx);
	EXPECT_EQ(drv.freed, nullptr);
}

TEST_F(Drvcrypt, CipherBridgeRefusesAForeignContext)
{
	void *bridge = nullptr, *soft = nullptr;

	ASSERT_EQ(crypto_cipher_alloc_ctx(&bridge, TEE_ALG_AES_CBC_NOPAD), TEE_SUCCESS);
	ASSERT_EQ(crypto_cipher_alloc_ctx(&soft, TEE_ALG_AES_CTR), TEE_SUCCESS);
	// In this style the child process runs the test again from its start, so it makes its own
	// contexts; those of the parent survive and are freed below.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(crypto_cipher_copy_state(bridge, soft),
		     "assertion 'ctx && ctx->ops == &cipher_ops' failed");
	EXPECT_DEATH(drvcrypt_cipher_alloc_ctx(nullptr, TEE_ALG_AES_CBC_NOPAD),
		     "assertion 'ctx' failed");
	crypto_cipher_free_ctx(bridge);
	crypto_cipher_free_ctx(soft);
}

TEST_F(Drvcrypt, EccKeyTypesTheDriverIsOffered)
{
	// The rows with to_driver false must not reach the fake at all. A public key type given to the
	// keypair allocator counts as unknown, even though the same type is accepted by the public key
	// allocator.
	struct {
		uint32_t type;
		bool keypair;
		TEE_Result result;
		bool to_driver;
		uint32_t curve;
	} cases[] = {
		{ TEE_TYPE_ECDSA_KEYPAIR, true, TEE_SUCCESS, true, TEE_ECC_CURVE_NIST_P256 },
		{ TEE_TYPE_ECDH_KEYPAIR, true, TEE_SUCCESS, true, TEE_ECC_CURVE_NIST_P256 },
		{ TEE_TYPE_SM2_DSA_KEYPAIR, true, TEE_SUCCESS, true, TEE_ECC_CURVE_SM2 },
		{ TEE_TYPE_SM2_PKE_KEYPAIR, true, TEE_SUCCESS, true, TEE_ECC_CURVE_SM2 },
		{ TEE_TYPE_ECDSA_PUBLIC_KEY, false, TEE_SUCCESS, true, TEE_ECC_CURVE_NIST_P256 },
		{ TEE_TYPE_SM2_PKE_PUBLIC_KEY, false, TEE_SUCCESS, true, TEE_ECC_CURVE_SM2 },
		// Key exchange and non-ECC types go to software (which
		// declines them in this test).
		{ TEE_TYPE_SM2_KEP_KEYPAIR, true, TEE_ERROR_NOT_IMPLEMENTED, false, 0 },
		{ TEE_TYPE_SM2_KEP_PUBLIC_KEY, false, TEE_ERROR_NOT_IMPLEMENTED, false, 0 },
		{ TEE_TYPE_ECDSA_PUBLIC_KEY, true, TEE_ERROR_NOT_IMPLEMENTED, false, 0 },
		{ 0xA1000030, true, TEE_ERROR_NOT_IMPLEMENTED, false, 0 },
	};

	for (auto &c : cases) {
		struct ecc_keypair kp = {};
		struct ecc_public_key pub = {};

		SCOPED_TRACE(c.type);
		drv = seen();
		TEE_Result res = c.keypair ? crypto_acipher_alloc_ecc_keypair(&kp, c.type, 256) :
					     crypto_acipher_alloc_ecc_public_key(&pub, c.type, 256);
		EXPECT_EQ(res, c.result);
		EXPECT_EQ(drv.calls, c.to_driver ? 1 : 0);
		if (c.result == TEE_SUCCESS) {
			EXPECT_EQ(c.keypair ? kp.curve : pub.curve, c.curve);
			EXPECT_NE(c.keypair ? (const void *)kp.ops : (const void *)pub.ops, nullptr);
		}
	}
	struct ecc_keypair kp = {};

	drv = seen();
	EXPECT_EQ(crypto_acipher_alloc_ecc_keypair(&kp, TEE_TYPE_ECDSA_KEYPAIR, 0),
		  TEE_ERROR_BAD_PARAMETERS);
	drv.answer = TEE_ERROR_OUT_OF_MEMORY;
	EXPECT_EQ(crypto_acipher_alloc_ecc_keypair(&kp, TEE_TYPE_ECDSA_KEYPAIR, 256),
		  TEE_ERROR_OUT_OF_MEMORY);
	EXPECT_EQ(kp.ops, nullptr);
}

// Makes a key through the bridge, so that ops is set. This already counts one driver call, so
// tests reset drv before they count. The fake allocates no numbers, so there is nothing to free.
struct ecc_keypair p256_keypair()
{
	struct ecc_keypair kp = {};

	EXPECT_EQ(crypto_acipher_alloc_ecc_keypair(&kp, TEE_TYPE_ECDSA_KEYPAIR, 256),
		  TEE_SUCCESS);
	return kp;
}

TEST_F(Drvcrypt, EccSignChecksSizesAndCurve)
{
	struct ecc_keypair kp = p256_keypair();
	uint8_t msg[32] = {}, sig[80];
	// A P-256 signature is two 32-byte halves, so 64 is the least size: 63 is refused and sig_len
	// is raised to 64. The size in the algorithm must also match the key's curve, which stops the
	// P-384 and SM2 rows before the driver.
	struct {
		const char *what;
		uint32_t algo;
		const uint8_t *msg;
		uint8_t *sig;
		size_t sig_len;
		TEE_Result result;
		size_t sig_len_after;
		bool to_driver;
	} cases[] = {
		{ "fits", TEE_ALG_ECDSA_SHA256, msg, sig, 64, TEE_SUCCESS, 64, true },
		{ "larger buffer, driver's length", TEE_ALG_ECDSA_SHA256, msg, sig, 80,
		  TEE_SUCCESS, 64, true },
		{ "old P-256 identifier", 0x70003041, msg, sig, 64, TEE_SUCCESS, 64, true },
		{ "one byte short", TEE_ALG_ECDSA_SHA256, msg, sig, 63, TEE_ERROR_SHORT_BUFFER,
		  64, false },
		{ "P-384 identifier on P-256", TEE_ALG_ECDSA_SHA384, msg, sig, 64,
		  TEE_ERROR_BAD_PARAMETERS, 64, false },
		{ "SM2 on P-256", TEE_ALG_SM2_DSA_SM3, msg, sig, 64, TEE_ERROR_BAD_PARAMETERS, 64,
		  false },
		{ "not a signature", TEE_ALG_ECDH_DERIVE_SHARED_SECRET, msg, sig, 64,
		  TEE_ERROR_BAD_PARAMETERS, 64, false },
		{ "null message", TEE_ALG_ECDSA_SHA256, nullptr, sig, 64,
		  TEE_ERROR_BAD_PARAMETERS, 64, false },
		{ "null signature", TEE_ALG_ECDSA_SHA256, msg, nullptr, 64,
		  TEE_ERROR_BAD_PARAMETERS, 64, false },
	};

	for (auto &c : cases) {
		size_t sig_len = c.sig_len;

		SCOPED_TRACE(c.what);
		drv = seen();
		drv.report_len = 64;
		EXPECT_EQ(crypto_acipher_ecc_sign(c.algo, &kp, c.msg, 32, c.sig, &sig_len),
			  c.result);
		EXPECT_EQ(sig_len, c.sig_len_after);
		EXPECT_EQ(drv.calls, c.to_driver ? 1 : 0);
		if (c.to_driver) {
			EXPECT_EQ(drv.sign.size_sec, 32u);
			EXPECT_EQ(drv.sign.signature.length, c.sig_len);
			EXPECT_EQ(drv.sign.message.data, msg);
			EXPECT_EQ(drv.sign.key, &kp);
		}
	}
}

TEST_F(Drvcrypt, EccVerifyAndSharedSecret)
{
	struct ecc_keypair kp = p256_keypair();
	struct ecc_public_key pub = {};
	uint8_t msg[32] = {}, sig[64] = {}, secret[40];

	ASSERT_EQ(crypto_acipher_alloc_ecc_public_key(&pub, TEE_TYPE_ECDSA_PUBLIC_KEY, 256),
		  TEE_SUCCESS);
	drv = seen();
	// For verification a wrong length is an invalid signature, not a bad parameter; a null pointer
	// is a bad parameter. Neither reaches the driver.
	EXPECT_EQ(crypto_acipher_ecc_verify(TEE_ALG_ECDSA_SHA256, &pub, msg, 32, sig, 63),
		  TEE_ERROR_SIGNATURE_INVALID);
	EXPECT_EQ(crypto_acipher_ecc_verify(TEE_ALG_ECDSA_SHA256, &pub, msg, 32, nullptr, 64),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(drv.calls, 0);
	drv.answer = TEE_ERROR_SIGNATURE_INVALID;
	EXPECT_EQ(crypto_acipher_ecc_verify(TEE_ALG_ECDSA_SHA256, &pub, msg, 32, sig, 64),
		  TEE_ERROR_SIGNATURE_INVALID);
	EXPECT_EQ(drv.calls, 1);
	EXPECT_EQ(drv.sign.signature.length, 64u);

	// len goes in as the buffer size and comes out as the secret's size: 31 is refused and becomes
	// 32, and 40 reaches the driver as 40 and returns as the 32 it reports.
	unsigned long len = 31;

	drv = seen();
	EXPECT_EQ(crypto_acipher_ecc_shared_secret(&kp, &pub, secret, &len),
		  TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(len, 32u);
	len = 40;
	drv.report_len = 32;
	EXPECT_EQ(crypto_acipher_ecc_shared_secret(&kp, &pub, secret, &len), TEE_SUCCESS);
	EXPECT_EQ(len, 32u);
	EXPECT_EQ(drv.secret.size_sec, 32u);
	EXPECT_EQ(drv.secret.secret.length, 40u);
	// Private and public key must be on one curve. The count stays at 1 from the success before,
	// so the mismatch was caught ahead of the driver.
	pub.curve = TEE_ECC_CURVE_NIST_P384;
	EXPECT_EQ(crypto_acipher_ecc_shared_secret(&kp, &pub, secret, &len),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(drv.calls, 1);

	crypto_acipher_free_ecc_public_key(&pub);
	EXPECT_EQ(drv.freed, &pub);
}

TEST_F(Drvcrypt, EccGenerateUsesTheCurveSize)
{
	// The size asked for below, 1000, plays no part: the bridge derives the bits from the key's
	// curve. P-521 shows 521, not a size rounded up to bytes, and the unknown curve 0x300 gives 0,
	// which the driver still receives.
	struct {
		uint32_t curve;
		size_t bits;
	} cases[] = {
		{ TEE_ECC_CURVE_NIST_P192, 192 }, { TEE_ECC_CURVE_NIST_P384, 384 },
		{ TEE_ECC_CURVE_NIST_P521, 521 }, { TEE_ECC_CURVE_SM2, 256 },
		{ 0x300, 0 },
	};
	struct ecc_keypair kp = p256_keypair();

	for (auto &c : cases) {
		SCOPED_TRACE(c.curve);
		kp.curve = c.curve;
		drv = seen();
		EXPECT_EQ(crypto_acipher_gen_ecc_key(&kp, 1000), TEE_SUCCESS);
		EXPECT_EQ(drv.gen_bits, c.bits);
	}
}

TEST_F(Drvcrypt, Sm2CiphertextFraming)
{
	struct ecc_keypair kp = {};
	struct ecc_public_key pub = {};
	// Format byte, two 32-byte coordinates and a 32-byte hash, 97 in all. A 5-byte message
	// therefore makes a ciphertext of 102 bytes.
	const size_t overhead = 1 + 64 + 32;
	std::vector<uint8_t> ct(overhead + 5, 0), pt(5), out(overhead + 5);

	ASSERT_EQ(crypto_acipher_alloc_ecc_keypair(&kp, TEE_TYPE_SM2_PKE_KEYPAIR, 256),
		  TEE_SUCCESS);
	ASSERT_EQ(crypto_acipher_alloc_ecc_public_key(&pub, TEE_TYPE_SM2_PKE_PUBLIC_KEY, 256),
		  TEE_SUCCESS);
	// Format 0x04 is served, 0x02 and 0x07 are known but unsupported, and 0x05 is a bad parameter.
	// A ciphertext of 97 bytes holds an empty message and is valid, while 96 is too short. With
	// room for 4 of the 5 bytes, dst_len is raised to 5.
	struct {
		uint8_t format;
		size_t len, dst_len;
		TEE_Result result;
		size_t dst_len_after;
	} cases[] = {
		{ 0x04, overhead + 5, 5, TEE_SUCCESS, 5 },
		{ 0x04, overhead, 0, TEE_SUCCESS, 0 },
		{ 0x04, overhead + 5, 4, TEE_ERROR_SHORT_BUFFER, 5 },
		{ 0x04, overhead - 1, 5, TEE_ERROR_BAD_PARAMETERS, 5 },
		{ 0x02, overhead + 5, 5, TEE_ERROR_NOT_SUPPORTED, 5 },
		{ 0x07, overhead + 5, 5, TEE_ERROR_NOT_SUPPORTED, 5 },
		{ 0x05, overhead + 5, 5, TEE_ERROR_BAD_PARAMETERS, 5 },
		{ 0x04, 0, 5, TEE_ERROR_BAD_PARAMETERS, 5 },
	};

	for (auto &c : cases) {
		size_t dst_len = c.dst_len;

		SCOPED_TRACE(testing::Message() << int(c.format) << " " << c.len);
		drv = seen();
		ct[0] = c.format;
		EXPECT_EQ(crypto_acipher_sm2_pke_decrypt(&kp, ct.data(), c.len, pt.data(),
							 &dst_len),
			  c.result);
		EXPECT_EQ(dst_len, c.dst_len_after);
		if (c.result == TEE_SUCCESS) {
			// The driver works without the format byte: of 102 bytes it gets 101, starting at the
			// second.
			EXPECT_EQ(drv.ed.ciphertext.data, ct.data() + 1);
			EXPECT_EQ(drv.ed.ciphertext.length, c.len - 1);
			EXPECT_EQ(drv.ed.size_sec, 32u);
		}
	}

	size_t dst_len = overhead + 4;

	EXPECT_EQ(crypto_acipher_sm2_pke_encrypt(&pub, pt.data(), 5, out.data(), &dst_len),
		  TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(dst_len, overhead + 5);
	drv = seen();
	dst_len = out.size();
	ASSERT_EQ(crypto_acipher_sm2_pke_encrypt(&pub, pt.data(), 5, out.data(), &dst_len),
		  TEE_SUCCESS);
	// The fake writes nothing, so this byte comes from the bridge, which also adds it to the
	// length: 101 from the driver's record plus 1 is 102.
	EXPECT_EQ(out[0], 0x04);
	EXPECT_EQ(drv.ed.ciphertext.data, out.data() + 1);
	EXPECT_EQ(drv.ed.ciphertext.length, overhead + 4);
	EXPECT_EQ(drv.ed.plaintext.length, 5u);
	EXPECT_EQ(dst_len, overhead + 5);

	// Only SM2 keys encrypt through the driver.
	pub.curve = TEE_ECC_CURVE_NIST_P256;
	EXPECT_EQ(crypto_acipher_sm2_pke_encrypt(&pub, pt.data(), 5, out.data(), &dst_len),
		  TEE_ERROR_NOT_IMPLEMENTED);
	// A driver without the slots (this board's) never encrypts.
	ecc_driver.decrypt = nullptr;
	dst_len = 5;
	EXPECT_EQ(crypto_acipher_sm2_pke_decrypt(&kp, ct.data(), overhead + 5, pt.data(),
						 &dst_len),
		  TEE_ERROR_NOT_IMPLEMENTED);
	ecc_driver.decrypt = fake_encrypt_decrypt;
}

} // namespace
