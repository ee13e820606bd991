// The kernel's CBC-MACs and AES-CTS through the crypto interface, and the
// length rules of tee_do_cipher_update: RFC 3962 vectors, and OpenSSL's
// CBC as the reference the two modes are built from.
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tee/tee_cryp_utl.h>
#include <tee_api_defines.h>
#include <tomcrypt.h>

#include "crypto_oneshot.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace crypto_test;

// The suite compares two routes to the same answer: kernel_mac and kernel_cts drive the crypto
// interface, while reference_mac and reference_cts derive the result from OpenSSL's plain CBC.
// Both routes get the same key, IV and message, so a mismatch points at chaining, padding or the
// cutting into chunks rather than at the data.
class CryptoModes : public ::testing::Test {
protected:
	// Runs once, before the first test. LibTomCrypt finds ciphers in a table of registered
	// descriptors, so registration has to come before a test allocates a context for one of them.
	static void SetUpTestSuite()
	{
		register_cipher(&aes_desc);
		register_cipher(&des_desc);
		register_cipher(&des3_desc);
		providers.load();
	}
	static void TearDownTestSuite() { providers.unload(); }
	// Static because gtest builds a new fixture object for each test, while the loaded providers
	// have to last for the whole suite.
	static openssl_providers providers;
};

openssl_providers CryptoModes::providers;

// CBC-MAC.

struct mac_algo {
	const char *name;
	uint32_t algo;
	// Both in bytes. The block size is also the length of a full MAC and of the zero IV in
	// reference_mac.
	size_t key_len, block;
	bool pkcs5;
	const EVP_CIPHER *(*cbc)();
};

// The row order matters: CbcMacPaddingAndLengthRules uses row 0 as the unpadded AES-128 reference
// for messages it pads itself, and CbcMacCopiedStateContinuesAlike uses row 1 as AES-256 with
// padding.
const mac_algo mac_algos[] = {
	{ "aes128 nopad", TEE_ALG_AES_CBC_MAC_NOPAD, 16, 16, false, EVP_aes_128_cbc },
	{ "aes256 pkcs5", TEE_ALG_AES_CBC_MAC_PKCS5, 32, 16, true, EVP_aes_256_cbc },
	{ "des nopad", TEE_ALG_DES_CBC_MAC_NOPAD, 8, 8, false, EVP_des_cbc },
	{ "des pkcs5", TEE_ALG_DES_CBC_MAC_PKCS5, 8, 8, true, EVP_des_cbc },
	{ "des3 two-key nopad", TEE_ALG_DES3_CBC_MAC_NOPAD, 16, 8, false, EVP_des_ede_cbc },
	{ "des3 pkcs5", TEE_ALG_DES3_CBC_MAC_PKCS5, 24, 8, true, EVP_des_ede3_cbc },
};

// The last block of the zero-IV CBC encryption of the (padded) message.
bytes reference_mac(const mac_algo &a, const bytes &key, bytes msg)
{
	if (a.pkcs5) {
		// The pad is 1 to a whole block, never 0: 20 bytes with 16-byte blocks give 16 - 4 = 12,
		// while 32 bytes give 16 - 0 = 16, a full extra block.
		size_t pad = a.block - msg.size() % a.block;

		msg.insert(msg.end(), pad, (uint8_t)pad);
	}
	// OpenSSL's own padding is off, so the message has to be whole blocks here. It must not be
	// empty either, because the last block is then taken from the end of the ciphertext.
	bytes ct = openssl_cipher_nopad(a.cbc(), true, key, bytes(a.block, 0), msg);
	return bytes(ct.end() - a.block, ct.end());
}

