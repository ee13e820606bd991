// The software symmetric providers through the crypto interface, with no
// driver registered: published vectors (FIPS 180-4, FIPS 197, FIPS 202,
// RFC 4231, SP 800-38A/B/C, IEEE 1619), and the same pseudo-random inputs
// through OpenSSL, fed to the kernel in odd-sized pieces.
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <tee_api_defines.h>
#include <tomcrypt.h>

#include "crypto_oneshot.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace crypto_test;

// GoogleTest calls the two static hooks once around the whole suite, so the registered descriptors
// and the OpenSSL providers are shared by every test and no test may unload them.
class CryptoSoft : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		// SHAKE has no entry because LibTomCrypt drives it through separate calls rather than a
		// hash descriptor.
		static const struct ltc_hash_descriptor *const hashes[] = {
			&md5_desc, &sha1_desc, &sha224_desc, &sha256_desc, &sha384_desc,
			&sha512_desc, &sha3_224_desc, &sha3_256_desc, &sha3_384_desc,
			&sha3_512_desc,
		};

		for (auto h : hashes)
			register_hash(h);
		// LibTomCrypt finds ciphers through a global table, so the descriptors must be registered
		// before a test looks one up.
		register_cipher(&aes_desc);
		register_cipher(&des_desc);
		register_cipher(&des3_desc);
		providers.load();
	}
	static void TearDownTestSuite() { providers.unload(); }
	static openssl_providers providers;
};

// A static member that is not inline needs this one definition outside the class.
openssl_providers CryptoSoft::providers;

// Digests and SHAKE.

bytes openssl_digest(const EVP_MD *md, const bytes &data, size_t out_len)
{
	EVP_MD_CTX *c = EVP_MD_CTX_new();
	// EVP_DigestFinal_ex writes the full digest whatever out_len says, so the buffer has at least
	// EVP_MAX_MD_SIZE bytes and is cut afterwards. A 300-byte SHAKE request makes it 300.
	bytes out(std::max<size_t>(out_len, EVP_MAX_MD_SIZE));
	unsigned int len = 0;

	EXPECT_EQ(EVP_DigestInit_ex(c, md, nullptr), 1);
	EXPECT_EQ(EVP_DigestUpdate(c, data.data(), data.size()), 1);
	// An extendable-output function has to be told how much to squeeze, which only the XOF final
	// accepts; the plain final has no length argument to pass.
	if (EVP_MD_flags(md) & EVP_MD_FLAG_XOF)
		EXPECT_EQ(EVP_DigestFinalXOF(c, out.data(), out_len), 1);
	else
		EXPECT_EQ(EVP_DigestFinal_ex(c, out.data(), &len), 1);
	EVP_MD_CTX_free(c);
	out.resize(out_len);
	return out;
}

