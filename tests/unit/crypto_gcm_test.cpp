// The kernel's own AES-GCM through the crypto interface and its internal
// layer: the GCM standard's test cases (as SP 800-38D uses them),
// random cases against OpenSSL fed in uneven pieces, the refusals and tag
// checks, and white-box tests of the counter and the length block.
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <crypto/internal_aes_gcm.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tee_api_defines.h>
#include <tomcrypt.h>

#include "crypto_bytes.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace crypto_test;

class CryptoGcm : public ::testing::Test {
protected:
	static void SetUpTestSuite() { register_cipher(&aes_desc); }
};

const EVP_CIPHER *aes_gcm(size_t key_len)
{
	return key_len == 16 ? EVP_aes_128_gcm() : key_len == 24 ? EVP_aes_192_gcm()
								  : EVP_aes_256_gcm();
}

struct sealed {
	bytes ct;
	bytes tag;
};

// Reference encryption. It takes the full 16-byte tag and cuts it to tag_len, since a shorter GCM
// tag is the leading part of the full one.
sealed openssl_seal(const bytes &key, const bytes &iv, const bytes &aad, const bytes &pt,
		    size_t tag_len)
{
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	// The 16 spare bytes keep ct.data() valid for an empty pt; ct is cut to the real length at the
	// end.
	sealed out{ bytes(pt.size() + 16), bytes(16) };
	int len = 0, total = 0;

	// The order matters to OpenSSL: cipher, then IV length, then key and IV. Setting the length
	// after the IV would leave an IV that isn't 12 bytes long misread.
	EXPECT_EQ(EVP_EncryptInit_ex(c, aes_gcm(key.size()), nullptr, nullptr, nullptr), 1);
	EXPECT_EQ(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, (int)iv.size(), nullptr), 1);
	EXPECT_EQ(EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), iv.data()), 1);
	// A null output buffer is what marks the data as AAD for OpenSSL; it has to come before the
	// payload.
	if (!aad.empty())
		EXPECT_EQ(EVP_EncryptUpdate(c, nullptr, &len, aad.data(), (int)aad.size()), 1);
	EXPECT_EQ(EVP_EncryptUpdate(c, out.ct.data(), &len, pt.data(), (int)pt.size()), 1);
	total = len;
	// Writes no bytes in GCM but completes the tag, so it must run before the tag is fetched.
	EXPECT_EQ(EVP_EncryptFinal_ex(c, out.ct.data() + total, &len), 1);
	total += len;
	EXPECT_EQ(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, out.tag.data()), 1);
	EVP_CIPHER_CTX_free(c);
	out.ct.resize(total);
	out.tag.resize(tag_len);
	return out;
}

// How the kernel is fed: AAD and payload piece sizes (the payload's last
// piece goes to the final call), a misalignment of both buffers, in place.
struct feeding {
	size_t aad_unit = 0; // 0: one piece
	// 0 sends the whole payload in the final call.
	size_t payload_unit = 0;
	size_t offset = 0;
	bool in_place = false;
};

void feed_aad(void *ctx, const bytes &aad, const feeding &f)
{
	if (!f.aad_unit) {
		ASSERT_EQ(crypto_authenc_update_aad(ctx, 0, aad.data(), aad.size()), TEE_SUCCESS);
		return;
	}
	in_pieces(aad.size(), f.aad_unit, [&](size_t off, size_t n) {
		ASSERT_EQ(crypto_authenc_update_aad(ctx, 0, aad.data() + off, n), TEE_SUCCESS);
	});
}