// unit 0: one update; otherwise pieces of growing size.
TEE_Result kernel_mac(uint32_t algo, const bytes &key, const bytes &msg, size_t unit,
		      bytes *mac, size_t mac_len = 16)
{
	void *ctx = nullptr;
	TEE_Result res = TEE_SUCCESS;

	// Failures are recorded with EXPECT because gtest's ASSERT macros return without a value and
	// cannot be used in a function that returns a result.
	EXPECT_EQ(crypto_mac_alloc_ctx(&ctx, algo), TEE_SUCCESS);
	EXPECT_EQ(crypto_mac_init(ctx, key.data(), key.size()), TEE_SUCCESS);
	if (!unit)
		EXPECT_EQ(crypto_mac_update(ctx, msg.data(), msg.size()), TEE_SUCCESS);
	else
		in_pieces(msg.size(), unit, [&](size_t off, size_t n) {
			EXPECT_EQ(crypto_mac_update(ctx, msg.data() + off, n), TEE_SUCCESS);
		});
	// The buffer is sized by the caller and zeroed before the final call, so after a refusal mac
	// does not keep the result of an earlier run.
	mac->assign(mac_len, 0);
	// The result is handed back unchecked because the length tests expect an error here: an
	// incomplete block without padding passes the updates and is refused at this step.
	res = crypto_mac_final(ctx, mac->data(), mac_len);
	crypto_mac_free_ctx(ctx);
	return res;
}

TEST_F(CryptoModes, CbcMacMatchesCbcInAnyPieces)
{
	for (const auto &a : mac_algos) {
		bytes key = random_bytes(a.key_len, 1);
		// Messages of whole blocks for every algorithm; odd lengths only
		// with padding. 200 blocks go through the batches of 64.
		std::vector<size_t> lens = { a.block, 2 * a.block, 3 * a.block + a.block,
					     200 * a.block };
		// Lengths around the padding's edges: nothing at all, one byte, a length inside a later
		// block, one byte short of a block (pad of 1), and a long message with 3 bytes left over.
		if (a.pkcs5)
			lens.insert(lens.end(), { 0, 1, 20, a.block - 1, 201 * a.block + 3 });

		for (size_t len : lens) {
			SCOPED_TRACE(testing::Message() << a.name << " " << len);
			bytes msg = random_bytes(len, (unsigned int)len), want, mac;

			want = reference_mac(a, key, msg);
			// One update, single bytes, exact blocks, and pieces starting from 5 bytes, which do
			// not line up with blocks of 8 or 16. The MAC must not depend on the cutting.
			for (size_t unit : { (size_t)0, (size_t)1, a.block, (size_t)5 }) {
				EXPECT_EQ(kernel_mac(a.algo, key, msg, unit, &mac, a.block),
					  TEE_SUCCESS);
				EXPECT_EQ(mac, want) << "unit " << unit;
			}
		}
	}
}

TEST_F(CryptoModes, CbcMacPaddingAndLengthRules)
{
	bytes key = random_bytes(16, 2), mac, msg20 = random_bytes(20, 3), pad;

	EXPECT_EQ(kernel_mac(TEE_ALG_AES_CBC_MAC_NOPAD, key, msg20, 0, &mac), TEE_ERROR_BAD_STATE);
	EXPECT_EQ(kernel_mac(TEE_ALG_AES_CBC_MAC_NOPAD, key, {}, 0, &mac), TEE_ERROR_BAD_STATE);

	// PKCS #5 over 20 bytes: 12 bytes of 12; over nothing: a block of 16s.
	pad = msg20;
	pad.insert(pad.end(), 12, 12);
	EXPECT_EQ(kernel_mac(TEE_ALG_AES_CBC_MAC_PKCS5, key, msg20, 0, &mac), TEE_SUCCESS);
	EXPECT_EQ(mac, reference_mac(mac_algos[0], key, pad));
	EXPECT_EQ(kernel_mac(TEE_ALG_AES_CBC_MAC_PKCS5, key, {}, 0, &mac), TEE_SUCCESS);
	EXPECT_EQ(mac, reference_mac(mac_algos[0], key, bytes(16, 16)));

	// A short output buffer receives the first bytes of the MAC.
	bytes des_key = random_bytes(8, 4), full, part;
	// 20 bytes are two and a half DES blocks, so the unpadded MAC refuses them; the 24 bytes used
	// next are three whole blocks.
	EXPECT_EQ(kernel_mac(TEE_ALG_DES_CBC_MAC_NOPAD, des_key, msg20, 0, &full, 8),
		  TEE_ERROR_BAD_STATE);
	bytes msg24 = random_bytes(24, 5);
	EXPECT_EQ(kernel_mac(TEE_ALG_DES_CBC_MAC_NOPAD, des_key, msg24, 0, &full, 8), TEE_SUCCESS);
	EXPECT_EQ(kernel_mac(TEE_ALG_DES_CBC_MAC_NOPAD, des_key, msg24, 0, &part, 4), TEE_SUCCESS);
	EXPECT_EQ(part, bytes(full.begin(), full.begin() + 4));
}

