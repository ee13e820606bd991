// SM3, HMAC-SM3, SM4 in its four modes and the SM2 KDF: published vectors
// and OpenSSL's SM3 and SM4 on random inputs.
#include <crypto/crypto.h>
#include <crypto/sm2-kdf.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <tee_api_defines.h>

#include "crypto_oneshot.h"

namespace {

using namespace crypto_test;

// The default out_len of 32 is the full SM3 digest; Sm3ShortDestinations passes 20 to ask for a
// truncated one.
bytes kernel_sm3(const bytes &data, size_t unit, size_t out_len = 32)
{
	return kernel_digest(TEE_ALG_SM3, data, out_len, unit);
}

// Takes one context through alloc, init, update, final and free. The unit of 7 shares no factor
// with SM3's 64-byte block, so cuts at multiples of 7 fall mostly inside blocks and exercise the
// partial-block buffering.
bytes kernel_hmac_sm3(const bytes &key, const bytes &data)
{
	void *ctx = nullptr;
	bytes out(32);

	EXPECT_EQ(crypto_mac_alloc_ctx(&ctx, TEE_ALG_HMAC_SM3), TEE_SUCCESS);
	EXPECT_EQ(crypto_mac_init(ctx, key.data(), key.size()), TEE_SUCCESS);
	in_pieces(data.size(), 7, [&](size_t off, size_t n) {
		EXPECT_EQ(crypto_mac_update(ctx, data.data() + off, n), TEE_SUCCESS);
	});
	EXPECT_EQ(crypto_mac_final(ctx, out.data(), out.size()), TEE_SUCCESS);
	crypto_mac_free_ctx(ctx);
	return out;
}

// The independent side of the comparisons. HmacSm3 also uses it to shorten a long key, and
// Sm2KdfLengths builds its expected key stream from it.
bytes openssl_sm3(const bytes &data)
{
	bytes out(32);
	unsigned int len = 0;

	EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sm3(), nullptr), 1);
	return out;
}

TEST(CryptoSm, Sm3Vectors)
{
	const struct {
		bytes msg;
		const char *digest;
	} cases[] = {
		{ str("abc"), "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0" },
		{ str("abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd"),
		  "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732" },
	};

	// Each message goes in once with its whole length as the unit and once with a unit of 1; both
	// must give the same digest. The second message is exactly 64 bytes, so its padding needs a
	// block of its own.
	for (const auto &c : cases) {
		EXPECT_EQ(kernel_sm3(c.msg, c.msg.size()), unhex(c.digest));
		EXPECT_EQ(kernel_sm3(c.msg, 1), unhex(c.digest));
	}
}

TEST(CryptoSm, Sm3MatchesOpenSsl)
{
	// SM3 appends one marker byte and an 8-byte length, so 55 bytes is the longest message that
	// pads within one block (55 + 1 + 8 = 64) and 56 spills into a second. 119 and 120 are the
	// same edge one block later.
	for (size_t len : { 0, 1, 55, 56, 63, 64, 65, 119, 120, 1000 }) {
		bytes data = random_bytes(len, (unsigned int)len);

		EXPECT_EQ(kernel_sm3(data, 5), openssl_sm3(data)) << len;
	}
}

TEST(CryptoSm, Sm3ShortDestinations)
{
	bytes abc = str("abc");
	bytes full = kernel_sm3(abc, 3);
	void *ctx = nullptr;
	uint8_t none[1];

	// A short destination must receive the leading bytes of the full digest, not a different
	// digest.
	EXPECT_EQ(kernel_sm3(abc, 3, 20), bytes(full.begin(), full.begin() + 20));
	ASSERT_EQ(crypto_hash_alloc_ctx(&ctx, TEE_ALG_SM3), TEE_SUCCESS);
	ASSERT_EQ(crypto_hash_init(ctx), TEE_SUCCESS);
	// The pointer is valid here, so the zero length alone has to cause the refusal.
	EXPECT_EQ(crypto_hash_final(ctx, none, 0), TEE_ERROR_BAD_PARAMETERS);
	crypto_hash_free_ctx(ctx);
}