// Runs one direction; returns the output, and the tag (encrypt) or the
// final result (decrypt) through the last two arguments.
bytes kernel_gcm(TEE_OperationMode mode, const bytes &key, const bytes &iv, const bytes &aad,
		 const bytes &in, size_t tag_len, const feeding &f, bytes *tag,
		 TEE_Result *final_res = nullptr)
{
	void *ctx = nullptr;
	// One byte more than needed, so that an empty input still has non-null buffers.
	bytes src_buf(in.size() + f.offset + 1), dst_buf(in.size() + f.offset + 1);
	uint8_t *src = src_buf.data() + f.offset;
	uint8_t *dst = f.in_place ? src : dst_buf.data() + f.offset;
	size_t done = 0;

	if (!in.empty())
		memcpy(src, in.data(), in.size());
	EXPECT_EQ(crypto_authenc_alloc_ctx(&ctx, TEE_ALG_AES_GCM), TEE_SUCCESS);
	EXPECT_EQ(crypto_authenc_init(ctx, mode, key.data(), key.size(), iv.data(), iv.size(),
				      tag_len, aad.size(), in.size()),
		  TEE_SUCCESS);
	feed_aad(ctx, aad, f);
	if (f.payload_unit) {
		in_pieces(in.size(), f.payload_unit, [&](size_t off, size_t n) {
			size_t out_len = n;

			// The last piece is left for the final call, so done ends where that piece begins and
			// the final call takes in.size() - done bytes.
			if (off + n == in.size())
				return;
			EXPECT_EQ(crypto_authenc_update_payload(ctx, mode, src + off, n,
								dst + off, &out_len),
				  TEE_SUCCESS);
			done = off + n;
		});
	}
	size_t out_len = in.size() - done;
	// Encryption offers a 16-byte buffer and learns the real tag size from tl, which a context
	// made for 12 bytes sets to 12. Decryption reads the tag from the same argument and needs
	// final_res to be non-null.
	if (mode == TEE_MODE_ENCRYPT) {
		size_t tl = 16;

		tag->assign(16, 0);
		EXPECT_EQ(crypto_authenc_enc_final(ctx, src + done, in.size() - done, dst + done,
						   &out_len, tag->data(), &tl),
			  TEE_SUCCESS);
		EXPECT_EQ(tl, tag_len);
		tag->resize(tl);
	} else {
		*final_res = crypto_authenc_dec_final(ctx, src + done, in.size() - done,
						      dst + done, &out_len, tag->data(),
						      tag->size());
	}
	crypto_authenc_final(ctx);
	crypto_authenc_free_ctx(ctx);
	return bytes(dst, dst + in.size());
}

struct gcm_vector {
	const char *name;
	const char *key, *iv, *aad, *pt, *ct, *tag;
};

const char tc3_pt[] = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
		      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
// The first 60 bytes of tc3_pt, so the last block is partial, with 12 of its 16 bytes.
const char tc4_pt[] = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
		      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39";
const char tc_key[] = "feffe9928665731c6d6a8f9467308308";
const char tc_aad[] = "feedfacedeadbeeffeedfacedeadbeefabaddad2";

// The nonce length picks how the first counter block is made: 12 bytes are used directly with a
// counter of 1 after them, while the 8-byte and 60-byte nonces of tc5 and tc6 go through GHASH.
const gcm_vector gcm_vectors[] = {
	{ "tc1_empty", "00000000000000000000000000000000", "000000000000000000000000", "",
	  "", "", "58e2fccefa7e3061367f1d57a4e7455a" },
	{ "tc2_one_block", "00000000000000000000000000000000", "000000000000000000000000",
	  "", "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78",
	  "ab6e47d42cec13bdf53a67b21257bddf" },
	{ "tc3_no_aad", tc_key, "cafebabefacedbaddecaf888", "", tc3_pt,
	  "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
	  "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
	  "4d5c2af327cd64a62cf35abd2ba6fab4" },
	{ "tc4_aad", tc_key, "cafebabefacedbaddecaf888", tc_aad, tc4_pt,
	  "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
	  "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
	  "5bc94fbc3221a5db94fae95ae7121a47" },
	{ "tc5_iv8", tc_key, "cafebabefacedbad", tc_aad, tc4_pt,
	  "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c7423"
	  "73806900e49f24b22b097544d4896b424989b5e1ebac0f07c23f4598",
	  "3612d2e79e3b0785561be14aaca2fccb" },
	{ "tc6_iv60", tc_key,
	  "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728"
	  "c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b",
	  tc_aad, tc4_pt,
	  "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca7"
	  "01e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417034c34aee5",
	  "619cc5aefffe0bfa462af43c1699d050" },
	{ "tc13_aes256_empty",
	  "0000000000000000000000000000000000000000000000000000000000000000",
	  "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b" },
	{ "tc14_aes256_one_block",
	  "0000000000000000000000000000000000000000000000000000000000000000",
	  "000000000000000000000000", "", "00000000000000000000000000000000",
	  "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919" },
};