TEST_F(CryptoModes, CbcMacCopiedStateContinuesAlike)
{
	bytes key32 = random_bytes(32, 8), msg = random_bytes(53, 7);
	bytes want = reference_mac(mac_algos[1], key32, msg);
	void *a = nullptr, *b = nullptr;
	uint8_t mac_a[16], mac_b[16];

	ASSERT_EQ(crypto_mac_alloc_ctx(&a, TEE_ALG_AES_CBC_MAC_PKCS5), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_alloc_ctx(&b, TEE_ALG_AES_CBC_MAC_PKCS5), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_init(a, key32.data(), 32), TEE_SUCCESS);
	// 21 bytes leave one full block and 5 pending bytes in the state. The copy is therefore taken
	// in the middle of a block and has to carry both the chaining value and the buffered bytes.
	ASSERT_EQ(crypto_mac_update(a, msg.data(), 21), TEE_SUCCESS);
	// The target is allocated for the same algorithm but has no key set; it continues from what
	// the copy gives it. Both contexts then take the remaining 32 of the 53 bytes.
	crypto_mac_copy_state(b, a);
	ASSERT_EQ(crypto_mac_update(a, msg.data() + 21, 32), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_update(b, msg.data() + 21, 32), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_final(a, mac_a, 16), TEE_SUCCESS);
	ASSERT_EQ(crypto_mac_final(b, mac_b, 16), TEE_SUCCESS);
	EXPECT_EQ(bytes(mac_a, mac_a + 16), want);
	EXPECT_EQ(bytes(mac_b, mac_b + 16), want);
	crypto_mac_free_ctx(a);
	crypto_mac_free_ctx(b);
}

// AES-CTS.

const char cts_key[] = "636869636b656e207465726979616b69";
const char cts_msg[] = "4920776f756c64206c696b65207468652047656e6572616c2047617527732043"
		       "6869636b656e2c20706c656173652c20616e6420776f6e746f6e20736f75702e";

const struct {
	size_t len;
	const char *ct;
} rfc3962[] = {
	{ 17, "c6353568f2bf8cb4d8a580362da7ff7f97" },
	{ 31, "fc00783e0efdb2c1d445d4c8eff7ed2297687268d6ecccc0c07b25e25ecfe5" },
	{ 32, "39312523a78662d5be7fcbcc98ebf5a897687268d6ecccc0c07b25e25ecfe584" },
	{ 47, "97687268d6ecccc0c07b25e25ecfe584b3fffd940c16a18c1b5549d2f838029e"
	      "39312523a78662d5be7fcbcc98ebf5" },
	{ 48, "97687268d6ecccc0c07b25e25ecfe5849dad8bbb96c4cdc03bc103e1a194bbd8"
	      "39312523a78662d5be7fcbcc98ebf5a8" },
	{ 64, "97687268d6ecccc0c07b25e25ecfe58439312523a78662d5be7fcbcc98ebf5a8"
	      "4807efe836ee89a526730dbc2f7bc8409dad8bbb96c4cdc03bc103e1a194bbd8" },
};