// Asks the driver registry directly, below the crypto_* calls the other tests use. The answer has
// to be NOT_IMPLEMENTED for each of these kinds, otherwise a driver could serve the later tests in
// place of the software providers.
TEST_F(CryptoSoft, RegistryIsEmptyOnThisBuild)
{
	struct crypto_hash_ctx *h = nullptr;
	struct crypto_mac_ctx *m = nullptr;
	struct crypto_cipher_ctx *c = nullptr;
	struct ecc_keypair kp = {};
	struct ecc_public_key pub = {};

	EXPECT_EQ(drvcrypt_hash_alloc_ctx(&h, TEE_ALG_SHA256), TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(drvcrypt_mac_alloc_ctx(&m, TEE_ALG_HMAC_SHA256), TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(drvcrypt_mac_alloc_ctx(&m, TEE_ALG_HMAC_SHA3_256), TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(drvcrypt_cipher_alloc_ctx(&c, TEE_ALG_AES_CBC_NOPAD), TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(drvcrypt_asym_alloc_ecc_keypair(&kp, TEE_TYPE_ECDSA_KEYPAIR, 256),
		  TEE_ERROR_NOT_IMPLEMENTED);
	EXPECT_EQ(drvcrypt_asym_alloc_ecc_public_key(&pub, TEE_TYPE_ECDSA_PUBLIC_KEY, 256),
		  TEE_ERROR_NOT_IMPLEMENTED);
}

TEST_F(CryptoSoft, DigestVectors)
{
	struct {
		uint32_t algo;
		const char *msg;
		const char *digest;
	} cases[] = {
		// FIPS 180-4 examples.
		{ TEE_ALG_SHA224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7" },
		{ TEE_ALG_SHA384, "abc",
		  "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
		  "8086072ba1e7cc2358baeca134c825a7" },
		{ TEE_ALG_SHA512, "abc",
		  "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
		  "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f" },
		{ TEE_ALG_SHA256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
		  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
		// FIPS 202 examples.
		{ TEE_ALG_SHA3_224, "abc", "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf" },
		{ TEE_ALG_SHA3_384, "abc",
		  "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b2"
		  "98d88cea927ac7f539f1edf228376d25" },
		{ TEE_ALG_SHA3_512, "abc",
		  "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
		  "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0" },
		{ TEE_ALG_SHAKE128, "", "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26" },
		{ TEE_ALG_SHAKE256, "",
		  "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
		  "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be" },
	};

	for (auto &c : cases) {
		SCOPED_TRACE(c.digest);
		bytes want = unhex(c.digest);

		// The length asked for is that of the expected hex string, which is how the SHAKE rows
		// choose their output: 32 bytes for SHAKE128 and 64 for SHAKE256.
		EXPECT_EQ(kernel_digest(c.algo, str(c.msg), want.size()), want);
	}
	// A 20-byte destination takes the first 20 bytes of SHA-256, none is
	// refused.
	bytes abc = str("abc");
	bytes sha256 = unhex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
	void *ctx = nullptr;
	uint8_t out[32];

	EXPECT_EQ(kernel_digest(TEE_ALG_SHA256, abc, 20), bytes(sha256.begin(), sha256.begin() + 20));
	ASSERT_EQ(crypto_hash_alloc_ctx(&ctx, TEE_ALG_SHA256), TEE_SUCCESS);
	ASSERT_EQ(crypto_hash_init(ctx), TEE_SUCCESS);
	// The buffer itself is large enough, so the refusal must come from the zero length.
	EXPECT_EQ(crypto_hash_final(ctx, out, 0), TEE_ERROR_BAD_PARAMETERS);
	crypto_hash_free_ctx(ctx);
}

TEST_F(CryptoSoft, DigestsMatchOpenSsl)
{
	struct {
		uint32_t algo;
		const EVP_MD *md;
		size_t out_len;
	} cases[] = {
		{ TEE_ALG_MD5, EVP_md5(), 16 },
		{ TEE_ALG_SHA1, EVP_sha1(), 20 },
		{ TEE_ALG_SHA224, EVP_sha224(), 28 },
		{ TEE_ALG_SHA256, EVP_sha256(), 32 },
		{ TEE_ALG_SHA384, EVP_sha384(), 48 },
		{ TEE_ALG_SHA512, EVP_sha512(), 64 },
		{ TEE_ALG_SHA3_224, EVP_sha3_224(), 28 },
		{ TEE_ALG_SHA3_256, EVP_sha3_256(), 32 },
		{ TEE_ALG_SHA3_384, EVP_sha3_384(), 48 },
		{ TEE_ALG_SHA3_512, EVP_sha3_512(), 64 },
		// SHAKE squeezes what is asked: short, past one rate, long.
		{ TEE_ALG_SHAKE128, EVP_shake128(), 1 },
		{ TEE_ALG_SHAKE128, EVP_shake128(), 300 },
		{ TEE_ALG_SHAKE256, EVP_shake256(), 100 },
		{ TEE_ALG_SHAKE256, EVP_shake256(), 137 },
	};
	// The lengths sit around block and rate edges: SHA3-512 absorbs 72 bytes at a time, so 71 and
	// 72 are its padding edge, and 137 is one byte past the 136-byte rate of SHA3-256 and
	// SHAKE256.
	const size_t lengths[] = { 0, 1, 71, 72, 137, 1000, 4099 };

	for (auto &c : cases) {
		for (size_t len : lengths) {
			SCOPED_TRACE(testing::Message() << std::hex << c.algo << std::dec << " "
							<< c.out_len << " " << len);
			// The seed mixes length and algorithm, so the data differs from row to row and yet
			// repeats from run to run. The cast keeps just the low bits of the sum.
			bytes data = random_bytes(len, (unsigned int)(len + c.algo));

			EXPECT_EQ(kernel_digest(c.algo, data, c.out_len),
				  openssl_digest(c.md, data, c.out_len));
		}
	}
}

// MACs.

bytes kernel_mac(uint32_t algo, const bytes &key, const bytes &data, size_t out_len)
{
	void *ctx = nullptr;
	bytes out(out_len);

	EXPECT_EQ(crypto_mac_alloc_ctx(&ctx, algo), TEE_SUCCESS);
	// An empty key goes in as a null pointer with length 0, which init has to accept;
	// MacsMatchOpenSsl relies on that for its zero-length HMAC keys.
	EXPECT_EQ(crypto_mac_init(ctx, key.empty() ? nullptr : key.data(), key.size()),
		  TEE_SUCCESS);
	// A unit of 1 is the finest feeding available, so the MAC's own buffering has to join the data
	// into blocks.
	in_pieces(data.size(), 1, [&](size_t off, size_t n) {
		EXPECT_EQ(crypto_mac_update(ctx, data.data() + off, n), TEE_SUCCESS);
	});
	EXPECT_EQ(crypto_mac_final(ctx, out.data(), out_len), TEE_SUCCESS);
	crypto_mac_free_ctx(ctx);
	return out;
}

// Computes a MAC through OpenSSL's generic interface. mac picks the construction, while param says
// whether name is the digest under HMAC or the cipher under CMAC.
bytes openssl_mac(const char *mac, const char *param, const char *name, const bytes &key,
		  const bytes &data)
{
	// EVP_MAC_init takes a null key to mean that no key is being set, so an empty key needs a real
	// address together with its zero length.
	static const uint8_t no_key = 0;
	EVP_MAC *m = EVP_MAC_fetch(nullptr, mac, nullptr);
	EVP_MAC_CTX *c = EVP_MAC_CTX_new(m);
	// The cast is there because the constructor takes a non-const char pointer; a size of 0 makes
	// it measure the string itself.
	OSSL_PARAM params[] = {
		OSSL_PARAM_construct_utf8_string(param, (char *)name, 0),
		OSSL_PARAM_construct_end(),
	};
	// 64 bytes hold the longest MAC used here, HMAC with a 512-bit digest. The result is cut to
	// the length OpenSSL reports, so a comparison of vectors also checks the kernel's length.
	bytes out(64);
	size_t out_len = 0;

	EXPECT_EQ(EVP_MAC_init(c, key.empty() ? &no_key : key.data(), key.size(), params), 1);
	EXPECT_EQ(EVP_MAC_update(c, data.data(), data.size()), 1);
	EXPECT_EQ(EVP_MAC_final(c, out.data(), &out_len, out.size()), 1);
	EVP_MAC_CTX_free(c);
	EVP_MAC_free(m);
	out.resize(out_len);
	return out;
}

TEST_F(CryptoSoft, HmacVectors)
{
	// RFC 4231 test cases 1, 2 and 6.
	bytes key1(20, 0x0b), key6(131, 0xaa);
	bytes jefe = str("Jefe");
	struct {
		uint32_t algo;
		// Refers to the local vectors above rather than copying them; they are declared before the
		// table and so outlive it.
		const bytes &key;
		const char *msg;
		const char *mac;
	} cases[] = {
		{ TEE_ALG_HMAC_SHA224, key1, "Hi There",
		  "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22" },
		{ TEE_ALG_HMAC_SHA256, key1, "Hi There",
		  "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
		{ TEE_ALG_HMAC_SHA384, key1, "Hi There",
		  "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59c"
		  "faea9ea9076ede7f4af152e8b2fa9cb6" },
		{ TEE_ALG_HMAC_SHA512, key1, "Hi There",
		  "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
		  "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854" },
		{ TEE_ALG_HMAC_SHA256, jefe, "what do ya want for nothing?",
		  "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
		{ TEE_ALG_HMAC_SHA256, key6, "Test Using Larger Than Block-Size Key - Hash Key First",
		  "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
	};

	for (auto &c : cases) {
		SCOPED_TRACE(c.mac);
		bytes want = unhex(c.mac);

		EXPECT_EQ(kernel_mac(c.algo, c.key, str(c.msg), want.size()), want);
	}
}

TEST_F(CryptoSoft, CmacVectors)
{
	// SP 800-38B D.1, AES-128 examples 1 to 4.
	bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
	// The examples all use a prefix of this one message. CMAC treats a complete last block (16 and
	// 64 bytes) differently from an incomplete one (0 and 40 bytes, which are padded), and the
	// four lengths cover both ways.
	bytes msg = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
			  "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
	struct {
		size_t len;
		const char *mac;
	} cases[] = {
		{ 0, "bb1d6929e95937287fa37d129b756746" },
		{ 16, "070a16b46b4d4144f79bdd9dd04a287c" },
		{ 40, "dfa66747de9ae63030ca32611497c827" },
		{ 64, "51f0bebf7e3b9d92fc49741779363cfe" },
	};

	for (auto &c : cases) {
		SCOPED_TRACE(c.len);
		EXPECT_EQ(kernel_mac(TEE_ALG_AES_CMAC, key, bytes(msg.begin(), msg.begin() + c.len),
				     16),
			  unhex(c.mac));
	}
}

TEST_F(CryptoSoft, MacsMatchOpenSsl)
{
	struct {
		uint32_t algo;
		const char *mac, *param, *name;
		size_t out_len;
		// Chosen mostly around the HMAC block size, beyond which the key is hashed first: 64 and
		// 65 for SHA-256, 128 and 200 for SHA-512, 144 and 145 for SHA3-224, 72 and 73 for
		// SHA3-512. For CMAC the length selects the AES key size instead and must match the cipher
		// name.
		std::vector<size_t> key_lens;
	} cases[] = {
		{ TEE_ALG_HMAC_MD5, "HMAC", OSSL_MAC_PARAM_DIGEST, "MD5", 16, { 0, 16, 100 } },
		{ TEE_ALG_HMAC_SHA1, "HMAC", OSSL_MAC_PARAM_DIGEST, "SHA1", 20, { 20, 64, 65 } },
		{ TEE_ALG_HMAC_SHA224, "HMAC", OSSL_MAC_PARAM_DIGEST, "SHA224", 28, { 28 } },
		{ TEE_ALG_HMAC_SHA256, "HMAC", OSSL_MAC_PARAM_DIGEST, "SHA256", 32, { 0, 32, 64, 65 } },
		{ TEE_ALG_HMAC_SHA384, "HMAC", OSSL_MAC_PARAM_DIGEST, "SHA384", 48, { 48, 129 } },
		{ TEE_ALG_HMAC_SHA512, "HMAC", OSSL_MAC_PARAM_DIGEST, "SHA512", 64, { 64, 128, 200 } },
		{ TEE_ALG_HMAC_SHA3_224, "HMAC", OSSL_MAC_PARAM_DIGEST, "SHA3-224", 28, { 144, 145 } },
		{ TEE_ALG_HMAC_SHA3_256, "HMAC", OSSL_MAC_PARAM_DIGEST, "SHA3-256", 32, { 32, 137 } },
		{ TEE_ALG_HMAC_SHA3_384, "HMAC", OSSL_MAC_PARAM_DIGEST, "SHA3-384", 48, { 104 } },
		{ TEE_ALG_HMAC_SHA3_512, "HMAC", OSSL_MAC_PARAM_DIGEST, "SHA3-512", 64, { 72, 73 } },
		{ TEE_ALG_AES_CMAC, "CMAC", OSSL_MAC_PARAM_CIPHER, "AES-128-CBC", 16, { 16 } },
		{ TEE_ALG_AES_CMAC, "CMAC", OSSL_MAC_PARAM_CIPHER, "AES-192-CBC", 16, { 24 } },
		{ TEE_ALG_AES_CMAC, "CMAC", OSSL_MAC_PARAM_CIPHER, "AES-256-CBC", 16, { 32 } },
		{ TEE_ALG_DES3_CMAC, "CMAC", OSSL_MAC_PARAM_CIPHER, "DES-EDE3-CBC", 8, { 24 } },
	};
	// 0 and 1 leave the last block incomplete, 16 fills one AES block exactly, 17 runs one byte
	// into the next, and the longer ones span several hash blocks.
	const size_t lengths[] = { 0, 1, 16, 17, 200, 1001 };

	for (auto &c : cases) {
		for (size_t key_len : c.key_lens) {
			for (size_t len : lengths) {
				SCOPED_TRACE(testing::Message() << c.name << " key " << key_len
								<< " data " << len);
				bytes key = random_bytes(key_len, (unsigned int)key_len);
				bytes data = random_bytes(len, (unsigned int)(len * 7 + 1));

				EXPECT_EQ(kernel_mac(c.algo, key, data, c.out_len),
					  openssl_mac(c.mac, c.param, c.name, key, data));
			}
		}
	}
}

// LibTomCrypt's HMAC state holds its key on the heap: a copied state, a
// re-initialised one and a finished one must each own or drop it exactly
// once (the sanitizer preset catches a double free or a leak).
TEST_F(CryptoSoft, HmacStatesOwnTheirKeys)
{
	bytes key = random_bytes(40, 1), data = random_bytes(300, 2);
	// The reference covers all 300 bytes under the 40-byte key. Each successful final below must
	// reach this value, however its state came about.
	bytes want = openssl_mac("HMAC", OSSL_MAC_PARAM_DIGEST, "SHA256", key, data);
	void *a = nullptr, *b = nullptr;
	uint8_t out_a[32], out_b[32];

	ASSERT_EQ(crypto_mac_alloc_ctx(&a, TEE_ALG_HMAC_SHA256), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_alloc_ctx(&b, TEE_ALG_HMAC_SHA256), TEE_SUCCESS);
	// Not started: refused rather than run on a missing key.
	EXPECT_EQ(crypto_mac_final(a, out_a, 32), TEE_ERROR_BAD_STATE);
	// An unfinished state is initialised again, twice.
	ASSERT_EQ(crypto_mac_init(a, data.data(), 10), TEE_SUCCESS);
	// This init has to drop the 10-byte key of the state it replaces; if that key stayed in use,
	// the MAC would differ from want.
	ASSERT_EQ(crypto_mac_init(a, key.data(), key.size()), TEE_SUCCESS);
	// b gets a different, 5-byte key, so the later copy has to release it and put a's key in its
	// place.
	ASSERT_EQ(crypto_mac_init(b, key.data(), 5), TEE_SUCCESS);
	// 100 bytes are one 64-byte block and 36 buffered bytes, so the copy that follows must carry a
	// partly filled block as well as the hash state.
	ASSERT_EQ(crypto_mac_update(a, data.data(), 100), TEE_SUCCESS);
	// b had an unfinished state of its own.
	crypto_mac_copy_state(b, a);
	// The two states are advanced and finished in turn, so a buffer or key shared between them
	// would spoil at least one result.
	ASSERT_EQ(crypto_mac_update(a, data.data() + 100, 200), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_update(b, data.data() + 100, 200), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_final(a, out_a, 32), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_final(b, out_b, 32), TEE_SUCCESS);
	EXPECT_EQ(bytes(out_a, out_a + 32), want);
	EXPECT_EQ(bytes(out_b, out_b + 32), want);
	// Finished: the key is gone, a second final is refused.
	EXPECT_EQ(crypto_mac_final(a, out_a, 32), TEE_ERROR_BAD_STATE);
	// Copying a finished state leaves a state that is not started.
	crypto_mac_copy_state(b, a);
	EXPECT_EQ(crypto_mac_final(b, out_b, 32), TEE_ERROR_BAD_STATE);
	// Freed while unfinished.
	ASSERT_EQ(crypto_mac_init(a, key.data(), key.size()), TEE_SUCCESS);
	// a is freed straight after the copy. b must therefore hold a key of its own to get through
	// the whole message and still match want.
	crypto_mac_copy_state(b, a);
	crypto_mac_free_ctx(a);
	ASSERT_EQ(crypto_mac_update(b, data.data(), data.size()), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_final(b, out_b, 32), TEE_SUCCESS);
	EXPECT_EQ(bytes(out_b, out_b + 32), want);
	crypto_mac_free_ctx(b);
}

// Ciphers.

struct cipher_keys {
	// key2 is the XTS tweak key. kernel_cipher turns an empty key2 or iv into a null pointer, and
	// openssl_cipher appends key2 to key1.
	bytes key1, key2, iv;
};

// Returns the output, or an empty vector when a step failed.
bytes kernel_cipher(uint32_t algo, TEE_OperationMode mode, const cipher_keys &k,
		    const bytes &data, size_t unit)
{
	void *ctx = nullptr;
	bytes out(data.size());
	// Gathers the result of every update; one failure makes the returned vector empty, so a
	// caller's comparison with non-empty data fails too.
	bool ok = true;

	EXPECT_EQ(crypto_cipher_alloc_ctx(&ctx, algo), TEE_SUCCESS);
	EXPECT_EQ(crypto_cipher_init(ctx, mode, k.key1.data(), k.key1.size(),
				     k.key2.empty() ? nullptr : k.key2.data(), k.key2.size(),
				     k.iv.empty() ? nullptr : k.iv.data(), k.iv.size()),
		  TEE_SUCCESS);
	// XTS steals from the last whole block: a partial tail goes with it.
	in_pieces(data.size(), unit, [&](size_t off, size_t n) {
		// The flag for the last update is true for the piece that ends at data.size(). Using &=
		// does not short-circuit, so later pieces are still fed after a failure.
		ok &= crypto_cipher_update(ctx, mode, off + n == data.size(), data.data() + off,
					   n, out.data() + off) == TEE_SUCCESS;
	}, algo == TEE_ALG_AES_XTS ? 16 : 0);
	crypto_cipher_final(ctx);
	crypto_cipher_free_ctx(ctx);
	EXPECT_TRUE(ok);
	return ok ? out : bytes();
}

bytes openssl_cipher(const EVP_CIPHER *cipher, bool enc, const cipher_keys &k,
		     const bytes &data)
{
	bytes key = k.key1;

	// OpenSSL takes the two XTS keys as one string, data key first, so two 16-byte keys make the
	// 32 bytes that EVP_aes_128_xts expects. For other modes key2 is empty and nothing is added.
	key.insert(key.end(), k.key2.begin(), k.key2.end());
	return openssl_cipher_nopad(cipher, enc, key, k.iv, data);
}

TEST_F(CryptoSoft, CipherVectors)
{
	bytes pt = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
			 "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
	bytes aes128 = unhex("2b7e151628aed2a6abf7158809cf4f3c");
	bytes aes256 = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
	struct {
		const char *what;
		uint32_t algo;
		cipher_keys k;
		bytes pt;
		const char *ct;
	} cases[] = {
		{ "SP 800-38A F.1.1 ECB-AES128", TEE_ALG_AES_ECB_NOPAD, { aes128, {}, {} }, pt,
		  "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
		  "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4" },
		{ "SP 800-38A F.1.5 ECB-AES256", TEE_ALG_AES_ECB_NOPAD, { aes256, {}, {} },
		  bytes(pt.begin(), pt.begin() + 16), "f3eed1bdb5d2a03c064b5a7e3db181f8" },
		{ "SP 800-38A F.2.1 CBC-AES128", TEE_ALG_AES_CBC_NOPAD,
		  { aes128, {}, unhex("000102030405060708090a0b0c0d0e0f") }, pt,
		  "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
		  "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7" },
		{ "DES, FIPS 46 worked example", TEE_ALG_DES_ECB_NOPAD,
		  { unhex("133457799bbcdff1"), {}, {} }, unhex("0123456789abcdef"),
		  "85e813540f0ab405" },
		{ "IEEE 1619 XTS-AES-128 vector 1", TEE_ALG_AES_XTS,
		  { bytes(16, 0), bytes(16, 0), bytes(16, 0) }, bytes(32, 0),
		  "917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e" },
	};

	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		bytes ct = unhex(c.ct);
		// The unit must be a whole cipher block for ECB and CBC. An 8-byte key1 identifies the DES
		// row, which has 8-byte blocks; every other row uses 16.
		size_t unit = c.algo == TEE_ALG_AES_XTS ? 16 : (c.k.key1.size() == 8 ? 8 : 16);

		EXPECT_EQ(kernel_cipher(c.algo, TEE_MODE_ENCRYPT, c.k, c.pt, unit), ct);
		EXPECT_EQ(kernel_cipher(c.algo, TEE_MODE_DECRYPT, c.k, ct, unit), c.pt);
	}
}

TEST_F(CryptoSoft, CiphersMatchOpenSsl)
{
	struct {
		uint32_t algo;
		const EVP_CIPHER *cipher;
		// CTR rows use a unit of 1 because the mode may stop anywhere in a block and must keep the
		// unused keystream for the next update. The block modes use their block size.
		size_t key1_len, key2_len, iv_len, unit;
		// Block modes list whole multiples of the block. The XTS rows add 87 = 5 * 16 + 7 and 17 =
		// 16 + 1, which need ciphertext stealing; in the second, the only whole block is the one
		// stolen from.
		std::vector<size_t> lengths;
	} cases[] = {
		{ TEE_ALG_AES_ECB_NOPAD, EVP_aes_128_ecb(), 16, 0, 0, 16, { 16, 48, 1024 } },
		{ TEE_ALG_AES_ECB_NOPAD, EVP_aes_192_ecb(), 24, 0, 0, 16, { 16, 272 } },
		{ TEE_ALG_AES_ECB_NOPAD, EVP_aes_256_ecb(), 32, 0, 0, 16, { 16, 1024 } },
		{ TEE_ALG_AES_CBC_NOPAD, EVP_aes_128_cbc(), 16, 0, 16, 16, { 16, 48, 1024 } },
		{ TEE_ALG_AES_CBC_NOPAD, EVP_aes_192_cbc(), 24, 0, 16, 16, { 272 } },
		{ TEE_ALG_AES_CBC_NOPAD, EVP_aes_256_cbc(), 32, 0, 16, 16, { 16, 1024 } },
		{ TEE_ALG_AES_CTR, EVP_aes_128_ctr(), 16, 0, 16, 1, { 1, 15, 17, 1000 } },
		{ TEE_ALG_AES_CTR, EVP_aes_192_ctr(), 24, 0, 16, 1, { 33 } },
		{ TEE_ALG_AES_CTR, EVP_aes_256_ctr(), 32, 0, 16, 1, { 999 } },
		{ TEE_ALG_DES_ECB_NOPAD, EVP_des_ecb(), 8, 0, 0, 8, { 8, 200 } },
		{ TEE_ALG_DES_CBC_NOPAD, EVP_des_cbc(), 8, 0, 8, 8, { 8, 200 } },
		{ TEE_ALG_DES3_ECB_NOPAD, EVP_des_ede3_ecb(), 24, 0, 0, 8, { 8, 200 } },
		{ TEE_ALG_DES3_CBC_NOPAD, EVP_des_ede3_cbc(), 24, 0, 8, 8, { 8, 200 } },
		// Two-key triple DES.
		{ TEE_ALG_DES3_ECB_NOPAD, EVP_des_ede_ecb(), 16, 0, 0, 8, { 8, 200 } },
		{ TEE_ALG_DES3_CBC_NOPAD, EVP_des_ede_cbc(), 16, 0, 8, 8, { 8, 200 } },
		// A tail shorter than a block is stolen from the last one.
		{ TEE_ALG_AES_XTS, EVP_aes_128_xts(), 16, 16, 16, 16, { 16, 512, 87 } },
		{ TEE_ALG_AES_XTS, EVP_aes_256_xts(), 32, 32, 16, 16, { 32, 512, 17 } },
	};

	for (auto &c : cases) {
		for (size_t len : c.lengths) {
			SCOPED_TRACE(testing::Message() << std::hex << c.algo << std::dec << " key "
							<< c.key1_len << " data " << len);
			// Different seeds keep the two XTS keys different, which OpenSSL insists on when
			// encrypting. A length of 0 leaves that member empty.
			cipher_keys k = { random_bytes(c.key1_len, 11), random_bytes(c.key2_len, 12),
					  random_bytes(c.iv_len, 13) };
			bytes data = random_bytes(len, (unsigned int)len);
			bytes ct = openssl_cipher(c.cipher, true, k, data);

			// Decryption starts from OpenSSL's ciphertext, so an error that cancelled itself out
			// in a kernel round trip would still show.
			EXPECT_EQ(kernel_cipher(c.algo, TEE_MODE_ENCRYPT, k, data, c.unit), ct);
			EXPECT_EQ(kernel_cipher(c.algo, TEE_MODE_DECRYPT, k, ct, c.unit), data);
		}
	}
}

TEST_F(CryptoSoft, TwoKeyTripleDesIsK1K2K1)
{
	bytes k16 = random_bytes(16, 5), data = random_bytes(64, 6), iv = random_bytes(8, 7);
	bytes k24 = k16;

	// Appending the first 8 bytes again spells out the three-key form K1, K2, K1. Both key lengths
	// must then give the same output from the kernel.
	k24.insert(k24.end(), k16.begin(), k16.begin() + 8);
	for (uint32_t algo : { TEE_ALG_DES3_ECB_NOPAD, TEE_ALG_DES3_CBC_NOPAD }) {
		bytes use_iv = algo == TEE_ALG_DES3_CBC_NOPAD ? iv : bytes();

		EXPECT_EQ(kernel_cipher(algo, TEE_MODE_ENCRYPT, { k16, {}, use_iv }, data, 8),
			  kernel_cipher(algo, TEE_MODE_ENCRYPT, { k24, {}, use_iv }, data, 8));
	}
}

// Counters that carry out of the low 64 bits and out of the whole block.
TEST_F(CryptoSoft, CtrCountsOverTheWholeBlock)
{
	// The first counter carries into the high half on its first increment. The second does so on
	// its second increment, and there the carry runs on through a high byte of 0xff. The third
	// wraps to zero.
	const char *ivs[] = {
		"0000000000000000ffffffffffffffff",
		"00000000000000fffffffffffffffffe",
		"ffffffffffffffffffffffffffffffff",
	};
	// 100 bytes take seven counter blocks, so each start value is followed well past its carry.
	bytes key = random_bytes(16, 9), data = random_bytes(100, 10);

	for (const char *iv : ivs) {
		SCOPED_TRACE(iv);
		cipher_keys k = { key, {}, unhex(iv) };

		EXPECT_EQ(kernel_cipher(TEE_ALG_AES_CTR, TEE_MODE_ENCRYPT, k, data, 1),
			  openssl_cipher(EVP_aes_128_ctr(), true, k, data));
	}
}

TEST_F(CryptoSoft, CipherInitChecks)
{
	// The same bytes are used for key1 and key2, each row taking as many as its lengths say; 32 is
	// the longest.
	uint8_t key[32] = { 1 }, iv[16] = {};
	struct {
		const char *what;
		uint32_t algo;
		// The lengths are passed exactly as listed, even where the pointer beside them is null, so
		// a row can separate a missing IV from one of the wrong length.
		size_t key1_len, key2_len, iv_len;
		const uint8_t *iv;
		TEE_Result result;
	} cases[] = {
		{ "XTS keys of different lengths", TEE_ALG_AES_XTS, 16, 32, 16, iv,
		  TEE_ERROR_BAD_PARAMETERS },
		{ "XTS tweak of 15 bytes", TEE_ALG_AES_XTS, 16, 16, 15, iv, TEE_ERROR_BAD_PARAMETERS },
		{ "XTS null tweak without length", TEE_ALG_AES_XTS, 16, 16, 0, nullptr,
		  TEE_ERROR_BAD_PARAMETERS },
		{ "XTS null tweak of 16 bytes", TEE_ALG_AES_XTS, 16, 16, 16, nullptr, TEE_SUCCESS },
		{ "CBC IV of 8 bytes", TEE_ALG_AES_CBC_NOPAD, 16, 0, 8, iv,
		  TEE_ERROR_BAD_PARAMETERS },
		{ "DES CBC IV of 16 bytes", TEE_ALG_DES_CBC_NOPAD, 8, 0, 16, iv,
		  TEE_ERROR_BAD_PARAMETERS },
		{ "ECB ignores the IV", TEE_ALG_AES_ECB_NOPAD, 16, 0, 5, iv, TEE_SUCCESS },
		{ "AES key of 20 bytes", TEE_ALG_AES_ECB_NOPAD, 20, 0, 0, iv, TEE_ERROR_BAD_STATE },
	};

	for (auto &c : cases) {
		void *ctx = nullptr;
		uint8_t buf[16] = {};

		SCOPED_TRACE(c.what);
		ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, c.algo), TEE_SUCCESS);
		// Init reports the kinds of mistake differently: bad IV lengths and unequal XTS keys give
		// BAD_PARAMETERS, while an AES key of 20 bytes gives BAD_STATE.
		EXPECT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, key, c.key1_len, key,
					     c.key2_len, c.iv, c.iv_len),
			  c.result);
		// A context whose init failed does not run.
		if (c.result != TEE_SUCCESS)
			EXPECT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, true, buf, 16, buf),
				  TEE_ERROR_BAD_STATE);
		crypto_cipher_free_ctx(ctx);
	}
	// A null tweak is the zero tweak.
	cipher_keys zero_iv = { bytes(key, key + 16), bytes(16, 2), bytes(16, 0) };
	bytes data = random_bytes(64, 3), got(64);
	void *ctx = nullptr;

	ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_XTS), TEE_SUCCESS);
	// The null pointer comes with a length of 16. With length 0 the same null is refused, as the
	// table above shows.
	ASSERT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, key, 16, zero_iv.key2.data(), 16,
				     nullptr, 16),
		  TEE_SUCCESS);
	ASSERT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, true, data.data(), 64, got.data()),
		  TEE_SUCCESS);
	// kernel_cipher passes a real buffer of 16 zero bytes here, so equal output shows that the
	// null pointer was read as that tweak.
	EXPECT_EQ(got, kernel_cipher(TEE_ALG_AES_XTS, TEE_MODE_ENCRYPT, zero_iv, data, 64));
	crypto_cipher_free_ctx(ctx);
}

