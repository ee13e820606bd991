// The crypto interface: provider choice against a fake driver registry,
// the wrappers' own checks, and the software digests and AES-CTR it reaches,
// checked against published vectors and OpenSSL.
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tee_api_defines.h>
#include <tomcrypt.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A driver context that records which operations reached it.
struct recorder {
	// Only some stubs count: hash init and update, MAC update, cipher init, and the three authenc
	// calls that move payload. The rest just report success, so a count names the one operation a
	// test is about. last_len starts at -1 because 0 would be a real length.
	int calls = 0;
	int last_len = -1;
};
// Shared by every recording stub and cleared in SetUp. Tests that check several calls in a row
// assign a new recorder in between, or the counts would add up.
recorder rec;

TEE_Result rec_hash_init(struct crypto_hash_ctx *) { rec.calls++; return TEE_SUCCESS; }
TEE_Result rec_hash_update(struct crypto_hash_ctx *, const uint8_t *, size_t len)
{
	rec.calls++;
	rec.last_len = (int)len;
	return TEE_SUCCESS;
}
TEE_Result rec_hash_final(struct crypto_hash_ctx *, uint8_t *, size_t) { return TEE_SUCCESS; }
void rec_hash_free(struct crypto_hash_ctx *) {}
void rec_hash_copy(struct crypto_hash_ctx *, struct crypto_hash_ctx *) {}
// The initialisers are positional, so the stubs must stay in the order in which the ops struct
// declares its members. The same holds for the MAC, cipher and authenc tables below.
const struct crypto_hash_ops rec_hash_ops = {
	rec_hash_init, rec_hash_update, rec_hash_final, rec_hash_free, rec_hash_copy,
};

TEE_Result rec_mac_init(struct crypto_mac_ctx *, const uint8_t *, size_t) { return TEE_SUCCESS; }
TEE_Result rec_mac_update(struct crypto_mac_ctx *, const uint8_t *, size_t len)
{
	rec.calls++;
	rec.last_len = (int)len;
	return TEE_SUCCESS;
}
TEE_Result rec_mac_final(struct crypto_mac_ctx *, uint8_t *, size_t) { return TEE_SUCCESS; }
void rec_mac_free(struct crypto_mac_ctx *) {}
void rec_mac_copy(struct crypto_mac_ctx *, struct crypto_mac_ctx *) {}
const struct crypto_mac_ops rec_mac_ops = {
	rec_mac_init, rec_mac_update, rec_mac_final, rec_mac_free, rec_mac_copy,
};

TEE_Result rec_cipher_init(struct crypto_cipher_ctx *, TEE_OperationMode, const uint8_t *,
			   size_t, const uint8_t *, size_t, const uint8_t *, size_t)
{
	rec.calls++;
	return TEE_SUCCESS;
}
TEE_Result rec_cipher_update(struct crypto_cipher_ctx *, bool, const uint8_t *, size_t,
			     uint8_t *)
{
	return TEE_SUCCESS;
}
void rec_cipher_final(struct crypto_cipher_ctx *) {}
void rec_cipher_free(struct crypto_cipher_ctx *) {}
void rec_cipher_copy(struct crypto_cipher_ctx *, struct crypto_cipher_ctx *) {}
const struct crypto_cipher_ops rec_cipher_ops = {
	rec_cipher_init, rec_cipher_update, rec_cipher_final, rec_cipher_free, rec_cipher_copy,
};