// Whole blocks as updates of `unit` blocks, the rest (more than one block)
// as the last chunk.
bytes kernel_cts(TEE_OperationMode mode, const bytes &key, const bytes &iv, const bytes &in,
		 size_t unit_blocks, bool in_place, TEE_Result *last_res = nullptr)
{
	void *ctx = nullptr;
	bytes buf = in, out(in.size());
	uint8_t *dst = in_place ? buf.data() : out.data();
	size_t off = 0;
	// Start of the final 17 to 32 bytes, on a block boundary: 32 bytes give 15 / 16 = 0, 33 give
	// 16, and 100 give 83 / 16 * 16 = 80. Inputs of up to 16 bytes are kept apart because the
	// unsigned subtraction would wrap.
	size_t last_start = in.size() > 16 ? (in.size() - 17) / 16 * 16 : 0;
	TEE_Result res = TEE_ERROR_GENERIC;

	EXPECT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_CTS), TEE_SUCCESS);
	EXPECT_EQ(crypto_cipher_init(ctx, mode, key.data(), key.size(), nullptr, 0, iv.data(),
				     iv.size()),
		  TEE_SUCCESS);
	// Stops before a step that would run past last_start, so the last chunk may be longer than 32
	// bytes. With 100 bytes and units of two blocks, updates start at 0 and 32, and the last chunk
	// is the 36 bytes from 64.
	while (unit_blocks && off + unit_blocks * 16 <= last_start) {
		EXPECT_EQ(crypto_cipher_update(ctx, mode, false, buf.data() + off, unit_blocks * 16,
					       dst + off),
			  TEE_SUCCESS);
		off += unit_blocks * 16;
	}
	res = crypto_cipher_update(ctx, mode, true, buf.data() + off, in.size() - off, dst + off);
	// A caller that passes last_res judges the result itself; for the others an error is a test
	// failure.
	if (last_res)
		*last_res = res;
	else
		EXPECT_EQ(res, TEE_SUCCESS);
	crypto_cipher_final(ctx);
	crypto_cipher_free_ctx(ctx);
	return in_place ? buf : out;
}

TEST_F(CryptoModes, CtsRfc3962Vectors)
{
	bytes key = unhex(cts_key), iv(16, 0), msg = unhex(cts_msg);

	for (const auto &v : rfc3962) {
		SCOPED_TRACE(v.len);
		// Each vector encrypts a prefix of the same message under a zero IV, so the length is the
		// one thing that differs between rows.
		bytes pt(msg.begin(), msg.begin() + v.len), ct = unhex(v.ct);

		EXPECT_EQ(kernel_cts(TEE_MODE_ENCRYPT, key, iv, pt, 0, false), ct);
		EXPECT_EQ(kernel_cts(TEE_MODE_DECRYPT, key, iv, ct, 0, false), pt);
	}
}

// CTS is CBC of the zero-padded message with the last two blocks swapped
// and the last one cut to the message's length.
bytes reference_cts(const bytes &key, const bytes &iv, const bytes &pt)
{
	bytes padded = pt;
	// Number of blocks, rounded up. It has to be at least 2, since the code below steps back two
	// blocks: 33 bytes give 3, padded to 48.
	size_t n = (pt.size() + 15) / 16;

	padded.resize(n * 16, 0);
	bytes cbc = openssl_cipher_nopad(key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), true,
				key, iv, padded);
	bytes out(cbc.begin(), cbc.begin() + (n - 2) * 16);
	out.insert(out.end(), cbc.begin() + (n - 1) * 16, cbc.end());
	// The second-to-last CBC block goes last, cut to the bytes the message has in its final block.
	// For 33 bytes that is 33 - 32 = 1 byte, so the output is 16 + 16 + 1.
	out.insert(out.end(), cbc.begin() + (n - 2) * 16,
		   cbc.begin() + (n - 2) * 16 + (pt.size() - (n - 1) * 16));
	return out;
}

TEST_F(CryptoModes, CtsMatchesSwappedCbcInPlaceAndInChunks)
{
	for (size_t len : { 17, 31, 32, 33, 64, 100, 161 }) {
		for (size_t key_len : { 16, 32 }) {
			bytes key = random_bytes(key_len, (unsigned int)len);
			bytes iv = random_bytes(16, (unsigned int)len + 1);
			bytes pt = random_bytes(len, (unsigned int)len + 2);
			bytes want = reference_cts(key, iv, pt);

			for (size_t unit : { 0, 1, 2 }) {
				for (bool in_place : { false, true }) {
					SCOPED_TRACE(testing::Message()
						     << len << "/" << key_len << " unit " << unit
						     << (in_place ? " in place" : ""));
					EXPECT_EQ(kernel_cts(TEE_MODE_ENCRYPT, key, iv, pt, unit,
							     in_place),
						  want);
					EXPECT_EQ(kernel_cts(TEE_MODE_DECRYPT, key, iv, want, unit,
							     in_place),
						  pt);
				}
			}
		}
	}
}