// A data unit in two updates of whole blocks is the same as in one: the
// tweak carries over.
TEST_F(CryptoSoft, XtsTwoUpdatesEqualOne)
{
	// Two 32-byte keys select AES-256, and 160 bytes are ten blocks: the first call below uses a
	// unit of one block, the second a unit of the whole input. The data also serves as ciphertext,
	// since any block can be decrypted.
	cipher_keys k = { random_bytes(32, 1), random_bytes(32, 2), random_bytes(16, 3) };
	bytes data = random_bytes(160, 4);

	for (TEE_OperationMode mode : { TEE_MODE_ENCRYPT, TEE_MODE_DECRYPT })
		EXPECT_EQ(kernel_cipher(TEE_ALG_AES_XTS, mode, k, data, 16),
			  kernel_cipher(TEE_ALG_AES_XTS, mode, k, data, 160));
}

TEST_F(CryptoSoft, CopiedCipherStatesContinueAlike)
{
	// All three members are passed for every algorithm in the loop, so CBC and CTR are also
	// expected to accept a key2 they have no use for.
	cipher_keys k = { random_bytes(16, 1), random_bytes(16, 2), random_bytes(16, 3) };
	bytes data = random_bytes(96, 4);

	for (uint32_t algo : { TEE_ALG_AES_CBC_NOPAD, TEE_ALG_AES_CTR, TEE_ALG_AES_XTS }) {
		void *a = nullptr, *b = nullptr;
		bytes out_a(96), out_b(96);

		SCOPED_TRACE(algo);
		ASSERT_EQ(crypto_cipher_alloc_ctx(&a, algo), TEE_SUCCESS);
		ASSERT_EQ(crypto_cipher_alloc_ctx(&b, algo), TEE_SUCCESS);
		ASSERT_EQ(crypto_cipher_init(a, TEE_MODE_ENCRYPT, k.key1.data(), 16,
					     k.key2.data(), 16, k.iv.data(), 16), TEE_SUCCESS);
		// Two blocks move the IV, counter or tweak on from its initial value, so a copy that only
		// repeated the init would diverge afterwards.
		ASSERT_EQ(crypto_cipher_update(a, TEE_MODE_ENCRYPT, false, data.data(), 32,
					       out_a.data()), TEE_SUCCESS);
		crypto_cipher_copy_state(b, a);
		// a runs to its end before b starts. If the copy shared chaining state with a, b would
		// continue from the wrong position.
		ASSERT_EQ(crypto_cipher_update(a, TEE_MODE_ENCRYPT, true, data.data() + 32, 64,
					       out_a.data() + 32), TEE_SUCCESS);
		ASSERT_EQ(crypto_cipher_update(b, TEE_MODE_ENCRYPT, true, data.data() + 32, 64,
					       out_b.data() + 32), TEE_SUCCESS);
		// b never processed the first 32 bytes, so only the 64 bytes after the copy are compared.
		EXPECT_TRUE(std::equal(out_a.begin() + 32, out_a.end(), out_b.begin() + 32));
		crypto_cipher_free_ctx(a);
		crypto_cipher_free_ctx(b);
	}
}