TEST(CryptoSm, HmacSm3)
{
	bytes data = random_bytes(300, 3);

	// HMAC pads a key of up to one block (64 bytes) with zeros and hashes a longer one first; 64
	// and 65 sit on the two sides of that switch.
	for (size_t key_len : { 1, 16, 64, 65, 200 }) {
		bytes key = random_bytes(key_len, 100 + (unsigned int)key_len);
		bytes expect(32);
		unsigned int len = 0;

		HMAC(EVP_sm3(), key.data(), (int)key.size(), data.data(), data.size(),
		     expect.data(), &len);
		EXPECT_EQ(kernel_hmac_sm3(key, data), expect) << key_len;
	}
	bytes long_key = random_bytes(65, 9);

	// A 65-byte key is replaced by its 32-byte SM3 digest inside HMAC, so passing that digest as
	// the key must give the same MAC.
	EXPECT_EQ(kernel_hmac_sm3(long_key, data), kernel_hmac_sm3(openssl_sm3(long_key), data));
}

// Runs a whole message through one context and returns output of the same length. key2 is empty
// for every mode but XTS, and iv is empty for ECB.
bytes kernel_sm4(uint32_t algo, TEE_OperationMode mode, const bytes &key1, const bytes &key2,
		 const bytes &iv, const bytes &in, size_t unit)
{
	void *ctx = nullptr;
	bytes out(in.size());

	EXPECT_EQ(crypto_cipher_alloc_ctx(&ctx, algo), TEE_SUCCESS);
	EXPECT_EQ(crypto_cipher_init(ctx, mode, key1.data(), key1.size(), key2.data(),
				     key2.size(), iv.data(), iv.size()),
		  TEE_SUCCESS);
	// XTS passes 32 as the last argument because a partial tail must arrive in the same update as
	// the whole block it steals from. With 17 bytes and a unit of 16, a cut at 16 would leave a
	// 1-byte update, which the provider refuses.
	in_pieces(in.size(), unit, [&](size_t off, size_t n) {
		EXPECT_EQ(crypto_cipher_update(ctx, mode, off + n == in.size(), in.data() + off, n,
					       out.data() + off),
			  TEE_SUCCESS);
	}, algo == TEE_ALG_SM4_XTS ? 32 : 0);
	crypto_cipher_final(ctx);
	crypto_cipher_free_ctx(ctx);
	return out;
}