TEST_F(CryptoModes, CtsLengthRules)
{
	bytes key = random_bytes(16, 9), iv(16, 0), block = random_bytes(16, 10);
	TEE_Result res = TEE_SUCCESS;
	void *ctx = nullptr;
	uint8_t out[32];

	// One whole block and, below, 5 bytes: both are too short for ciphertext stealing, which needs
	// more than one block, and both are refused by the last update.
	kernel_cts(TEE_MODE_ENCRYPT, key, iv, block, 0, false, &res);
	EXPECT_EQ(res, TEE_ERROR_BAD_STATE);
	kernel_cts(TEE_MODE_DECRYPT, key, iv, bytes(5, 1), 0, false, &res);
	EXPECT_EQ(res, TEE_ERROR_BAD_STATE);

	// A chunk before the last one must be whole blocks.
	ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_CTS), TEE_SUCCESS);
	ASSERT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, key.data(), 16, nullptr, 0, iv.data(),
				     16),
		  TEE_SUCCESS);
	EXPECT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, false, block.data(), 15, out),
		  TEE_ERROR_BAD_PARAMETERS);
	crypto_cipher_free_ctx(ctx);
}

// tee_do_cipher_update: which partial blocks reach the provider. The
// refused cases never touch the context.
TEST_F(CryptoModes, CipherUpdateLengthRules)
{
	const struct {
		uint32_t algo;
		TEE_OperationMode mode;
		bool last;
		size_t len;
		TEE_Result want;
	} cases[] = {
		{ TEE_ALG_AES_CBC_NOPAD, 2, true, 16, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_SHA256, TEE_MODE_ENCRYPT, true, 16, TEE_ERROR_NOT_SUPPORTED },
		{ TEE_ALG_AES_CBC_NOPAD, TEE_MODE_ENCRYPT, false, 32, TEE_SUCCESS },
		{ TEE_ALG_AES_CBC_NOPAD, TEE_MODE_ENCRYPT, false, 20, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_AES_CBC_NOPAD, TEE_MODE_DECRYPT, true, 20, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_AES_ECB_NOPAD, TEE_MODE_ENCRYPT, true, 8, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_DES_ECB_NOPAD, TEE_MODE_ENCRYPT, true, 16, TEE_SUCCESS },
		{ TEE_ALG_DES3_CBC_NOPAD, TEE_MODE_ENCRYPT, true, 12, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_SM4_ECB_NOPAD, TEE_MODE_ENCRYPT, true, 20, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_AES_CTR, TEE_MODE_ENCRYPT, false, 20, TEE_SUCCESS },
		{ TEE_ALG_SM4_CTR, TEE_MODE_ENCRYPT, true, 20, TEE_ERROR_NOT_SUPPORTED },
		{ TEE_ALG_SM4_CTR, TEE_MODE_ENCRYPT, false, 20, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_AES_XTS, TEE_MODE_ENCRYPT, false, 20, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_AES_XTS, TEE_MODE_ENCRYPT, true, 20, TEE_SUCCESS },
		{ TEE_ALG_SM4_XTS, TEE_MODE_ENCRYPT, false, 20, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_AES_CTS, TEE_MODE_ENCRYPT, false, 20, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_AES_CTS, TEE_MODE_ENCRYPT, true, 20, TEE_SUCCESS },
	};
	// The key array serves as two 16-byte halves, the second one being the extra key that XTS
	// needs. The output is as long as the longest input in the table, 32 bytes.
	uint8_t key[32] = { 1 }, iv[16] = {}, in[32] = {}, out[32];

	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.algo << " last " << c.last
						<< " len " << std::dec << c.len);
		void *ctx = nullptr;

		// A context is made just for the rows that should succeed. The others pass a null one, so
		// a length check that came after the first use of the context would show up here.
		if (c.want == TEE_SUCCESS) {
			size_t key_len = c.algo == TEE_ALG_DES_ECB_NOPAD ? 8 : 16;

			ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, c.algo), TEE_SUCCESS);
			ASSERT_EQ(crypto_cipher_init(ctx, c.mode, key, key_len, key + 16, key_len,
						     iv, 16),
				  TEE_SUCCESS);
		}
		EXPECT_EQ(tee_do_cipher_update(ctx, c.algo, c.mode, c.last, in, c.len, out),
			  c.want);
		crypto_cipher_free_ctx(ctx);
	}
}

} // namespace