// AES-CCM.

struct ccm_case {
	bytes key, nonce, aad, pt;
	// In bytes. It is declared to the kernel at init and is also the length of the tag OpenSSL is
	// asked for.
	size_t tag_len;
};

// Encrypts with payload updates followed by a final that takes the last piece and makes the tag.
// The result is that of init, or of the final if init succeeded; errors in between are recorded as
// test failures. On success tag is cut to the length the kernel reports.
TEE_Result kernel_ccm_encrypt(const ccm_case &c, bytes &ct, bytes &tag, size_t unit = 1)
{
	void *ctx = nullptr;
	TEE_Result res = TEE_SUCCESS;
	// tag_len goes into the final as the room in the tag buffer and comes back as the tag's real
	// length, so a 4-byte tag shrinks the vector from 16 to 4.
	size_t tag_len = 16, n = 0;

	ct.assign(c.pt.size(), 0);
	tag.assign(16, 0);
	EXPECT_EQ(crypto_authenc_alloc_ctx(&ctx, TEE_ALG_AES_CCM), TEE_SUCCESS);
	// CCM puts the payload length and tag length into the first block it authenticates, so both
	// lengths and the AAD size must be known before any data arrives.
	res = crypto_authenc_init(ctx, TEE_MODE_ENCRYPT, c.key.data(), c.key.size(),
				  c.nonce.data(), c.nonce.size(), c.tag_len, c.aad.size(),
				  c.pt.size());
	if (res == TEE_SUCCESS) {
		in_pieces(c.aad.size(), unit, [&](size_t off, size_t len) {
			EXPECT_EQ(crypto_authenc_update_aad(ctx, TEE_MODE_ENCRYPT,
							    c.aad.data() + off, len), TEE_SUCCESS);
		});
		// All but the last piece as payload updates, the last with the
		// final.
		size_t off = 0;

		in_pieces(c.pt.size(), unit, [&](size_t o, size_t len) {
			// The piece reaching the end is only remembered here and left for the final. For an
			// empty payload off stays 0 and the final gets zero bytes.
			if (o + len == c.pt.size()) {
				off = o;
				return;
			}
			// n is the room in the output on the way in and the length written on the way out, so
			// it is set again for every piece.
			n = len;
			EXPECT_EQ(crypto_authenc_update_payload(ctx, TEE_MODE_ENCRYPT,
								c.pt.data() + o, len,
								ct.data() + o, &n), TEE_SUCCESS);
		});
		// What is left from off to the end, used both as the input length and as the room for the
		// output.
		n = c.pt.size() - off;
		res = crypto_authenc_enc_final(ctx, c.pt.data() + off, n, ct.data() + off, &n,
					       tag.data(), &tag_len);
		tag.resize(tag_len);
	}
	crypto_authenc_free_ctx(ctx);
	return res;
}