// IEEE P1619's XTS with stealing over OpenSSL's SM4 blocks (OpenSSL 3.0
// has no SM4-XTS).
bytes reference_sm4_xts(bool enc, const bytes &key1, const bytes &key2, const bytes &iv,
			const bytes &in)
{
	// Runs a single block through ECB. It reads exactly 16 bytes from p, so callers must point it
	// at a whole block.
	auto block = [&](const bytes &key, bool e, const uint8_t *p) {
		return openssl_cipher_nopad(EVP_sm4_ecb(), e, key, {}, bytes(p, p + 16));
	};
	// Doubles the tweak in GF(2^128) with byte 0 least significant: each byte's top bit moves into
	// the next byte, and a bit leaving byte 15 is folded back as 0x87. A tweak that is zero except
	// for t[15] = 0x80 becomes zero except for t[0] = 0x87.
	auto mult_x = [](bytes &t) {
		uint8_t carry = 0;

		for (auto &b : t) {
			uint8_t next = b >> 7;

			b = (uint8_t)(b << 1 | carry);
			carry = next;
		}
		if (carry)
			t[0] ^= 0x87;
	};
	// XORs the tweak in before and after the block cipher, whose direction follows enc. The work
	// is done in x, so the input is not changed.
	auto xex = [&](const bytes &t, const uint8_t *p, uint8_t *o) {
		bytes x(16);

		for (int i = 0; i < 16; i++)
			x[i] = p[i] ^ t[i];
		x = block(key1, enc, x.data());
		for (int i = 0; i < 16; i++)
			o[i] = x[i] ^ t[i];
	};
	size_t full = in.size() / 16, r = in.size() % 16;
	// The tweak is encrypted with key2 even when decrypting, since both directions need the same
	// tweak sequence.
	bytes t = block(key2, true, iv.data());
	bytes out(in.size());

	// With a tail, the last whole block is held back for stealing: 33 bytes give full = 2 and r =
	// 1, the loop handles one block and 17 bytes remain. The input must be at least 16 bytes, or
	// full would wrap below zero.
	if (r)
		full--;
	// The tweak is doubled after each block, so when the loop ends t already belongs to block
	// number full.
	for (size_t i = 0; i < full; i++, mult_x(t))
		xex(t, in.data() + 16 * i, out.data() + 16 * i);
	if (r) {
		size_t m = 16 * full;
		bytes t2 = t, pp(16), last(16);

		mult_x(t2);
		// Encryption uses the held-back block's own tweak first and the next one second.
		// Decryption swaps them, because the ciphertext block stored at m was produced with the
		// later tweak.
		xex(enc ? t : t2, in.data() + m, pp.data());
		// The tail is filled up with the end of pp, whose first r bytes become the short final
		// output. For r = 5, last holds 5 tail bytes and pp[5..15], while pp[0..4] goes to the end
		// of out.
		std::copy(in.begin() + m + 16, in.end(), last.begin());
		std::copy(pp.begin() + r, pp.end(), last.begin() + r);
		std::copy(pp.begin(), pp.begin() + r, out.begin() + m + 16);
		xex(enc ? t2 : t, last.data(), out.data() + m);
	}
	return out;
}

TEST(CryptoSm, Sm4EcbVector)
{
	bytes key = unhex("0123456789abcdeffedcba9876543210");
	bytes ct = unhex("681edf34d206965e86b3e94f536e4246");

	// The published example encrypts the key itself, so key is also the plaintext here and the
	// expected result of the decryption below.
	EXPECT_EQ(kernel_sm4(TEE_ALG_SM4_ECB_NOPAD, TEE_MODE_ENCRYPT, key, {}, {}, key, 16), ct);
	EXPECT_EQ(kernel_sm4(TEE_ALG_SM4_ECB_NOPAD, TEE_MODE_DECRYPT, key, {}, {}, ct, 16), key);
}

TEST(CryptoSm, Sm4MatchesOpenSsl)
{
	const struct {
		uint32_t algo;
		const EVP_CIPHER *(*cipher)();
		bool has_iv;
	} modes[] = {
		{ TEE_ALG_SM4_ECB_NOPAD, EVP_sm4_ecb, false },
		{ TEE_ALG_SM4_CBC_NOPAD, EVP_sm4_cbc, true },
		{ TEE_ALG_SM4_CTR, EVP_sm4_ctr, true },
	};
	bytes key = random_bytes(16, 1);
	bytes iv = random_bytes(16, 2);
	bytes pt = random_bytes(16 * 37, 3);

	for (const auto &m : modes) {
		bytes m_iv = m.has_iv ? iv : bytes();
		bytes ct = openssl_cipher_nopad(m.cipher(), true, key, m_iv, pt);

		EXPECT_EQ(kernel_sm4(m.algo, TEE_MODE_ENCRYPT, key, {}, m_iv, pt, 16), ct);
		EXPECT_EQ(kernel_sm4(m.algo, TEE_MODE_DECRYPT, key, {}, m_iv, ct, 16), pt);
	}
}