TEE_Result rec_ae_init(struct crypto_authenc_ctx *, TEE_OperationMode, const uint8_t *, size_t,
		       const uint8_t *, size_t, size_t, size_t, size_t)
{
	return TEE_SUCCESS;
}
TEE_Result rec_ae_aad(struct crypto_authenc_ctx *, const uint8_t *, size_t) { return TEE_SUCCESS; }
TEE_Result rec_ae_payload(struct crypto_authenc_ctx *, TEE_OperationMode, const uint8_t *,
			  size_t len, uint8_t *)
{
	rec.calls++;
	rec.last_len = (int)len;
	return TEE_SUCCESS;
}
TEE_Result rec_ae_enc_final(struct crypto_authenc_ctx *, const uint8_t *, size_t len, uint8_t *,
			    uint8_t *, size_t *)
{
	rec.calls++;
	rec.last_len = (int)len;
	return TEE_SUCCESS;
}
TEE_Result rec_ae_dec_final(struct crypto_authenc_ctx *, const uint8_t *, size_t len, uint8_t *,
			    const uint8_t *, size_t)
{
	rec.calls++;
	rec.last_len = (int)len;
	return TEE_SUCCESS;
}
void rec_ae_final(struct crypto_authenc_ctx *) {}
void rec_ae_free(struct crypto_authenc_ctx *) {}
void rec_ae_copy(struct crypto_authenc_ctx *, struct crypto_authenc_ctx *) {}
const struct crypto_authenc_ops rec_ae_ops = {
	rec_ae_init, rec_ae_aad, rec_ae_payload, rec_ae_enc_final,
	rec_ae_dec_final, rec_ae_final, rec_ae_free, rec_ae_copy,
};

// The fake registry: per family, absent or a driver giving one answer.
enum family { F_HASH, F_MAC, F_CIPHER, F_ECC, F_COUNT };
// answer matters only while registered is true; an absent driver is reported as
// TEE_ERROR_NOT_IMPLEMENTED whatever it holds.
struct fake_driver {
	bool registered = false;
	TEE_Result answer = TEE_SUCCESS;
};
fake_driver drivers[F_COUNT];
// These contexts are static objects, so a test can tell by address alone that the driver was
// chosen. They own no memory, and the free stubs do nothing.
struct crypto_hash_ctx driver_hash_ctx = { &rec_hash_ops };
struct crypto_mac_ctx driver_mac_ctx = { &rec_mac_ops };
struct crypto_cipher_ctx driver_cipher_ctx = { &rec_cipher_ops };

// Stands for one driver lookup. An absent driver and one that declines both yield
// TEE_ERROR_NOT_IMPLEMENTED, and *ctx is written only on success. ProviderChoice relies on that:
// after a failure its sentinel must still be in place.
template <typename T>
TEE_Result drive(family f, T **ctx, T *mine)
{
	if (!drivers[f].registered)
		return TEE_ERROR_NOT_IMPLEMENTED;
	if (drivers[f].answer == TEE_SUCCESS)
		*ctx = mine;
	return drivers[f].answer;
}

}  // namespace

extern "C" {
// These C functions carry the names the crypto interface links against, so the choice between
// driver and software runs against the drivers table. The algorithm argument is ignored: the
// answer depends on the family alone.
TEE_Result drvcrypt_hash_alloc_ctx(struct crypto_hash_ctx **ctx, uint32_t)
{
	return drive(F_HASH, ctx, &driver_hash_ctx);
}
TEE_Result drvcrypt_mac_alloc_ctx(struct crypto_mac_ctx **ctx, uint32_t)
{
	return drive(F_MAC, ctx, &driver_mac_ctx);
}
TEE_Result drvcrypt_cipher_alloc_ctx(struct crypto_cipher_ctx **ctx, uint32_t)
{
	return drive(F_CIPHER, ctx, &driver_cipher_ctx);
}
TEE_Result drvcrypt_asym_alloc_ecc_keypair(struct ecc_keypair *key, uint32_t, size_t)
{
	// All members are null, so a key from this driver has ops but offers no operation. It is
	// static because the key keeps the pointer after this function returns.
	static const struct crypto_ecc_keypair_ops driver_kp_ops = {};

	if (!drivers[F_ECC].registered)
		return TEE_ERROR_NOT_IMPLEMENTED;
	if (drivers[F_ECC].answer == TEE_SUCCESS)
		key->ops = &driver_kp_ops;
	return drivers[F_ECC].answer;
}
// Declines whatever drivers[F_ECC] says, so public key allocation can be tested while the keypair
// driver is registered.
TEE_Result drvcrypt_asym_alloc_ecc_public_key(struct ecc_public_key *, uint32_t, size_t)
{
	return TEE_ERROR_NOT_IMPLEMENTED;
}
}