TEST_F(CryptoGcm, PublishedVectors)
{
	for (const auto &v : gcm_vectors) {
		SCOPED_TRACE(v.name);
		bytes key = unhex(v.key), iv = unhex(v.iv), aad = unhex(v.aad);
		bytes pt = unhex(v.pt), ct = unhex(v.ct), tag = unhex(v.tag), got_tag;
		TEE_Result res = TEE_ERROR_GENERIC;

		EXPECT_EQ(kernel_gcm(TEE_MODE_ENCRYPT, key, iv, aad, pt, 16, {}, &got_tag), ct);
		EXPECT_EQ(got_tag, tag);
		EXPECT_EQ(kernel_gcm(TEE_MODE_DECRYPT, key, iv, aad, ct, 16, {}, &tag, &res), pt);
		EXPECT_EQ(res, TEE_SUCCESS);
	}
}

// The published inputs again, AAD in pieces of 1, 15 and 17 bytes (and
// on) and payload at odd sizes, in place and from odd addresses.
TEST_F(CryptoGcm, PiecesAndAddressesDoNotMatter)
{
	const feeding feedings[] = {
		{ 1, 1, 0, false }, { 15, 7, 1, false }, { 17, 3, 3, true }, { 0, 17, 5, true },
	};
	bytes key = unhex(tc_key), iv = unhex("cafebabefacedbaddecaf888");
	// 53 is 3 * 16 + 5 and 181 is 11 * 16 + 5, so AAD and payload both end in a partial block that
	// has to be padded with zeros for the hash.
	bytes aad = random_bytes(53, 1), pt = random_bytes(181, 2);
	sealed want = openssl_seal(key, iv, aad, pt, 16);

	for (const auto &f : feedings) {
		SCOPED_TRACE(testing::Message() << "aad " << f.aad_unit << " payload "
						<< f.payload_unit << " offset " << f.offset);
		bytes tag;
		TEE_Result res = TEE_ERROR_GENERIC;

		EXPECT_EQ(kernel_gcm(TEE_MODE_ENCRYPT, key, iv, aad, pt, 16, f, &tag), want.ct);
		EXPECT_EQ(tag, want.tag);
		EXPECT_EQ(kernel_gcm(TEE_MODE_DECRYPT, key, iv, aad, want.ct, 16, f, &tag, &res),
			  pt);
		EXPECT_EQ(res, TEE_SUCCESS);
	}
}

TEST_F(CryptoGcm, RandomCasesMatchOpenSsl)
{
	const size_t key_lens[] = { 16, 24, 32 };
	const size_t iv_lens[] = { 12, 1, 8, 13, 16, 60 };
	const size_t aad_lens[] = { 0, 1, 16, 33 };
	// Lengths on both sides of a block boundary, where a partial block is kept, filled or flushed.
	const size_t pt_lens[] = { 0, 1, 15, 16, 17, 64, 1000 };
	const size_t tag_lens[] = { 16, 12, 4 };
	unsigned int seed = 100;

	for (size_t kl : key_lens)
		for (size_t ivl : iv_lens)
			for (size_t al : aad_lens)
				for (size_t pl : pt_lens) {
					SCOPED_TRACE(testing::Message() << kl << "/" << ivl << "/"
									<< al << "/" << pl);
					bytes key = random_bytes(kl, seed++), iv = random_bytes(ivl, seed++);
					bytes aad = random_bytes(al, seed++), pt = random_bytes(pl, seed++);
					// seed grows by 4 in each case, so the remainder by 3 walks through the tag
					// sizes: 104 gives 4 bytes, 108 gives 16 and 112 gives 12.
					size_t tl = tag_lens[seed % 3];
					sealed want = openssl_seal(key, iv, aad, pt, tl);
					feeding f{ 5, 7, seed % 4, seed % 2 == 0 };
					bytes tag;
					TEE_Result res = TEE_ERROR_GENERIC;

					EXPECT_EQ(kernel_gcm(TEE_MODE_ENCRYPT, key, iv, aad, pt, tl, f,
							     &tag),
						  want.ct);
					EXPECT_EQ(tag, want.tag);
					EXPECT_EQ(kernel_gcm(TEE_MODE_DECRYPT, key, iv, aad, want.ct, tl,
							     f, &tag, &res),
						  pt);
					EXPECT_EQ(res, TEE_SUCCESS);
				}
}