// A copy taken mid-stream carries the chaining state (IV, counter, tweak)
// and every key schedule: both contexts finish with the one-shot result.
TEST(CryptoSm, Sm4CopiedStateFinishesTheStream)
{
	const uint32_t algos[] = { TEE_ALG_SM4_ECB_NOPAD, TEE_ALG_SM4_CBC_NOPAD, TEE_ALG_SM4_CTR,
				   TEE_ALG_SM4_XTS };
	bytes key1 = random_bytes(16, 11), key2 = random_bytes(16, 12);
	bytes iv = random_bytes(16, 13), pt = random_bytes(16 * 6, 14);

	for (uint32_t algo : algos) {
		SCOPED_TRACE(algo);
		bool xts = algo == TEE_ALG_SM4_XTS;
		bytes k2 = xts ? key2 : bytes();
		bytes v = algo == TEE_ALG_SM4_ECB_NOPAD ? bytes() : iv;
		// The expected output comes from the kernel's own single update, so the loop can cover XTS
		// as well, for which OpenSSL is not used here.
		bytes want = kernel_sm4(algo, TEE_MODE_ENCRYPT, key1, k2, v, pt, pt.size());
		void *a = nullptr, *b = nullptr;
		bytes out_a(pt.size()), out_b(pt.size());

		ASSERT_EQ(crypto_cipher_alloc_ctx(&a, algo), TEE_SUCCESS);
		ASSERT_EQ(crypto_cipher_alloc_ctx(&b, algo), TEE_SUCCESS);
		ASSERT_EQ(crypto_cipher_init(a, TEE_MODE_ENCRYPT, key1.data(), key1.size(), k2.data(),
					     k2.size(), v.data(), v.size()),
			  TEE_SUCCESS);
		// Two blocks are processed without the last-update flag, so the chaining state has moved
		// on from the initial IV before it is copied.
		ASSERT_EQ(crypto_cipher_update(a, TEE_MODE_ENCRYPT, false, pt.data(), 32,
					       out_a.data()),
			  TEE_SUCCESS);
		// b was allocated but never initialised, so everything it needs, keys included, has to
		// come from this copy.
		crypto_cipher_copy_state(b, a);
		out_b = out_a;
		// a is finished and freed before b runs, so b must not depend on anything a still owned.
		for (auto [ctx, out] : { std::pair{ a, &out_a }, std::pair{ b, &out_b } }) {
			ASSERT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, true, pt.data() + 32,
						       pt.size() - 32, out->data() + 32),
				  TEE_SUCCESS);
			crypto_cipher_final(ctx);
			crypto_cipher_free_ctx(ctx);
		}
		EXPECT_EQ(out_a, want);
		EXPECT_EQ(out_b, want);
	}
}

TEST(CryptoSm, Sm4CtrWrapsTheWholeCounter)
{
	bytes key = random_bytes(16, 4);
	bytes ones(16, 0xff), zeros(16, 0), pt(32, 0);
	// CTR over zero plaintext outputs the bare keystream, so the expected result is the all-ones
	// block encrypted, followed by the all-zero block encrypted. A counter that carried through
	// only its low 4 or 8 bytes would miss the second half.
	bytes ks = kernel_sm4(TEE_ALG_SM4_ECB_NOPAD, TEE_MODE_ENCRYPT, key, {}, {}, ones, 16);
	bytes ks0 = kernel_sm4(TEE_ALG_SM4_ECB_NOPAD, TEE_MODE_ENCRYPT, key, {}, {}, zeros, 16);

	ks.insert(ks.end(), ks0.begin(), ks0.end());
	EXPECT_EQ(kernel_sm4(TEE_ALG_SM4_CTR, TEE_MODE_ENCRYPT, key, {}, ones, pt, 16), ks);
}