// The tag comes as a pointer and its own length, apart from c.tag_len, so that CcmTagChecks can
// present a tag whose length differs from the one declared at init.
TEE_Result kernel_ccm_decrypt(const ccm_case &c, const bytes &ct, const uint8_t *tag,
			      size_t tag_len, bytes &pt)
{
	void *ctx = nullptr;
	TEE_Result res = TEE_SUCCESS;
	size_t n = ct.size();

	pt.assign(ct.size(), 0);
	EXPECT_EQ(crypto_authenc_alloc_ctx(&ctx, TEE_ALG_AES_CCM), TEE_SUCCESS);
	res = crypto_authenc_init(ctx, TEE_MODE_DECRYPT, c.key.data(), c.key.size(),
				  c.nonce.data(), c.nonce.size(), c.tag_len, c.aad.size(),
				  ct.size());
	// The AAD goes in as one update and is left out when empty; a failure here skips the final and
	// is returned.
	if (res == TEE_SUCCESS && !c.aad.empty())
		res = crypto_authenc_update_aad(ctx, TEE_MODE_DECRYPT, c.aad.data(), c.aad.size());
	// There are no payload updates: the whole ciphertext goes to the final, which both decrypts it
	// and checks the tag.
	if (res == TEE_SUCCESS)
		res = crypto_authenc_dec_final(ctx, ct.data(), ct.size(), pt.data(), &n, tag,
					       tag_len);
	crypto_authenc_free_ctx(ctx);
	return res;
}