TEST_F(CryptoGcm, InitAndAadRefusals)
{
	const uint8_t key[32] = {}, iv[12] = {}, byte = 0;
	// AES takes keys of 16, 24 or 32 bytes, and a GCM tag has at most 16; a tag length of 0 is
	// accepted. The rows share one context, so init must also work after a refused or an
	// unfinished one.
	struct {
		const char *name;
		size_t key_len, iv_len, tag_len;
		TEE_Result want;
	} cases[] = {
		{ "tag 17", 16, 12, 17, TEE_ERROR_BAD_PARAMETERS },
		{ "key 20", 20, 12, 16, TEE_ERROR_BAD_PARAMETERS },
		{ "empty nonce", 16, 0, 16, TEE_ERROR_BAD_PARAMETERS },
		{ "tag 0", 16, 12, 0, TEE_SUCCESS },
		{ "key 24", 24, 12, 16, TEE_SUCCESS },
	};
	void *ctx = nullptr;
	uint8_t out = 0;
	size_t out_len = 1;

	ASSERT_EQ(crypto_authenc_alloc_ctx(&ctx, TEE_ALG_AES_GCM), TEE_SUCCESS);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(crypto_authenc_init(ctx, TEE_MODE_ENCRYPT, key, c.key_len, iv, c.iv_len,
					      c.tag_len, 0, 0),
			  c.want);
	}

	// AAD is fine after an empty payload call, not after a payload byte.
	ASSERT_EQ(crypto_authenc_init(ctx, TEE_MODE_ENCRYPT, key, 16, iv, 12, 16, 0, 0),
		  TEE_SUCCESS);
	// Init announced lengths of 0, yet the bytes are accepted: GCM counts what really arrives and
	// doesn't hold the caller to the announced lengths.
	EXPECT_EQ(crypto_authenc_update_aad(ctx, 0, &byte, 1), TEE_SUCCESS);
	out_len = 0;
	EXPECT_EQ(crypto_authenc_update_payload(ctx, 0, &byte, 0, &out, &out_len), TEE_SUCCESS);
	EXPECT_EQ(crypto_authenc_update_aad(ctx, 0, &byte, 1), TEE_SUCCESS);
	out_len = 1;
	EXPECT_EQ(crypto_authenc_update_payload(ctx, 0, &byte, 1, &out, &out_len), TEE_SUCCESS);
	// The hash takes all AAD, padded to a block, before the first ciphertext byte, so AAD that
	// comes later can't be added in its place any more.
	EXPECT_EQ(crypto_authenc_update_aad(ctx, 0, &byte, 1), TEE_ERROR_BAD_PARAMETERS);
	crypto_authenc_free_ctx(ctx);
}

TEST_F(CryptoGcm, ZeroTagIsEmpty)
{
	bytes key = unhex(tc_key), iv = unhex("cafebabefacedbaddecaf888"), pt = unhex(tc4_pt);
	sealed want = openssl_seal(key, iv, {}, pt, 16);
	bytes tag;
	TEE_Result res = TEE_ERROR_GENERIC;

	// Compared with the ciphertext made for a 16-byte tag: the tag length doesn't enter the
	// encryption. With no tag, the success on decryption says nothing about whether the data is
	// genuine.
	EXPECT_EQ(kernel_gcm(TEE_MODE_ENCRYPT, key, iv, {}, pt, 0, {}, &tag), want.ct);
	EXPECT_TRUE(tag.empty());
	EXPECT_EQ(kernel_gcm(TEE_MODE_DECRYPT, key, iv, {}, want.ct, 0, {}, &tag, &res), pt);
	EXPECT_EQ(res, TEE_SUCCESS);
}