namespace {

class CryptoIface : public ::testing::Test {
protected:
	// LibTomCrypt finds digests and ciphers through global tables, so the descriptors must be
	// registered before a test reaches the software side. Once per suite is enough, as the tables
	// outlast each test.
	static void SetUpTestSuite()
	{
		register_hash(&sha256_desc);
		register_hash(&sha3_256_desc);
		register_hash(&sha1_desc);
		register_hash(&md5_desc);
		register_hash(&sha512_desc);
		register_cipher(&aes_desc);
	}
	// ProviderChoice also calls this by hand for each table row, so it must reset everything a row
	// can change: the driver table and the recorder.
	void SetUp() override
	{
		for (auto &d : drivers)
			d = fake_driver();
		rec = recorder();
	}
};

// What the caller's context pointer should hold after an allocation: the fake driver's static
// object, some other live context, or the value it had before the call.
enum expect { DRIVER_CTX, SOFTWARE_CTX, UNTOUCHED };

struct choice_case {
	const char *what;
	family f;
	bool registered;
	TEE_Result driver_answer;
	uint32_t algo;
	TEE_Result result;
	expect ctx;
};

// The rows pin down one rule: only TEE_ERROR_NOT_IMPLEMENTED from the driver moves on to software,
// while any other error goes back to the caller as it is. Rows without a driver give 0 as its
// answer, which is never read. An unknown MAC ends in TEE_ERROR_NOT_SUPPORTED, unlike an unknown
// hash or cipher.
const choice_case choice_cases[] = {
	{ "driver out of memory is final", F_HASH, true, TEE_ERROR_OUT_OF_MEMORY,
	  TEE_ALG_SHA256, TEE_ERROR_OUT_OF_MEMORY, UNTOUCHED },
	{ "driver device error is final", F_CIPHER, true, TEE_ERROR_GENERIC,
	  TEE_ALG_AES_CTR, TEE_ERROR_GENERIC, UNTOUCHED },
	{ "driver hands SHA3-256 to software", F_HASH, true, TEE_ERROR_NOT_IMPLEMENTED,
	  TEE_ALG_SHA3_256, TEE_SUCCESS, SOFTWARE_CTX },
	{ "driver hands AES-CTR to software", F_CIPHER, true, TEE_ERROR_NOT_IMPLEMENTED,
	  TEE_ALG_AES_CTR, TEE_SUCCESS, SOFTWARE_CTX },
	{ "driver serves the hash", F_HASH, true, TEE_SUCCESS, TEE_ALG_SHA256, TEE_SUCCESS,
	  DRIVER_CTX },
	{ "driver serves the MAC", F_MAC, true, TEE_SUCCESS, TEE_ALG_HMAC_SHA256, TEE_SUCCESS,
	  DRIVER_CTX },
	{ "no driver: hash software", F_HASH, false, 0, TEE_ALG_SHA1, TEE_SUCCESS, SOFTWARE_CTX },
	{ "no driver: unknown hash", F_HASH, false, 0, TEE_ALG_AES_CTR,
	  TEE_ERROR_NOT_IMPLEMENTED, UNTOUCHED },
	{ "no driver: unknown cipher", F_CIPHER, false, 0, TEE_ALG_SHA256,
	  TEE_ERROR_NOT_IMPLEMENTED, UNTOUCHED },
	{ "no driver: unknown MAC", F_MAC, false, 0, TEE_ALG_SHA256, TEE_ERROR_NOT_SUPPORTED,
	  UNTOUCHED },
	{ "no driver: HMAC software", F_MAC, false, 0, TEE_ALG_HMAC_SHA256, TEE_SUCCESS,
	  SOFTWARE_CTX },
};

// The default branch means F_CIPHER. Rows may use only the hash, MAC and cipher families, since
// ECC keys are filled in place and have no context pointer to return.
TEE_Result alloc_in(family f, void **ctx, uint32_t algo)
{
	switch (f) {
	case F_HASH: return crypto_hash_alloc_ctx(ctx, algo);
	case F_MAC: return crypto_mac_alloc_ctx(ctx, algo);
	default: return crypto_cipher_alloc_ctx(ctx, algo);
	}
}

void free_in(family f, void *ctx)
{
	switch (f) {
	case F_HASH: crypto_hash_free_ctx(ctx); break;
	case F_MAC: crypto_mac_free_ctx(ctx); break;
	default: crypto_cipher_free_ctx(ctx); break;
	}
}

TEST_F(CryptoIface, ProviderChoice)
{
	// A non-null marker that is compared but never dereferenced. Starting from null would not show
	// the difference between a pointer left alone and one cleared on failure.
	void *const sentinel = (void *)0x5a5a;
	// Indexed by family, so the order must follow F_HASH, F_MAC, F_CIPHER.
	void *driver_ctx[] = { &driver_hash_ctx, &driver_mac_ctx, &driver_cipher_ctx };

	for (const choice_case &c : choice_cases) {
		SCOPED_TRACE(c.what);
		SetUp();
		// Must come after SetUp, which would wipe the row's driver settings.
		drivers[c.f] = { c.registered, c.driver_answer };
		void *ctx = sentinel;

		EXPECT_EQ(alloc_in(c.f, &ctx, c.algo), c.result);
		switch (c.ctx) {
		case UNTOUCHED:
			EXPECT_EQ(ctx, sentinel);
			break;
		case DRIVER_CTX:
			EXPECT_EQ(ctx, driver_ctx[c.f]);
			break;
		case SOFTWARE_CTX:
			// Has to be an ASSERT: the check of ops below reads through the pointer, and the
			// sentinel is not a valid address.
			ASSERT_NE(ctx, sentinel);
			EXPECT_NE(ctx, driver_ctx[c.f]);
			// The hash type serves for all three families here because ops comes first in each
			// context, as the brace initialisers of the driver contexts show. Only the null check
			// depends on it.
			EXPECT_NE(((struct crypto_hash_ctx *)ctx)->ops, nullptr);
			// Software contexts are allocated for each row and must be released by the matching
			// family's function.
			free_in(c.f, ctx);
			break;
		}
	}
}

TEST_F(CryptoIface, EccKeysAskTheDriverFirst)
{
	struct ecc_keypair key = {};

	// An error other than TEE_ERROR_NOT_IMPLEMENTED must come back unchanged. The same key is then
	// reused with a driver that succeeds and sets its ops.
	drivers[F_ECC] = { true, TEE_ERROR_OUT_OF_MEMORY };
	EXPECT_EQ(crypto_acipher_alloc_ecc_keypair(&key, 0xA1000041, 256), TEE_ERROR_OUT_OF_MEMORY);
	drivers[F_ECC] = { true, TEE_SUCCESS };
	EXPECT_EQ(crypto_acipher_alloc_ecc_keypair(&key, 0xA1000041, 256), TEE_SUCCESS);
	ASSERT_NE(key.ops, nullptr);
	// The driver's key offers no signature and no key exchange.
	size_t sig_len = 64;
	// One buffer serves as message, signature and secret. Its contents do not matter, because each
	// call below is expected to decline.
	uint8_t sig[64];
	unsigned long secret_len = 32;
	struct ecc_public_key pub = {};

	EXPECT_EQ(crypto_acipher_ecc_sign(0x70003041, &key, sig, 32, sig, &sig_len),
		  TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(crypto_acipher_ecc_shared_secret(&key, &pub, sig, &secret_len),
		  TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(crypto_acipher_sm2_pke_decrypt(&key, sig, 1, sig, &sig_len),
		  TEE_ERROR_NOT_IMPLEMENTED);
	// Neither driver nor software (declined in this test) offers public keys.
	EXPECT_EQ(crypto_acipher_alloc_ecc_public_key(&pub, 0xA0000041, 256),
		  TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(crypto_acipher_alloc_x448_keypair(&key, 448), TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(crypto_acipher_gen_x448_key(&key, 448), TEE_ERROR_NOT_IMPLEMENTED);
}

// The destination length is both input and output. It must be at least the 16 input bytes and is
// set to exactly 16 on success: 64 becomes 16, while 15 fails, stays 15 and never reaches the
// provider.
TEST_F(CryptoIface, AuthencOutputLengthIsTheInputLength)
{
	struct crypto_authenc_ctx ae = { &rec_ae_ops };
	uint8_t buf[64] = {};
	uint8_t tag[16];
	size_t tag_len = sizeof(tag);
	struct {
		const char *what;
		size_t dst_len;
		TEE_Result result;
		size_t dst_len_after;
		int calls;
	} cases[] = {
		{ "short destination", 15, TEE_ERROR_SHORT_BUFFER, 15, 0 },
		{ "exact destination", 16, TEE_SUCCESS, 16, 1 },
		{ "larger destination", 64, TEE_SUCCESS, 16, 1 },
	};

	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		for (int step = 0; step < 3; step++) {
			// Taken afresh for each step because a successful call overwrites it; otherwise the 64
			// byte case would test 16 from the second step on.
			size_t dst_len = c.dst_len;
			TEE_Result res = 0;

			rec = recorder();
			if (step == 0)
				res = crypto_authenc_update_payload(&ae, TEE_MODE_ENCRYPT, buf, 16,
								    buf, &dst_len);
			else if (step == 1)
				res = crypto_authenc_enc_final(&ae, buf, 16, buf, &dst_len, tag,
							       &tag_len);
			else
				res = crypto_authenc_dec_final(&ae, buf, 16, buf, &dst_len, tag,
							       tag_len);
			EXPECT_EQ(res, c.result);
			EXPECT_EQ(dst_len, c.dst_len_after);
			EXPECT_EQ(rec.calls, c.calls);
			// With no provider call last_len is still -1, so the length is checked only where a
			// call is expected.
			if (c.calls)
				EXPECT_EQ(rec.last_len, 16);
		}
	}
}

TEST_F(CryptoIface, WrapperChecksBeforeTheProvider)
{
	struct crypto_cipher_ctx cipher = { &rec_cipher_ops };
	struct crypto_mac_ctx mac = { &rec_mac_ops };
	uint8_t key[16] = {};

	EXPECT_EQ(crypto_cipher_init(&cipher, 2, key, 16, nullptr, 0, key, 16),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(crypto_cipher_init(&cipher, TEE_MODE_SIGN + 100, key, 16, nullptr, 0, key, 16),
		  TEE_ERROR_BAD_PARAMETERS);
	// The count covers both refused modes above: neither may get as far as the provider's init.
	EXPECT_EQ(rec.calls, 0);
	EXPECT_EQ(crypto_cipher_init(&cipher, TEE_MODE_DECRYPT, key, 16, nullptr, 0, key, 16),
		  TEE_SUCCESS);
	EXPECT_EQ(rec.calls, 1);

	// The accepted cipher init left the count at 1, so it is cleared before the MAC checks.
	rec = recorder();
	// An empty update succeeds without calling the provider; had it been passed on, the count
	// would be 1.
	EXPECT_EQ(crypto_mac_update(&mac, key, 0), TEE_SUCCESS);
	EXPECT_EQ(rec.calls, 0);
	EXPECT_EQ(crypto_mac_update(&mac, key, 5), TEE_SUCCESS);
	EXPECT_EQ(rec.last_len, 5);

	// Freeing nothing is not an error.
	crypto_hash_free_ctx(nullptr);
	crypto_mac_free_ctx(nullptr);
	crypto_cipher_free_ctx(nullptr);
	crypto_authenc_free_ctx(nullptr);
}

TEST_F(CryptoIface, BlockSize)
{
	struct {
		uint32_t algo;
		TEE_Result result;
		size_t size;
	} cases[] = {
		{ TEE_ALG_AES_CTS, TEE_SUCCESS, 16 },
		{ TEE_ALG_AES_CCM, TEE_SUCCESS, 16 },
		{ TEE_ALG_SM4_XTS, TEE_SUCCESS, 16 },
		{ TEE_ALG_DES_ECB_NOPAD, TEE_SUCCESS, 8 },
		{ TEE_ALG_DES3_CBC_MAC_PKCS5, TEE_SUCCESS, 8 },
		{ TEE_ALG_DES3_CMAC, TEE_SUCCESS, 8 },
		{ TEE_ALG_SHA256, TEE_ERROR_BAD_PARAMETERS, 0 },
		{ TEE_ALG_SM2_PKE, TEE_ERROR_BAD_PARAMETERS, 0 },
		{ TEE_ALG_HMAC_SHA256, TEE_ERROR_NOT_SUPPORTED, 0 },
	};

	for (auto &c : cases) {
		// Set to 0 before each call, so the refused rows also show that no block size is reported
		// along with an error.
		size_t size = 0;

		SCOPED_TRACE(c.algo);
		EXPECT_EQ(crypto_cipher_get_block_size(c.algo, &size), c.result);
		EXPECT_EQ(size, c.size);
	}
}

TEST_F(CryptoIface, ContractViolationsAssert)
{
	struct crypto_hash_ctx no_ops = { nullptr };
	struct ecc_keypair key = {};
	struct ecc_public_key pub = {};
	size_t len = 0;
	unsigned long slen = 0;

	// The threadsafe style runs the test binary again for each death check instead of continuing
	// in a plain fork. The quoted patterns are matched against stderr, so they depend on the exact
	// text of the asserted expression.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(crypto_hash_init(nullptr), "assertion 'c && c->ops' failed");
	EXPECT_DEATH(crypto_hash_update(&no_ops, nullptr, 0), "assertion 'c && c->ops' failed");
	EXPECT_DEATH(crypto_cipher_final(nullptr), "assertion 'c && c->ops' failed");
	EXPECT_DEATH(crypto_mac_final(nullptr, nullptr, 0), "assertion 'c && c->ops' failed");
	EXPECT_DEATH(crypto_authenc_final(nullptr), "assertion 'c && c->ops' failed");
	EXPECT_DEATH(crypto_acipher_ecc_sign(0, &key, nullptr, 0, nullptr, &len),
		     "assertion 'key->ops' failed");
	EXPECT_DEATH(crypto_acipher_ecc_shared_secret(&key, &pub, nullptr, &slen),
		     "assertion 'private_key->ops' failed");
	// The zeroed key already fails the first half of the condition, so free is never looked up
	// through a null ops.
	EXPECT_DEATH(crypto_acipher_free_ecc_public_key(&pub),
		     "assertion 'key->ops && key->ops->free' failed");
	EXPECT_DEATH(crypto_acipher_gen_ecc_key(&key, 256),
		     "assertion 'key->ops && key->ops->generate' failed");
}

// Software digests through the interface.

std::vector<uint8_t> unhex(const std::string &h)
{
	std::vector<uint8_t> v;

	// Testing i + 1 keeps the loop away from an empty string and drops a lone last digit: "0a1"
	// gives the single byte 0x0a.
	for (size_t i = 0; i + 1 < h.size(); i += 2)
		v.push_back((uint8_t)std::stoul(h.substr(i, 2), nullptr, 16));
	return v;
}

// Runs one whole hash in a single update. With res given, the caller judges the status of the
// final step; without it, success is expected here. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::vector<uint8_t> digest_of(uint32_t algo, const std::string &msg, size_t out_len,
			       TEE_Result *res = nullptr)
{
	void *ctx = nullptr;
	// At least one byte is allocated so that data() gives a usable pointer even when out_len is 0.
	// The resize before returning restores the requested length.
	std::vector<uint8_t> out(out_len ? out_len : 1);

	EXPECT_EQ(crypto_hash_alloc_ctx(&ctx, algo), TEE_SUCCESS);
	EXPECT_EQ(crypto_hash_init(ctx), TEE_SUCCESS);
	EXPECT_EQ(crypto_hash_update(ctx, (const uint8_t *)msg.data(), msg.size()), TEE_SUCCESS);
	TEE_Result r = crypto_hash_final(ctx, out.data(), out_len);

	if (res)
		*res = r;
	else
		EXPECT_EQ(r, TEE_SUCCESS);
	crypto_hash_free_ctx(ctx);
	out.resize(out_len);
	return out;
}

TEST_F(CryptoIface, DigestVectors)
{
	// FIPS 180-4 and FIPS 202 examples, RFC 1321.
	struct {
		uint32_t algo;
		const char *msg;
		const char *digest;
	} cases[] = {
		{ TEE_ALG_SHA256, "abc",
		  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
		{ TEE_ALG_SHA256, "",
		  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
		{ TEE_ALG_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
		{ TEE_ALG_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72" },
		{ TEE_ALG_SHA3_256, "abc",
		  "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532" },
	};

	for (auto &c : cases) {
		SCOPED_TRACE(c.msg);
		// The digest length comes from the hex text: 64 digits make 32 bytes for SHA-256, 40 make
		// 20 for SHA-1.
		std::vector<uint8_t> want = unhex(c.digest);

		EXPECT_EQ(digest_of(c.algo, c.msg, want.size()), want);
		// A longer destination takes the whole digest, a shorter one
		// its first bytes.
		std::vector<uint8_t> longer = digest_of(c.algo, c.msg, want.size() + 3);
		// Compares only the length of want; the three extra bytes are not checked.
		EXPECT_TRUE(std::equal(want.begin(), want.end(), longer.begin()));
		std::vector<uint8_t> first(want.begin(), want.begin() + 7);
		EXPECT_EQ(digest_of(c.algo, c.msg, 7), first);
	}
	TEE_Result res = 0;

	// A zero output length is the one size the final step refuses, so the status is collected
	// instead of being expected to succeed.
	digest_of(TEE_ALG_SHA256, "abc", 0, &res);
	EXPECT_EQ(res, TEE_ERROR_BAD_PARAMETERS);
}

TEST_F(CryptoIface, DigestsMatchOpenSslInChunksAndCopies)
{
	struct {
		uint32_t algo;
		const EVP_MD *md;
	} cases[] = {
		{ TEE_ALG_SHA256, EVP_sha256() },
		{ TEE_ALG_SHA512, EVP_sha512() },
		{ TEE_ALG_SHA3_256, EVP_sha3_256() },
	};
	// 3001 is no multiple of the 64, 128 or 136 byte blocks of these digests, so each one ends on
	// a partial block.
	std::vector<uint8_t> data(3001);

	for (size_t i = 0; i < data.size(); i++)
		data[i] = (uint8_t)(i * 131 + 7);
	for (auto &c : cases) {
		unsigned char want[EVP_MAX_MD_SIZE];
		unsigned int want_len = 0;
		void *a = nullptr, *b = nullptr;

		ASSERT_EQ(EVP_Digest(data.data(), data.size(), want, &want_len, c.md, nullptr), 1);
		ASSERT_EQ(crypto_hash_alloc_ctx(&a, c.algo), TEE_SUCCESS);
		// b is never initialised by itself: its state comes entirely from the copy, which happens
		// at least once because the first chunk leaves off at 1.
		ASSERT_EQ(crypto_hash_alloc_ctx(&b, c.algo), TEE_SUCCESS);
		ASSERT_EQ(crypto_hash_init(a), TEE_SUCCESS);
		// Odd chunk sizes; halfway the state is copied and both finish.
		size_t off = 0, chunk = 1;

		// Chunks grow as 1, 5, 17, 53, 161, 485, 1457 and the 822 bytes left over, so updates
		// start and end inside blocks. The offsets run 1, 6, 23, 76, 237, 722, 2179, 3001. The
		// last copy below 1500 is therefore made at 722, and b ends up holding the first 722
		// bytes.
		while (off < data.size()) {
			size_t n = std::min(chunk, data.size() - off);

			ASSERT_EQ(crypto_hash_update(a, data.data() + off, n), TEE_SUCCESS);
			off += n;
			chunk = chunk * 3 + 2;
			if (off < 1500)
				crypto_hash_copy_state(b, a);
		}
		// 64 bytes is enough for the longest digest here, SHA-512.
		uint8_t got[64];

		ASSERT_EQ(crypto_hash_final(a, got, want_len), TEE_SUCCESS);
		EXPECT_EQ(0, memcmp(got, want, want_len));
		// b holds a prefix of the data: finishing it must not disturb a.
		ASSERT_EQ(crypto_hash_final(b, got, want_len), TEE_SUCCESS);
		// The digest of the 722 byte prefix must differ from that of the full data; a match would
		// mean b had followed a's later updates.
		EXPECT_NE(0, memcmp(got, want, want_len));
		crypto_hash_free_ctx(a);
		crypto_hash_free_ctx(b);
	}
}

// SP 800-38A F.5.1 (CTR-AES128.Encrypt), then OpenSSL on odd lengths.
TEST_F(CryptoIface, AesCtrVectorAndOpenSsl)
{
	std::vector<uint8_t> key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
	std::vector<uint8_t> iv = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
	std::vector<uint8_t> pt = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
	std::vector<uint8_t> ct = unhex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff");
	void *ctx = nullptr;
	std::vector<uint8_t> out(pt.size());

	ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_CTR), TEE_SUCCESS);
	// An IV one byte short of the block is refused, and the same context must still accept a
	// correct init afterwards.
	EXPECT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, key.data(), 16, nullptr, 0,
				     iv.data(), 15), TEE_ERROR_BAD_PARAMETERS);
	ASSERT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, key.data(), 16, nullptr, 0,
				     iv.data(), 16), TEE_SUCCESS);
	// Partial blocks continue the key stream.
	ASSERT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, false, pt.data(), 10, out.data()),
		  TEE_SUCCESS);
	// The first call stopped 10 bytes into a 16 byte block, so this one must use the remaining 6
	// key stream bytes before making a new block. Starting a fresh block here would spoil the
	// output from byte 10 on.
	ASSERT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, true, pt.data() + 10, 22,
				       out.data() + 10), TEE_SUCCESS);
	EXPECT_EQ(out, ct);
	crypto_cipher_final(ctx);

	// A counter of all ones carries over the whole block, as OpenSSL's does.
	std::vector<uint8_t> iv_max(16, 0xff);
	// 1000 bytes are 62 full blocks and 8 bytes more. The first block uses the all-ones counter
	// and the second needs it wrapped to zero, so a carry that stopped early would show from byte
	// 16 on.
	std::vector<uint8_t> data(1000), got(1000), want(1000);
	int outl = 0;

	for (size_t i = 0; i < data.size(); i++)
		data[i] = (uint8_t)i;
	// The context is initialised again after its final, without a new allocation. Decrypting here
	// can be compared with OpenSSL encrypting, because CTR applies the same XOR with the key
	// stream in both directions.
	ASSERT_EQ(crypto_cipher_init(ctx, TEE_MODE_DECRYPT, key.data(), 16, nullptr, 0,
				     iv_max.data(), 16), TEE_SUCCESS);
	ASSERT_EQ(crypto_cipher_update(ctx, TEE_MODE_DECRYPT, true, data.data(), data.size(),
				       got.data()), TEE_SUCCESS);
	EVP_CIPHER_CTX *e = EVP_CIPHER_CTX_new();

	ASSERT_EQ(EVP_EncryptInit_ex(e, EVP_aes_128_ctr(), nullptr, key.data(), iv_max.data()), 1);
	// CTR has no padding, so this one update yields all 1000 bytes and no final call is needed.
	ASSERT_EQ(EVP_EncryptUpdate(e, want.data(), &outl, data.data(), (int)data.size()), 1);
	EVP_CIPHER_CTX_free(e);
	EXPECT_EQ(got, want);
	crypto_cipher_free_ctx(ctx);
}

}  // namespace