bool openssl_ccm_encrypt(const ccm_case &c, bytes &ct, bytes &tag)
{
	const EVP_CIPHER *cipher = c.key.size() == 16 ? EVP_aes_128_ccm() :
				   c.key.size() == 24 ? EVP_aes_192_ccm() : EVP_aes_256_ccm();
	EVP_CIPHER_CTX *e = EVP_CIPHER_CTX_new();
	int len = 0;
	bool ok = true;

	// The 16 spare bytes also give ct a usable address when the payload is empty, which the
	// payload call further down needs.
	ct.assign(c.pt.size() + 16, 0);
	tag.assign(c.tag_len, 0);
	ok &= EVP_EncryptInit_ex(e, cipher, nullptr, nullptr, nullptr) == 1;
	// The nonce and tag lengths shape CCM's first block, so they are set after the cipher is
	// chosen and before the key and nonce are loaded.
	ok &= EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_SET_IVLEN, (int)c.nonce.size(), nullptr) == 1;
	ok &= EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_SET_TAG, (int)c.tag_len, nullptr) == 1;
	ok &= EVP_EncryptInit_ex(e, nullptr, nullptr, c.key.data(), c.nonce.data()) == 1;
	// Null input and output with a length announce the total payload size, which OpenSSL needs
	// before it can take AAD in this mode.
	ok &= EVP_EncryptUpdate(e, nullptr, &len, nullptr, (int)c.pt.size()) == 1;
	if (!c.aad.empty())
		ok &= EVP_EncryptUpdate(e, nullptr, &len, c.aad.data(), (int)c.aad.size()) == 1;
	// OpenSSL makes no tag unless the payload is passed, even when empty.
	ok &= EVP_EncryptUpdate(e, ct.data(), &len, c.pt.empty() ? ct.data() : c.pt.data(),
				(int)c.pt.size()) == 1;
	ok &= EVP_EncryptFinal_ex(e, ct.data() + len, &len) == 1;
	ok &= EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_AEAD_GET_TAG, (int)c.tag_len, tag.data()) == 1;
	EVP_CIPHER_CTX_free(e);
	// Drops the spare bytes, so ct has the payload's length and compares directly with the
	// kernel's output.
	ct.resize(c.pt.size());
	return ok;
}