TEST_F(CryptoGcm, DecryptRefusesWrongTags)
{
	bytes key = unhex(tc_key), iv = unhex("cafebabefacedbaddecaf888");
	bytes aad = unhex(tc_aad), pt = unhex(tc4_pt);
	sealed want = openssl_seal(key, iv, aad, pt, 16);
	// flip_byte 99 lies past the tag and means no change, so that row passes the right first 12
	// bytes. They must still be refused because the context expects 16.
	struct {
		const char *name;
		size_t flip_byte;
		size_t tag_len;
	} cases[] = {
		{ "first bit", 0, 16 }, { "last byte", 15, 16 }, { "shorter tag", 99, 12 },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		bytes tag = want.tag;
		TEE_Result res = TEE_SUCCESS;

		// Byte 0 has its lowest bit flipped and byte 15 its highest, so the comparison has to
		// cover the tag from end to end.
		if (c.flip_byte < tag.size())
			tag[c.flip_byte] ^= c.flip_byte ? 0x80 : 0x01;
		tag.resize(c.tag_len);
		// The context was made for a 16-byte tag.
		void *ctx = nullptr;
		bytes out(pt.size());
		size_t out_len = out.size();

		ASSERT_EQ(crypto_authenc_alloc_ctx(&ctx, TEE_ALG_AES_GCM), TEE_SUCCESS);
		ASSERT_EQ(crypto_authenc_init(ctx, TEE_MODE_DECRYPT, key.data(), key.size(),
					      iv.data(), iv.size(), 16, aad.size(), pt.size()),
			  TEE_SUCCESS);
		ASSERT_EQ(crypto_authenc_update_aad(ctx, 0, aad.data(), aad.size()), TEE_SUCCESS);
		res = crypto_authenc_dec_final(ctx, want.ct.data(), want.ct.size(), out.data(),
					       &out_len, tag.data(), tag.size());
		EXPECT_EQ(res, TEE_ERROR_MAC_INVALID);
		crypto_authenc_free_ctx(ctx);
	}
}

// A retry after TEE_ERROR_SHORT_BUFFER must see the operation untouched:
// had the first call taken the last chunk, the retry would hash it twice.
TEST_F(CryptoGcm, ShortTagBufferCanBeRetried)
{
	bytes key = unhex(tc_key), iv = unhex("cafebabefacedbaddecaf888");
	bytes aad = unhex(tc_aad), pt = unhex(tc4_pt);
	sealed want = openssl_seal(key, iv, aad, pt, 16);
	bytes ct(pt.size()), tag(16);
	void *ctx = nullptr;
	size_t out_len = ct.size(), tag_len = 15;

	ASSERT_EQ(crypto_authenc_alloc_ctx(&ctx, TEE_ALG_AES_GCM), TEE_SUCCESS);
	ASSERT_EQ(crypto_authenc_init(ctx, TEE_MODE_ENCRYPT, key.data(), key.size(), iv.data(),
				      iv.size(), 16, aad.size(), pt.size()),
		  TEE_SUCCESS);
	ASSERT_EQ(crypto_authenc_update_aad(ctx, 0, aad.data(), aad.size()), TEE_SUCCESS);
	EXPECT_EQ(crypto_authenc_enc_final(ctx, pt.data(), pt.size(), ct.data(), &out_len,
					   tag.data(), &tag_len),
		  TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(tag_len, 16u);
	// out_len is in and out, so it's set again before the retry; tag_len already holds the 16 the
	// refusal reported. The whole payload is passed again.
	out_len = ct.size();
	EXPECT_EQ(crypto_authenc_enc_final(ctx, pt.data(), pt.size(), ct.data(), &out_len,
					   tag.data(), &tag_len),
		  TEE_SUCCESS);
	EXPECT_EQ(ct, want.ct);
	EXPECT_EQ(tag, want.tag);
	crypto_authenc_free_ctx(ctx);
}

TEST_F(CryptoGcm, CopiedStateContinuesAlike)
{
	bytes key = random_bytes(16, 7), iv = random_bytes(12, 8);
	bytes aad = random_bytes(21, 9), pt = random_bytes(77, 10);
	sealed want = openssl_seal(key, iv, aad, pt, 16);
	void *a = nullptr, *b = nullptr;
	bytes ct_a(pt.size()), ct_b(pt.size()), tag_a(16), tag_b(16);
	size_t len = 0, tl_a = 16, tl_b = 16;
	const size_t split = 29; // inside a block, with a partial block pending

	ASSERT_EQ(crypto_authenc_alloc_ctx(&a, TEE_ALG_AES_GCM), TEE_SUCCESS);
	ASSERT_EQ(crypto_authenc_alloc_ctx(&b, TEE_ALG_AES_GCM), TEE_SUCCESS);
	ASSERT_EQ(crypto_authenc_init(a, TEE_MODE_ENCRYPT, key.data(), 16, iv.data(), 12, 16, 0,
				      0),
		  TEE_SUCCESS);
	ASSERT_EQ(crypto_authenc_update_aad(a, 0, aad.data(), aad.size()), TEE_SUCCESS);
	len = split;
	ASSERT_EQ(crypto_authenc_update_payload(a, 0, pt.data(), split, ct_a.data(), &len),
		  TEE_SUCCESS);
	// The destination comes first. b was allocated but never initialised, so key, counter, hash
	// and the pending 13 bytes of the split block (29 = 16 + 13) all have to come from a.
	crypto_authenc_copy_state(b, a);
	// The state doesn't include output already written, so the first 29 bytes are copied by hand.
	memcpy(ct_b.data(), ct_a.data(), split);
	len = pt.size() - split;
	ASSERT_EQ(crypto_authenc_enc_final(a, pt.data() + split, len, ct_a.data() + split, &len,
					   tag_a.data(), &tl_a),
		  TEE_SUCCESS);
	len = pt.size() - split;
	ASSERT_EQ(crypto_authenc_enc_final(b, pt.data() + split, len, ct_b.data() + split, &len,
					   tag_b.data(), &tl_b),
		  TEE_SUCCESS);
	EXPECT_EQ(ct_a, want.ct);
	EXPECT_EQ(ct_b, want.ct);
	EXPECT_EQ(tag_a, want.tag);
	EXPECT_EQ(tag_b, want.tag);
	crypto_authenc_free_ctx(a);
	crypto_authenc_free_ctx(b);
}

// The internal layer directly: state fields set where data would take far
// too long to bring them.

bytes aes_ctr_keystream(const bytes &key, const uint8_t counter[16], size_t len)
{
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	// Encrypting zeros leaves the bare keystream: the encrypted counter, counter + 1 and so on.
	bytes zeros(len), out(len);
	int n = 0;

	EXPECT_EQ(EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, key.data(), counter), 1);
	EXPECT_EQ(EVP_EncryptUpdate(c, out.data(), &n, zeros.data(), (int)len), 1);
	EVP_CIPHER_CTX_free(c);
	return out;
}