TEST(CryptoSm, Sm4XtsAgainstReference)
{
	bytes k1 = random_bytes(16, 5), k2 = random_bytes(16, 6), iv = random_bytes(16, 7);

	for (size_t len : { 16, 17, 31, 32, 33, 16 * 9, 16 * 9 + 5 }) {
		bytes pt = random_bytes(len, (unsigned int)len);
		bytes ct = reference_sm4_xts(true, k1, k2, iv, pt);

		EXPECT_EQ(kernel_sm4(TEE_ALG_SM4_XTS, TEE_MODE_ENCRYPT, k1, k2, iv, pt, len), ct)
			<< len;
		EXPECT_EQ(kernel_sm4(TEE_ALG_SM4_XTS, TEE_MODE_DECRYPT, k1, k2, iv, ct, len), pt)
			<< len;
		// Calls of whole blocks continue the tweak sequence.
		EXPECT_EQ(kernel_sm4(TEE_ALG_SM4_XTS, TEE_MODE_ENCRYPT, k1, k2, iv, pt, 16), ct)
			<< len;
	}
}

TEST(CryptoSm, Sm4XtsRefusesAShortChunk)
{
	bytes k1 = random_bytes(16, 5), k2 = random_bytes(16, 6), iv = random_bytes(16, 7);
	uint8_t data[15] = { }, out[15];
	void *ctx = nullptr;

	ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, TEE_ALG_SM4_XTS), TEE_SUCCESS);
	ASSERT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, k1.data(), 16, k2.data(), 16,
				     iv.data(), 16),
		  TEE_SUCCESS);
	// Neither length contains a whole block to steal from, so both are refused even as the last
	// update.
	for (size_t len : { 1, 15 })
		EXPECT_EQ(crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, true, data, len, out),
			  TEE_ERROR_BAD_PARAMETERS);
	crypto_cipher_free_ctx(ctx);
}

TEST(CryptoSm, Sm4InitChecks)
{
	const struct {
		uint32_t algo;
		size_t key1, key2, iv;
		TEE_Result res;
	} cases[] = {
		{ TEE_ALG_SM4_ECB_NOPAD, 15, 0, 0, TEE_ERROR_BAD_STATE },
		{ TEE_ALG_SM4_CBC_NOPAD, 16, 0, 8, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_SM4_CTR, 32, 0, 16, TEE_ERROR_BAD_PARAMETERS },
		{ TEE_ALG_SM4_XTS, 16, 15, 16, TEE_ERROR_BAD_STATE },
		{ TEE_ALG_SM4_XTS, 16, 16, 16, TEE_SUCCESS },
	};
	// One buffer stands in for both keys and the IV, as only the lengths matter; 32 bytes cover
	// the longest key in the table. A wrong key length has no single code: 15 bytes give
	// BAD_STATE, 32 give BAD_PARAMETERS.
	uint8_t buf[32] = { };

	for (const auto &c : cases) {
		void *ctx = nullptr;

		ASSERT_EQ(crypto_cipher_alloc_ctx(&ctx, c.algo), TEE_SUCCESS);
		EXPECT_EQ(crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, buf, c.key1, buf, c.key2, buf,
					     c.iv),
			  c.res);
		crypto_cipher_free_ctx(ctx);
	}
}

TEST(CryptoSm, Sm2KdfLengths)
{
	bytes z = random_bytes(64, 8);
	uint8_t guard = 0x5a;

	// A request for no output succeeds and must not touch the destination, which the guard byte
	// shows.
	EXPECT_EQ(sm2_kdf(z.data(), z.size(), &guard, 0), TEE_SUCCESS);
	EXPECT_EQ(guard, 0x5a);
	for (size_t len : { 1, 32, 33, 70 }) {
		bytes out(len), expect;

		// The expected stream is SM3(z || counter) with a 4-byte big-endian counter starting at 1,
		// cut to len. For 70 bytes three rounds make 96 and the last 26 are dropped; one byte of
		// counter is enough for these lengths.
		for (uint8_t ct = 1; expect.size() < len; ct++) {
			bytes in = z;

			in.insert(in.end(), { 0, 0, 0, ct });
			bytes d = openssl_sm3(in);
			expect.insert(expect.end(), d.begin(), d.end());
		}
		expect.resize(len);
		EXPECT_EQ(sm2_kdf(z.data(), z.size(), out.data(), len), TEE_SUCCESS);
		EXPECT_EQ(out, expect) << len;
	}
}

} // namespace