TEST_F(CryptoSoft, CcmVectors)
{
	// SP 800-38C C.1 to C.3.
	bytes key = unhex("404142434445464748494a4b4c4d4e4f");
	struct {
		// The members are key, nonce, AAD, payload and tag length. The three rows use 7, 8 and
		// 12-byte nonces with 4, 6 and 8-byte tags.
		ccm_case c;
		const char *ct, *tag;
	} cases[] = {
		{ { key, unhex("10111213141516"), unhex("0001020304050607"), unhex("20212223"), 4 },
		  "7162015b", "4dac255d" },
		{ { key, unhex("1011121314151617"), unhex("000102030405060708090a0b0c0d0e0f"),
		    unhex("202122232425262728292a2b2c2d2e2f"), 6 },
		  "d2a1f0e051ea5f62081a7792073d593d", "1fc64fbfaccd" },
		{ { key, unhex("101112131415161718191a1b"),
		    unhex("000102030405060708090a0b0c0d0e0f10111213"),
		    unhex("202122232425262728292a2b2c2d2e2f3031323334353637"), 8 },
		  "e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5", "484392fbc1b09951" },
	};

	for (auto &v : cases) {
		SCOPED_TRACE(v.ct);
		bytes ct, tag, pt;

		ASSERT_EQ(kernel_ccm_encrypt(v.c, ct, tag), TEE_SUCCESS);
		EXPECT_EQ(ct, unhex(v.ct));
		EXPECT_EQ(tag, unhex(v.tag));
		EXPECT_EQ(kernel_ccm_decrypt(v.c, ct, tag.data(), tag.size(), pt), TEE_SUCCESS);
		EXPECT_EQ(pt, v.c.pt);
	}
}

TEST_F(CryptoSoft, CcmMatchesOpenSsl)
{
	struct {
		// All in bytes. The nonce and the length field share 15 bytes: a 13-byte nonce leaves 2,
		// so at most 65535 bytes of payload, and a 12-byte one leaves 3, which is why 65536 fits
		// there.
		size_t key, nonce, tag, aad, pt;
	} shapes[] = {
		{ 16, 7, 4, 0, 0 },    { 16, 7, 16, 1, 1 },    { 16, 8, 8, 31, 100 },
		{ 24, 12, 10, 0, 1000 }, { 32, 13, 16, 300, 17 }, { 32, 11, 14, 16, 4096 },
		// 13-byte nonces leave two bytes of length: the largest payload.
		{ 16, 13, 8, 5, 65535 }, { 16, 12, 8, 5, 65536 },
	};
	unsigned int seed = 1;

	for (auto &s : shapes) {
		SCOPED_TRACE(testing::Message() << "nonce " << s.nonce << " tag " << s.tag << " aad "
						<< s.aad << " pt " << s.pt);
		// A braced list is evaluated from left to right, so the repeated seed++ is well ordered
		// and each field gets the same seed on every run.
		ccm_case c = { random_bytes(s.key, seed++), random_bytes(s.nonce, seed++),
			       random_bytes(s.aad, seed++), random_bytes(s.pt, seed++), s.tag };
		bytes ct, tag, want_ct, want_tag, pt;

		ASSERT_TRUE(openssl_ccm_encrypt(c, want_ct, want_tag));
		ASSERT_EQ(kernel_ccm_encrypt(c, ct, tag), TEE_SUCCESS);
		EXPECT_EQ(ct, want_ct);
		EXPECT_EQ(tag, want_tag);
		// Decrypts OpenSSL's ciphertext and tag rather than the kernel's own, so the two
		// directions are checked independently.
		ASSERT_EQ(kernel_ccm_decrypt(c, want_ct, want_tag.data(), want_tag.size(), pt),
			  TEE_SUCCESS);
		EXPECT_EQ(pt, c.pt);
	}
}

TEST_F(CryptoSoft, CcmInitChecks)
{
	// Sized for the longest key and nonce in the table; shorter rows use a prefix.
	bytes key(33, 1), nonce(14, 2);
	struct {
		const char *what;
		// The payload and AAD sizes are only declared to init and no data follows, so values above
		// INT_MAX need no buffer of that size.
		size_t key_len, nonce_len, tag_len, aad_len, payload_len;
		bool null_key;
		TEE_Result result;
	} cases[] = {
		{ "14-byte nonce", 16, 14, 16, 0, 16, false, TEE_ERROR_BAD_PARAMETERS },
		{ "6-byte nonce", 16, 6, 16, 0, 16, false, TEE_ERROR_BAD_PARAMETERS },
		{ "payload too long for a 13-byte nonce", 16, 13, 16, 0, 65536, false,
		  TEE_ERROR_BAD_PARAMETERS },
		{ "payload too long for an 11-byte nonce", 16, 11, 16, 0, (size_t)1 << 32, false,
		  TEE_ERROR_BAD_PARAMETERS },
		{ "payload above INT_MAX", 16, 7, 16, 0, (size_t)INT_MAX + 1, false,
		  TEE_ERROR_BAD_PARAMETERS },
		{ "AAD above INT_MAX", 16, 7, 16, (size_t)INT_MAX + 1, 0, false,
		  TEE_ERROR_BAD_PARAMETERS },
		{ "33-byte key", 33, 13, 16, 0, 16, false, TEE_ERROR_BAD_PARAMETERS },
		{ "no key", 16, 13, 16, 0, 16, true, TEE_ERROR_BAD_PARAMETERS },
		{ "5-byte tag", 16, 13, 5, 0, 16, false, TEE_ERROR_NOT_SUPPORTED },
		{ "2-byte tag", 16, 13, 2, 0, 16, false, TEE_ERROR_NOT_SUPPORTED },
		{ "18-byte tag", 16, 13, 18, 0, 16, false, TEE_ERROR_NOT_SUPPORTED },
		{ "20-byte key", 20, 13, 16, 0, 16, false, TEE_ERROR_BAD_STATE },
		{ "7-byte nonce, 4-byte tag", 16, 7, 4, 0, 16, false, TEE_SUCCESS },
	};

	for (auto &c : cases) {
		void *ctx = nullptr;

		SCOPED_TRACE(c.what);
		ASSERT_EQ(crypto_authenc_alloc_ctx(&ctx, TEE_ALG_AES_CCM), TEE_SUCCESS);
		// CCM tags have an even length from 4 to 16 bytes, so 5, 2 and 18 are all NOT_SUPPORTED.
		// Key lengths fail in two ways: 33 bytes give BAD_PARAMETERS, 20 give BAD_STATE.
		EXPECT_EQ(crypto_authenc_init(ctx, TEE_MODE_ENCRYPT,
					      c.null_key ? nullptr : key.data(), c.key_len,
					      nonce.data(), c.nonce_len, c.tag_len, c.aad_len,
					      c.payload_len),
			  c.result);
		crypto_authenc_free_ctx(ctx);
	}
}