// OpenSSL's CTR counts over the whole block, as GCM here must: a counter
// whose low 64 bits are all ones carries into the high half.
TEST_F(CryptoGcm, CounterCarriesIntoTheHighHalf)
{
	bytes key = random_bytes(16, 11), iv = random_bytes(12, 12);
	struct internal_aes_gcm_ctx ctx;
	uint8_t start[16];
	bytes zeros(48), out(48);

	ASSERT_EQ(internal_aes_gcm_init(&ctx, TEE_MODE_DECRYPT, key.data(), 16, iv.data(), 12,
					16),
		  TEE_SUCCESS);
	// Replaces the counter that init set. From 12ff...ff the three blocks use 12ff...ff, 1300...00
	// and 1300...01, and the counter is left at 1300...02, which is what the bytes below check.
	memset(start, 0xff, sizeof(start));
	start[0] = 0x12;
	memcpy(ctx.state.ctr, start, sizeof(start));
	ASSERT_EQ(internal_aes_gcm_update_payload(&ctx, TEE_MODE_DECRYPT, zeros.data(), 48,
						  out.data()),
		  TEE_SUCCESS);
	EXPECT_EQ(out, aes_ctr_keystream(key, start, 48));
	uint8_t after[16];
	memcpy(after, ctx.state.ctr, sizeof(after));
	EXPECT_EQ(after[0], 0x13);
	EXPECT_EQ(after[7], 0x00);
	EXPECT_EQ(after[15], 0x02);
}

// GHASH is linear: changing only the length block changes the tag by
// (L xor L') * H. A reference multiplication, bit by bit as SP 800-38D
// states it, gives the expected difference.
void gf128_mul(const uint8_t x[16], const uint8_t y[16], uint8_t out[16])
{
	// z collects the product and v holds y times x^i. GCM numbers bits from the top of byte 0, so
	// multiplying by x is a shift to the right.
	uint8_t z[16] = {}, v[16];

	memcpy(v, y, 16);
	for (int i = 0; i < 128; i++) {
		if (x[i / 8] & (0x80 >> (i % 8)))
			for (int j = 0; j < 16; j++)
				z[j] ^= v[j];
		// The bit that the shift drops stands for x^128, which reduces to 1 + x + x^2 + x^7, or e1
		// in the first byte. It has to be read before the shift.
		bool lsb = v[15] & 1;
		// Runs downwards so that v[j - 1] is still unshifted when its low bit is taken.
		for (int j = 15; j > 0; j--)
			v[j] = (uint8_t)(v[j] >> 1 | v[j - 1] << 7);
		v[0] >>= 1;
		if (lsb)
			v[0] ^= 0xe1;
	}
	memcpy(out, z, 16);
}