TEST_F(CryptoSoft, CcmTagChecks)
{
	ccm_case c = { random_bytes(16, 1), random_bytes(12, 2), random_bytes(20, 3),
		       random_bytes(50, 4), 16 };
	bytes ct, tag, pt;

	ASSERT_EQ(kernel_ccm_encrypt(c, ct, tag), TEE_SUCCESS);
	ASSERT_EQ(tag.size(), 16u);
	bytes flipped = tag;

	// A single bit in the middle of the tag, so a comparison of just its first or last bytes would
	// miss it.
	flipped[9] ^= 0x08;
	struct {
		const char *what;
		const uint8_t *tag;
		// The length claimed for the tag at the final. Init is still told 16 through c.tag_len, so
		// every other value is a mismatch.
		size_t tag_len;
		TEE_Result result;
	} cases[] = {
		{ "right tag", tag.data(), 16, TEE_SUCCESS },
		{ "one bit flipped", flipped.data(), 16, TEE_ERROR_MAC_INVALID },
		// Its first bytes are right, but a 4-byte guess must not pass
		// for a 16-byte tag.
		{ "truncated tag", tag.data(), 4, TEE_ERROR_MAC_INVALID },
		{ "all but the last byte", tag.data(), 15, TEE_ERROR_MAC_INVALID },
		{ "no tag", tag.data(), 0, TEE_ERROR_SHORT_BUFFER },
		{ "17-byte tag", tag.data(), 17, TEE_ERROR_BAD_STATE },
	};

	for (auto &t : cases) {
		SCOPED_TRACE(t.what);
		// The result codes depend on the length: shorter tags of 4 and 15 bytes count as a wrong
		// MAC, an absent one as a short buffer, and 17 bytes, more than any CCM tag, as a bad
		// state.
		EXPECT_EQ(kernel_ccm_decrypt(c, ct, t.tag, t.tag_len, pt), t.result);
	}

	// A short tag buffer is reported with the length needed, and the
	// same final can be made again.
	void *ctx = nullptr;
	bytes ct2(c.pt.size());
	uint8_t tag2[16];
	// One byte less than the 16-byte tag declared at init, so the first final below has to be
	// refused.
	size_t tag_len = 15, n = c.pt.size();

	ASSERT_EQ(crypto_authenc_alloc_ctx(&ctx, TEE_ALG_AES_CCM), TEE_SUCCESS);
	ASSERT_EQ(crypto_authenc_init(ctx, TEE_MODE_ENCRYPT, c.key.data(), 16, c.nonce.data(), 12,
				      16, c.aad.size(), c.pt.size()), TEE_SUCCESS);
	ASSERT_EQ(crypto_authenc_update_aad(ctx, TEE_MODE_ENCRYPT, c.aad.data(), c.aad.size()),
		  TEE_SUCCESS);
	EXPECT_EQ(crypto_authenc_enc_final(ctx, c.pt.data(), n, ct2.data(), &n, tag2, &tag_len),
		  TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(tag_len, 16u);
	// The first call has raised tag_len to 16, so this one has room. The refused call must not
	// have processed the payload, or ct2 and the tag would no longer match the earlier encryption.
	ASSERT_EQ(crypto_authenc_enc_final(ctx, c.pt.data(), n, ct2.data(), &n, tag2, &tag_len),
		  TEE_SUCCESS);
	EXPECT_EQ(ct2, ct);
	EXPECT_EQ(bytes(tag2, tag2 + 16), tag);
	// After final the context starts again from init.
	crypto_authenc_final(ctx);
	crypto_authenc_free_ctx(ctx);
}

// AES helpers and the SHA-256 check.

TEST_F(CryptoSoft, AesBlockHelpers)
{
	// FIPS 197 C.1 and C.3.
	bytes pt = unhex("00112233445566778899aabbccddeeff");
	struct {
		bytes key;
		unsigned int rounds;
		const char *ct;
	} cases[] = {
		{ unhex("000102030405060708090a0b0c0d0e0f"), 10, "69c4e0d86a7b0430d8cdb78070b4c55a" },
		{ unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), 14,
		  "8ea2b7ca516745bfeafc49904b496089" },
	};
	// 240 bytes are the 15 round keys of 16 bytes that AES-256 needs for its 14 rounds.
	uint8_t sched[240], out[16];
	unsigned int rounds = 0;

	for (auto &c : cases) {
		SCOPED_TRACE(c.ct);
		ASSERT_EQ(crypto_aes_expand_enc_key(c.key.data(), c.key.size(), sched, sizeof(sched),
						    &rounds), TEE_SUCCESS);
		EXPECT_EQ(rounds, c.rounds);
		// Takes the schedule and round count exactly as the expansion returned them; the two must
		// stay paired, since the number of rounds depends on the key length.
		crypto_aes_enc_block(sched, sizeof(sched), rounds, pt.data(), out);
		EXPECT_EQ(bytes(out, out + 16), unhex(c.ct));
	}
	// 239 bytes are refused even for a 16-byte key, whose own schedule is just 11 * 16 = 176
	// bytes: the room for the largest schedule is required whatever the key.
	EXPECT_EQ(crypto_aes_expand_enc_key(cases[0].key.data(), 16, sched, 239, &rounds),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(crypto_aes_expand_enc_key(cases[0].key.data(), 17, sched, 240, &rounds),
		  TEE_ERROR_BAD_PARAMETERS);
	// In the threadsafe style the child process runs the test again from its start up to the death
	// statement, instead of going on from a plain fork.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// Unlike the expansion, the block helper has no result to return, so a short schedule ends in
	// an assertion. The text is a regular expression, hence the escaped parentheses.
	EXPECT_DEATH(crypto_aes_enc_block(sched, 239, rounds, pt.data(), out),
		     "assertion 'enc_keylen >= sizeof\\(skey.rijndael.eK\\)' failed");
}

TEST_F(CryptoSoft, Sha256Check)
{
	bytes data = str("abc");
	bytes hash = unhex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
	bytes empty = unhex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

	EXPECT_EQ(hash_sha256_check(hash.data(), data.data(), data.size()), TEE_SUCCESS);
	// Null data with length 0 is valid and must hash to the digest of the empty message.
	EXPECT_EQ(hash_sha256_check(empty.data(), nullptr, 0), TEE_SUCCESS);
	// Changes the last byte, so a comparison that stopped early would still report a match.
	hash[31] ^= 1;
	EXPECT_EQ(hash_sha256_check(hash.data(), data.data(), data.size()), TEE_ERROR_SECURITY);
}

TEST_F(CryptoSoft, ContextsServeOnlyTheirProvider)
{
	void *ecb = nullptr, *cbc = nullptr, *s128 = nullptr, *s256 = nullptr;

	ASSERT_EQ(crypto_cipher_alloc_ctx(&ecb, TEE_ALG_AES_ECB_NOPAD), TEE_SUCCESS);
	ASSERT_EQ(crypto_cipher_alloc_ctx(&cbc, TEE_ALG_AES_CBC_NOPAD), TEE_SUCCESS);
	ASSERT_EQ(crypto_hash_alloc_ctx(&s128, TEE_ALG_SHAKE128), TEE_SUCCESS);
	ASSERT_EQ(crypto_hash_alloc_ctx(&s256, TEE_ALG_SHAKE256), TEE_SUCCESS);
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The two contexts belong to different cipher modes, and the copy must stop on the ops check
	// before any state is moved between them.
	EXPECT_DEATH(crypto_cipher_copy_state(ecb, cbc),
		     "assertion 'ctx && ctx->ops == &ops' failed");
	// The assertion compares ops pointers, so SHAKE128 and SHAKE256 must have separate ops tables
	// although they are close relatives.
	EXPECT_DEATH(crypto_hash_copy_state(s128, s256),
		     "assertion 'dst->ctx.ops == src->ctx.ops' failed");
	// The assertions fire in child processes, so the contexts in this process are untouched and
	// still have to be freed.
	crypto_cipher_free_ctx(ecb);
	crypto_cipher_free_ctx(cbc);
	crypto_hash_free_ctx(s128);
	crypto_hash_free_ctx(s256);
}

} // namespace