void put_be64(uint8_t *p, uint64_t v)
{
	for (int i = 7; i >= 0; i--, v >>= 8)
		p[i] = (uint8_t)v;
}

TEST_F(CryptoGcm, LengthsCountPast512MiB)
{
	// With a 32-bit count of bits this would vanish: (16 + 2^29) * 8 is 2^32 + 128, which
	// truncates to 128, the count without extra.
	const uint64_t extra = UINT64_C(1) << 29; // 2^32 bits
	bytes key = random_bytes(16, 13), iv = random_bytes(12, 14);
	bytes aad = random_bytes(16, 15), pt = random_bytes(32, 16), ct(32);
	sealed plain = openssl_seal(key, iv, aad, pt, 16);
	struct internal_aes_gcm_ctx ctx;
	uint8_t tag[16], h[16] = {}, diff[16] = {}, want[16];
	size_t tag_len = sizeof(tag);
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int n = 0;

	ASSERT_EQ(internal_aes_gcm_init(&ctx, TEE_MODE_ENCRYPT, key.data(), 16, iv.data(), 12,
					16),
		  TEE_SUCCESS);
	ASSERT_EQ(__gcm_update_aad(&ctx.state, &ctx.key, aad.data(), aad.size()), TEE_SUCCESS);
	ASSERT_EQ(internal_aes_gcm_update_payload(&ctx, TEE_MODE_ENCRYPT, pt.data(), 16,
						  ct.data()),
		  TEE_SUCCESS);
	// Must come between the last update and the final call, which builds the length block from
	// these counts. The hash itself has taken in just the real data.
	ctx.state.aad_bytes += extra;
	ctx.state.payload_bytes += extra;
	ASSERT_EQ(internal_aes_gcm_enc_final(&ctx, pt.data() + 16, 16, ct.data() + 16, tag,
					     &tag_len),
		  TEE_SUCCESS);
	EXPECT_EQ(ct, plain.ct);

	// H = E(K, 0); the two length blocks differ by extra * 8 in both halves.
	EXPECT_EQ(EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key.data(), nullptr), 1);
	// diff is still all zeros here and serves as the input block; it gets its real value from
	// gf128_mul below.
	EXPECT_EQ(EVP_EncryptUpdate(c, h, &n, diff, 16), 1);
	EVP_CIPHER_CTX_free(c);
	uint8_t lengths_xor[16];
	// 128 xor (2^32 + 128) is 2^32, and so is 256 xor (2^32 + 256) for the payload half.
	put_be64(lengths_xor, (16 * 8) ^ ((16 + extra) * 8));
	put_be64(lengths_xor + 8, (32 * 8) ^ ((32 + extra) * 8));
	// The length block is the last one hashed, so it is multiplied by H once. The mask added to
	// the hash at the end is the same for both tags and cancels out.
	gf128_mul(lengths_xor, h, diff);
	for (int i = 0; i < 16; i++)
		want[i] = plain.tag[i] ^ diff[i];
	EXPECT_EQ(bytes(tag, tag + 16), bytes(want, want + 16));
}

TEST_F(CryptoGcm, ContextServesOnlyItsProvider)
{
	void *ccm = nullptr;

	ASSERT_EQ(crypto_authenc_alloc_ctx(&ccm, TEE_ALG_AES_CCM), TEE_SUCCESS);
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// gcm is allocated inside the statement, so it exists in the child process and dies with it;
	// ccm is made again there because this style reruns the test from the start.
	EXPECT_DEATH(
		{
			void *gcm = nullptr;

			crypto_authenc_alloc_ctx(&gcm, TEE_ALG_AES_GCM);
			crypto_authenc_copy_state(gcm, ccm);
		},
		"assertion 'aec->ops == &aes_gcm_ops' failed");
	crypto_authenc_free_ctx(ccm);
}

} // namespace
