// What the crypto interface costs over LibTomCrypt called directly
// (SHA-256, AES-128-CTR), and what the Mbed TLS math binding costs or saves
// against LibTomCrypt's stock libtommath descriptor (RSA-2048 private-key
// operations). Prints "ratio crypto.sha256_1m.iface_vs_ltc",
// "ratio crypto.aes128ctr_1m.iface_vs_ltc" and
// "ratio crypto.rsa2048_sign.mbedtls_vs_ltm" (each: first time / second).
// Then the software providers against OpenSSL's EVP in the same run, the
// figures a hardware path has to beat: "ratio crypto.<alg>_1m.vs_openssl"
// for AES-128-CBC, AES-128-CTR, SHA-256, HMAC-SHA-256 and AES-128-CCM.
// The kernel's own AES-128-GCM, 4 KiB and 1 MiB, against LibTomCrypt's
// gcm_memory and OpenSSL: "ratio crypto.gcm128_1m.vs_ltc",
// "ratio crypto.gcm128_4k.vs_ltc" and "ratio crypto.gcm128_1m.vs_openssl".
// The public-key providers against OpenSSL on the same keys: RSA-2048 sign
// and verify, ECDSA P-256 sign and verify, ECDH P-256, each printed as
// "ratio crypto.<op>.vs_openssl".
#define OPENSSL_SUPPRESS_DEPRECATED
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <crypto/crypto.h>
#include <fault_mitigation.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#include <tee_api_defines.h>
#include <tomcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Fills n bytes with (i * 7 + 1) mod 256: 1, 8, 15 and so on, wrapping from 253 at i = 36 to 4 at
// i = 37. As 7 is odd, 256 bytes pass before the pattern repeats. The result depends on n alone,
// so two sides of a comparison given the same length work on equal input.
std::vector<uint8_t> buffer(size_t n)
{
	std::vector<uint8_t> v(n);

	for (size_t i = 0; i < n; i++)
		v[i] = (uint8_t)(i * 7 + 1);
	return v;
}

// Each pass one whole digest of len bytes, through the kernel interface and
// through OpenSSL.
void digest_iface(benchmark::State &state, uint32_t algo, size_t digest_len,
		  size_t len = 1 << 20)
{
	std::vector<uint8_t> data = buffer(len);
	// Room for a digest of up to 64 bytes; digest_len says how much of it is asked for and must
	// not exceed that.
	uint8_t digest[64];
	void *ctx = nullptr;

	// The context is allocated once, ahead of the loop, so the allocation is not timed. The init
	// inside the loop is what makes a context that has just been finalised ready for the next
	// pass.
	if (crypto_hash_alloc_ctx(&ctx, algo))
		std::abort();
	for (auto _ : state) {
		crypto_hash_init(ctx);
		crypto_hash_update(ctx, data.data(), data.size());
		crypto_hash_final(ctx, digest, digest_len);
		// Marks the digest as used, so the compiler can't drop the work that produced it.
		benchmark::DoNotOptimize(digest);
	}
	crypto_hash_free_ctx(ctx);
	state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

void digest_openssl(benchmark::State &state, const EVP_MD *md)
{
	std::vector<uint8_t> data = buffer(1 << 20);
	uint8_t digest[64];
	unsigned int len = 0;

	for (auto _ : state) {
		// The one-shot call sets up and releases a digest context of its own in each pass, so that
		// overhead is part of this side's time, whereas digest_iface keeps one context throughout.
		EVP_Digest(data.data(), data.size(), digest, &len, md, nullptr);
		benchmark::DoNotOptimize(digest);
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

void sha256_iface(benchmark::State &state)
{
	// The length comes from the Arg values at registration, 4096 or 1048576; 32 is the size of a
	// SHA-256 digest.
	digest_iface(state, TEE_ALG_SHA256, 32, (size_t)state.range(0));
}

void sha256_ltc(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer((size_t)state.range(0));
	// find_hash looks the name up among the registered hashes and gives -1 if it isn't there, so
	// the hash must be registered before this runs. main calls crypto_init ahead of the
	// benchmarks. Going through the descriptor leaves just LibTomCrypt's own init, process and
	// done in the timing.
	const struct ltc_hash_descriptor *d = &hash_descriptor[find_hash("sha256")];
	uint8_t digest[32];
	hash_state hs;

	for (auto _ : state) {
		d->init(&hs);
		d->process(&hs, data.data(), data.size());
		d->done(&hs, digest);
		benchmark::DoNotOptimize(digest);
	}
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The one 16-byte key for the AES and SM4 runs and for HMAC, on both sides of each comparison.
const uint8_t aes_key[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
// The CBC IV and the first CTR counter block. Read as a big-endian counter it ends in fe ff, so
// the first increment already carries: the last two bytes become ff 00.
const uint8_t aes_iv[16] = { 0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
			     0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff };

// One context, set up again for every pass as a TA operation would be.
void cipher_iface(benchmark::State &state, uint32_t algo, size_t len = 1 << 20)
{
	// The length must be a multiple of 16 for the modes without padding; the default of 1 MiB is
	// 65536 whole blocks.
	std::vector<uint8_t> data = buffer(len), out(data.size());
	void *ctx = nullptr;

	if (crypto_cipher_alloc_ctx(&ctx, algo))
		std::abort();
	for (auto _ : state) {
		// Key and IV are given afresh in each pass, so the key schedule is timed and chaining
		// state from the previous pass doesn't carry over. The empty second key is for modes that
		// take two, which those used here don't.
		crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, aes_key, 16, nullptr, 0, aes_iv, 16);
		crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, true, data.data(), data.size(),
				     out.data());
		crypto_cipher_final(ctx);
		benchmark::DoNotOptimize(out.data());
	}
	crypto_cipher_free_ctx(ctx);
	state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

void aes_ctr_iface(benchmark::State &state)
{
	cipher_iface(state, TEE_ALG_AES_CTR, (size_t)state.range(0));
}

void aes_ctr_ltc(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer((size_t)state.range(0)), out(data.size());
	int idx = find_cipher("aes");
	symmetric_CTR ctr;

	for (auto _ : state) {
		// The 0 asks for the cipher's default number of rounds, 10 for a 16-byte key. The counter
		// has to be big-endian to match the standard CTR layout that OpenSSL uses too. Starting
		// anew in each pass times the key schedule, as cipher_iface does.
		ctr_start(idx, aes_iv, aes_key, 16, 0, CTR_COUNTER_BIG_ENDIAN, &ctr);
		ctr_encrypt(data.data(), out.data(), data.size(), &ctr);
		ctr_done(&ctr);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One RSA-2048 key, made under the Mbed TLS binding and carried to the
// libtommath descriptor in its DER form.
ltc_math_descriptor mbedtls_binding;
// The private key in DER, written once by make_rsa_key and imported by each rsa_private run. It
// doesn't depend on a math descriptor, unlike an rsa_key, whose numbers are in the format of the
// descriptor that made them.
std::vector<unsigned char> rsa_der;

// Must run after crypto_init and before a benchmark changes ltc_mp: it saves the descriptor active
// at that moment as mbedtls_binding, which rsa_private later uses and restores.
void make_rsa_key()
{
	rsa_key key;
	// Goes into rsa_export as the capacity of the buffer and comes back as the number of bytes
	// written, to which the vector is then cut. Without the cut, the import would be handed
	// trailing zeros as well.
	unsigned long len = 4096;

	mbedtls_binding = ltc_mp;
	rsa_der.resize(len);
	// The size is in bytes: 256 * 8 = 2048 bits.
	if (rsa_make_key(nullptr, find_prng("prng_crypto"), 256, 65537, &key) ||
	    rsa_export(rsa_der.data(), &len, PK_PRIVATE, &key))
		std::abort();
	rsa_der.resize(len);
	rsa_free(&key);
}

// Times the private-key operation with desc as LibTomCrypt's global math descriptor. Import,
// exponentiation and free all happen under the same descriptor, because the key's numbers can't be
// handed from one to another. Since ltc_mp is global, nothing else may use LibTomCrypt's
// public-key code meanwhile.
void rsa_private(benchmark::State &state, const ltc_math_descriptor &desc)
{
	std::vector<unsigned char> in(256, 0x42), out(256);
	rsa_key key;

	ltc_mp = desc;
	// A zero top byte keeps the input below 2^2040 and so below the 2048-bit modulus, as the raw
	// RSA operation requires.
	in[0] = 0;
	if (rsa_import(rsa_der.data(), rsa_der.size(), &key))
		std::abort();
	for (auto _ : state) {
		// Read as capacity and overwritten with the result's length, so it is set again in each
		// pass.
		unsigned long out_len = out.size();

		if (rsa_exptmod(in.data(), in.size(), out.data(), &out_len, PK_PRIVATE, &key))
			std::abort();
		benchmark::DoNotOptimize(out.data());
	}
	// Free before restoring: the key's numbers have to be released by the descriptor that
	// allocated them.
	rsa_free(&key);
	ltc_mp = mbedtls_binding;
}

void rsa_mbedtls(benchmark::State &state) { rsa_private(state, mbedtls_binding); }
void rsa_ltm(benchmark::State &state) { rsa_private(state, ltm_desc); }

// Through the kernel interface and through OpenSSL.

void cipher_openssl(benchmark::State &state, const EVP_CIPHER *cipher)
{
	// EVP_EncryptUpdate may in general write up to a block more than it is given, hence the 16
	// spare bytes.
	std::vector<uint8_t> data = buffer(1 << 20), out(data.size() + 16);
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int len = 0;

	for (auto _ : state) {
		EVP_EncryptInit_ex(c, cipher, nullptr, aes_key, aes_iv);
		// With padding on, CBC would add a full 16-byte block to input that is already block
		// aligned. Turning it off matches the NOPAD algorithms on the kernel side. It is set after
		// the init because that is when the context has its cipher.
		EVP_CIPHER_CTX_set_padding(c, 0);
		EVP_EncryptUpdate(c, out.data(), &len, data.data(), (int)data.size());
		// len serves twice: the offset is computed from the update's count, 1048576, before the
		// call stores its own count there. With whole blocks and no padding that count is 0.
		EVP_EncryptFinal_ex(c, out.data() + len, &len);
		benchmark::DoNotOptimize(out.data());
	}
	EVP_CIPHER_CTX_free(c);
	state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

void sha256_openssl(benchmark::State &state) { digest_openssl(state, EVP_sha256()); }

void hmac_iface(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer(1 << 20);
	uint8_t mac[32];
	void *ctx = nullptr;

	if (crypto_mac_alloc_ctx(&ctx, TEE_ALG_HMAC_SHA256))
		std::abort();
	for (auto _ : state) {
		// The 16-byte key is shorter than SHA-256's 64-byte block, so HMAC pads it with zeros
		// instead of hashing it first.
		crypto_mac_init(ctx, aes_key, sizeof(aes_key));
		crypto_mac_update(ctx, data.data(), data.size());
		crypto_mac_final(ctx, mac, sizeof(mac));
		benchmark::DoNotOptimize(mac);
	}
	crypto_mac_free_ctx(ctx);
	state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

void hmac_openssl(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer(1 << 20);
	// The fetch and the context are outside the loop, so the algorithm lookup isn't timed. Both
	// objects belong to this function and are freed at its end.
	EVP_MAC *m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
	EVP_MAC_CTX *c = EVP_MAC_CTX_new(m);
	// HMAC needs to be told its hash. A length of 0 makes OpenSSL measure the string itself, and
	// the end entry terminates the array.
	OSSL_PARAM params[] = {
		OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, (char *)"SHA256", 0),
		OSSL_PARAM_construct_end(),
	};
	uint8_t mac[32];
	size_t len = 0;

	for (auto _ : state) {
		EVP_MAC_init(c, aes_key, sizeof(aes_key), params);
		EVP_MAC_update(c, data.data(), data.size());
		EVP_MAC_final(c, mac, &len, sizeof(mac));
		benchmark::DoNotOptimize(mac);
	}
	EVP_MAC_CTX_free(c);
	EVP_MAC_free(m);
	state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

// CCM splits 15 bytes between nonce and length field. Twelve for the nonce leave three for the
// length, so a message can have up to 2^24 - 1 = 16777215 bytes, and 1 MiB fits. A longer nonce
// would lower that limit.
const uint8_t ccm_nonce[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };

// Each pass a new operation with a new key schedule (and, for GCM, GHASH
// table), as a TA or secure storage sets one up per object.
void authenc_iface(benchmark::State &state, uint32_t algo, const uint8_t *nonce,
		   size_t nonce_len, size_t len)
{
	std::vector<uint8_t> data = buffer(len), out(data.size());
	uint8_t tag[16];
	void *ctx = nullptr;

	if (crypto_authenc_alloc_ctx(&ctx, algo))
		std::abort();
	for (auto _ : state) {
		// Both lengths go in as capacities and may come back changed, so they start afresh in each
		// pass.
		size_t out_len = out.size(), tag_len = sizeof(tag);

		// The tag length of 16, the absence of associated data and the full payload length are
		// stated up front. CCM can't do without this, since its first MAC block encodes them.
		crypto_authenc_init(ctx, TEE_MODE_ENCRYPT, aes_key, 16, nonce, nonce_len, 16, 0,
				    data.size());
		crypto_authenc_enc_final(ctx, data.data(), data.size(), out.data(), &out_len, tag,
					 &tag_len);
		crypto_authenc_final(ctx);
		benchmark::DoNotOptimize(tag);
	}
	crypto_authenc_free_ctx(ctx);
	state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

void ccm_iface(benchmark::State &state)
{
	authenc_iface(state, TEE_ALG_AES_CCM, ccm_nonce, sizeof(ccm_nonce), 1 << 20);
}

void ccm_openssl(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer(1 << 20), out(data.size());
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	uint8_t tag[16];
	int len = 0;

	for (auto _ : state) {
		// The order of these four calls matters. The cipher comes first with no key, then nonce
		// and tag length, and last the key and nonce. OpenSSL's CCM defaults are a 7-byte nonce
		// and a 12-byte tag, so a key and nonce set earlier would be taken with the wrong lengths.
		EVP_EncryptInit_ex(c, EVP_aes_128_ccm(), nullptr, nullptr, nullptr);
		EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_IVLEN, sizeof(ccm_nonce), nullptr);
		EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, sizeof(tag), nullptr);
		EVP_EncryptInit_ex(c, nullptr, nullptr, aes_key, ccm_nonce);
		// CCM takes the whole message in a single update; it can't be split into pieces as with
		// CTR or GCM.
		EVP_EncryptUpdate(c, out.data(), &len, data.data(), (int)data.size());
		EVP_EncryptFinal_ex(c, out.data(), &len);
		// The tag can be fetched once the message has been encrypted, so this follows the final
		// call.
		EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, sizeof(tag), tag);
		benchmark::DoNotOptimize(tag);
	}
	EVP_CIPHER_CTX_free(c);
	state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

// At 12 bytes GCM uses the IV directly, with a 32-bit counter appended; another length would have
// to be hashed into the counter block first. It is also OpenSSL's default, which is why
// gcm_openssl sets no IV length.
const uint8_t gcm_iv[12] = { 0xca, 0xfe, 0xba, 0xbe, 0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88 };

void gcm_iface(benchmark::State &state)
{
	authenc_iface(state, TEE_ALG_AES_GCM, gcm_iv, sizeof(gcm_iv), (size_t)state.range(0));
}

void gcm_ltc(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer((size_t)state.range(0)), out(data.size());
	int idx = find_cipher("aes");
	uint8_t tag[16];

	for (auto _ : state) {
		unsigned long tag_len = sizeof(tag);

		// The one-shot call sets up key schedule and GHASH state in each pass, which is what
		// authenc_iface pays for too. At 4 KiB this setup weighs far more per byte than at 1 MiB,
		// a reason to measure both sizes.
		if (gcm_memory(idx, aes_key, 16, gcm_iv, sizeof(gcm_iv), nullptr, 0, data.data(),
			       data.size(), out.data(), tag, &tag_len, GCM_ENCRYPT))
			std::abort();
		benchmark::DoNotOptimize(tag);
	}
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

void gcm_openssl(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer((size_t)state.range(0)), out(data.size());
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	uint8_t tag[16];
	int len = 0;

	for (auto _ : state) {
		EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, aes_key, gcm_iv);
		EVP_EncryptUpdate(c, out.data(), &len, data.data(), (int)data.size());
		EVP_EncryptFinal_ex(c, out.data(), &len);
		EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, sizeof(tag), tag);
		benchmark::DoNotOptimize(tag);
	}
	EVP_CIPHER_CTX_free(c);
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sm3_iface(benchmark::State &state) { digest_iface(state, TEE_ALG_SM3, 32); }
void sm3_openssl(benchmark::State &state) { digest_openssl(state, EVP_sm3()); }
void sm4cbc_iface(benchmark::State &state) { cipher_iface(state, TEE_ALG_SM4_CBC_NOPAD); }
void sm4cbc_openssl(benchmark::State &state) { cipher_openssl(state, EVP_sm4_cbc()); }

// Ed25519 over a 64-byte message, and X25519, against OpenSSL.
struct ed25519_keys {
	uint8_t priv[32], pub[32];
	struct ed25519_keypair kp = { priv, pub, 0 };
	struct ed25519_public_key pk = { pub, 0 };
};

// Makes the key pair on the first call and returns the same one afterwards, so signing and
// verifying agree on it and repeated runs don't generate it again. The plain flag has no lock,
// which suits a single benchmark thread.
ed25519_keys &ed_keys()
{
	static ed25519_keys k;
	static bool made;

	if (!made) {
		if (crypto_acipher_gen_ed25519_key(&k.kp, 256))
			std::abort();
		made = true;
	}
	return k;
}

// Generates a fresh key of the given type with default parameters. The caller owns the result and
// frees it with EVP_PKEY_free; pkey starts null so that the keygen call allocates it.
EVP_PKEY *openssl_key(int type)
{
	EVP_PKEY *pkey = nullptr;
	EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_id(type, nullptr);

	EVP_PKEY_keygen_init(c);
	EVP_PKEY_keygen(c, &pkey);
	EVP_PKEY_CTX_free(c);
	return pkey;
}

const uint8_t ed_msg[64] = { 1, 2, 3 };

void ed25519_sign_ours(benchmark::State &state)
{
	uint8_t sig[64];
	size_t len = sizeof(sig);

	for (auto _ : state) {
		// The sign call takes the capacity here and may change it, so each pass offers the full 64
		// bytes again.
		len = sizeof(sig);
		if (crypto_acipher_ed25519_sign(&ed_keys().kp, ed_msg, sizeof(ed_msg), sig, &len))
			state.SkipWithError("sign failed");
		benchmark::DoNotOptimize(sig);
	}
}

void ed25519_verify_ours(benchmark::State &state)
{
	uint8_t sig[64];
	size_t len = sizeof(sig);

	// The signature is made once, before the loop, so verification alone is timed.
	if (crypto_acipher_ed25519_sign(&ed_keys().kp, ed_msg, sizeof(ed_msg), sig, &len))
		std::abort();
	for (auto _ : state)
		if (crypto_acipher_ed25519_verify(&ed_keys().pk, ed_msg, sizeof(ed_msg), sig, len))
			state.SkipWithError("verify failed");
}

void ed25519_openssl(benchmark::State &state, bool verify)
{
	EVP_PKEY *pkey = openssl_key(EVP_PKEY_ED25519);
	EVP_MD_CTX *md = EVP_MD_CTX_new();
	uint8_t sig[64];
	size_t len = sizeof(sig);

	// Ed25519 hashes the message itself, so the digest argument has to be null. This first
	// signature is what the verify passes check; the sign passes overwrite it.
	EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey);
	EVP_DigestSign(md, sig, &len, ed_msg, sizeof(ed_msg));
	for (auto _ : state) {
		if (verify) {
			// Each pass starts a new operation on the one context, as Ed25519 works on a whole
			// message in one shot.
			EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, pkey);
			// Verification yields nothing but its return value, so that is what is kept from being
			// optimised away.
			benchmark::DoNotOptimize(EVP_DigestVerify(md, sig, len, ed_msg, sizeof(ed_msg)));
		} else {
			EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey);
			len = sizeof(sig);
			EVP_DigestSign(md, sig, &len, ed_msg, sizeof(ed_msg));
			benchmark::DoNotOptimize(sig);
		}
	}
	EVP_MD_CTX_free(md);
	EVP_PKEY_free(pkey);
}

void ed25519_sign_openssl(benchmark::State &state) { ed25519_openssl(state, false); }
void ed25519_verify_openssl(benchmark::State &state) { ed25519_openssl(state, true); }

void x25519_ours(benchmark::State &state)
{
	uint8_t priv[32], pub[32], peer_priv[32], peer_pub[32], secret[32];
	struct montgomery_keypair kp = { priv, pub };
	struct montgomery_keypair peer = { peer_priv, peer_pub };
	unsigned long len = sizeof(secret);

	// Two key pairs are needed: the secret is computed from this side's private key and the peer's
	// public key. The peer's private half isn't used again.
	if (crypto_acipher_gen_x25519_key(&kp, 256) || crypto_acipher_gen_x25519_key(&peer, 256))
		std::abort();
	for (auto _ : state) {
		len = sizeof(secret);
		if (crypto_acipher_x25519_shared_secret(&kp, peer_pub, secret, &len))
			state.SkipWithError("shared secret failed");
		benchmark::DoNotOptimize(secret);
	}
}

void x25519_openssl(benchmark::State &state)
{
	EVP_PKEY *a = openssl_key(EVP_PKEY_X25519);
	EVP_PKEY *b = openssl_key(EVP_PKEY_X25519);
	EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(a, nullptr);
	uint8_t secret[32];
	size_t len = sizeof(secret);

	EVP_PKEY_derive_init(c);
	// The peer is set once, after the derive init that it requires, so the loop times the
	// derivation without the key setup.
	EVP_PKEY_derive_set_peer(c, b);
	for (auto _ : state) {
		len = sizeof(secret);
		EVP_PKEY_derive(c, secret, &len);
		benchmark::DoNotOptimize(secret);
	}
	EVP_PKEY_CTX_free(c);
	EVP_PKEY_free(a);
	EVP_PKEY_free(b);
}

// The names given here are looked up again in main's table and must match it to the letter.
// Renaming a benchmark means changing its ratio entries too.
BENCHMARK(ed25519_sign_ours)->Name("crypto.ed25519_sign/ours");
BENCHMARK(ed25519_sign_openssl)->Name("crypto.ed25519_sign/openssl");
BENCHMARK(ed25519_verify_ours)->Name("crypto.ed25519_verify/ours");
BENCHMARK(ed25519_verify_openssl)->Name("crypto.ed25519_verify/openssl");
BENCHMARK(x25519_ours)->Name("crypto.x25519/ours");
BENCHMARK(x25519_openssl)->Name("crypto.x25519/openssl");

BENCHMARK(sm3_iface)->Name("crypto.sm3_1m/iface");
BENCHMARK(sm3_openssl)->Name("crypto.sm3_1m/openssl");
BENCHMARK(sm4cbc_iface)->Name("crypto.sm4cbc_1m/iface");
BENCHMARK(sm4cbc_openssl)->Name("crypto.sm4cbc_1m/openssl");

void cbc_iface(benchmark::State &state) { cipher_iface(state, TEE_ALG_AES_CBC_NOPAD); }
// The fixed 1 MiB counterpart of aes_ctr_iface. It has no Arg and so gets no size suffix, which
// puts it beside the equally fixed ctr_openssl.
void ctr_iface(benchmark::State &state) { cipher_iface(state, TEE_ALG_AES_CTR); }
void cbc_openssl(benchmark::State &state) { cipher_openssl(state, EVP_aes_128_cbc()); }
void ctr_openssl(benchmark::State &state) { cipher_openssl(state, EVP_aes_128_ctr()); }

BENCHMARK(cbc_iface)->Name("crypto.aes128cbc_1m/iface");
BENCHMARK(cbc_openssl)->Name("crypto.aes128cbc_1m/openssl");
BENCHMARK(ctr_iface)->Name("crypto.aes128ctr_1m/iface");
BENCHMARK(ctr_openssl)->Name("crypto.aes128ctr_1m/openssl");
BENCHMARK(sha256_openssl)->Name("crypto.sha256_1m/openssl");
BENCHMARK(hmac_iface)->Name("crypto.hmac_sha256_1m/iface");
BENCHMARK(hmac_openssl)->Name("crypto.hmac_sha256_1m/openssl");
BENCHMARK(ccm_iface)->Name("crypto.aes128ccm_1m/iface");
BENCHMARK(ccm_openssl)->Name("crypto.aes128ccm_1m/openssl");
// Arg appends the size to the name, so this registers crypto.gcm128/iface/4096 and
// crypto.gcm128/iface/1048576, the forms main refers to.
BENCHMARK(gcm_iface)->Name("crypto.gcm128/iface")->Arg(4096)->Arg(1 << 20);
BENCHMARK(gcm_ltc)->Name("crypto.gcm128/ltc")->Arg(4096)->Arg(1 << 20);
BENCHMARK(gcm_openssl)->Name("crypto.gcm128/openssl")->Arg(4096)->Arg(1 << 20);
// The current fault-mitigation link of the one benchmark thread.
void *ftmn_slot;

} // namespace

// Has to stand outside the unnamed namespace, where even an extern "C" function would have
// internal linkage and other objects couldn't link to it. It hands out the slot's address, so the
// caller can both read and replace the link stored there.
extern "C" void **__ftmn_get_tsd_func_arg_pp(void)
{
	return &ftmn_slot;
}

namespace {

// Big-endian bytes without leading zeros: 65537 gives 01 00 01, and zero gives an empty vector.
std::vector<uint8_t> bytes_of(const BIGNUM *b)
{
	std::vector<uint8_t> v(BN_num_bytes(b));

	BN_bn2bin(b, v.data());
	return v;
}

// Copies an OpenSSL number into a kernel one by way of its bytes. dst must already be allocated;
// src stays with its owner.
void set_bignum(struct bignum *dst, const BIGNUM *src)
{
	std::vector<uint8_t> v = bytes_of(src);

	if (crypto_bignum_bin2bn(v.data(), v.size(), dst))
		std::abort();
}

// One RSA-2048 key and one P-256 key pair, held by both sides.
struct pk_keys {
	RSA *rsa = nullptr;
	struct rsa_keypair rsa_kp = { };
	struct rsa_public_key rsa_pub = { };
	EC_KEY *ec = nullptr;
	EC_KEY *ec_peer = nullptr;
	struct ecc_keypair ecc_kp = { };
	struct ecc_public_key ecc_pub = { };
	struct ecc_public_key ecc_peer = { };
};
pk_keys pk;

void make_pk_keys()
{
	BIGNUM *e = BN_new();
	const BIGNUM *n, *ee, *d, *p, *q, *dp, *dq, *qp;

	BN_set_word(e, 65537);
	pk.rsa = RSA_new();
	if (RSA_generate_key_ex(pk.rsa, 2048, e, nullptr) != 1 ||
	    crypto_acipher_alloc_rsa_keypair(&pk.rsa_kp, 2048) ||
	    crypto_acipher_alloc_rsa_public_key(&pk.rsa_pub, 2048))
		std::abort();
	// The generated key holds its own copy of the exponent, so this one can go.
	BN_free(e);
	// The get0 calls lend pointers into pk.rsa. They stay valid as long as the key does and must
	// not be freed here.
	RSA_get0_key(pk.rsa, &n, &ee, &d);
	RSA_get0_factors(pk.rsa, &p, &q);
	RSA_get0_crt_params(pk.rsa, &dp, &dq, &qp);
	set_bignum(pk.rsa_kp.e, ee);
	set_bignum(pk.rsa_kp.d, d);
	set_bignum(pk.rsa_kp.n, n);
	set_bignum(pk.rsa_kp.p, p);
	set_bignum(pk.rsa_kp.q, q);
	// dp = d mod (p - 1), dq = d mod (q - 1) and qp = q^-1 mod p. Carrying them over gives the
	// kernel side the values for the faster CRT form of the private operation, which OpenSSL uses
	// as well.
	set_bignum(pk.rsa_kp.dp, dp);
	set_bignum(pk.rsa_kp.dq, dq);
	set_bignum(pk.rsa_kp.qp, qp);
	set_bignum(pk.rsa_pub.e, ee);
	set_bignum(pk.rsa_pub.n, n);

	pk.ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
	pk.ec_peer = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
	if (EC_KEY_generate_key(pk.ec) != 1 || EC_KEY_generate_key(pk.ec_peer) != 1 ||
	    crypto_acipher_alloc_ecc_keypair(&pk.ecc_kp, TEE_TYPE_ECDSA_KEYPAIR, 256) ||
	    crypto_acipher_alloc_ecc_public_key(&pk.ecc_pub, TEE_TYPE_ECDSA_PUBLIC_KEY, 256) ||
	    crypto_acipher_alloc_ecc_public_key(&pk.ecc_peer, TEE_TYPE_ECDH_PUBLIC_KEY, 256))
		std::abort();
	pk.ecc_kp.curve = pk.ecc_pub.curve = pk.ecc_peer.curve = TEE_ECC_CURVE_NIST_P256;
	// Does the same for two public points, the own key's and the peer's. The tuples copy pointers,
	// so writing through x and y fills the numbers inside pk.
	for (auto [k, x, y] : { std::tuple{ pk.ec, pk.ecc_pub.x, pk.ecc_pub.y },
				std::tuple{ pk.ec_peer, pk.ecc_peer.x, pk.ecc_peer.y } }) {
		BIGNUM *bx = BN_new(), *by = BN_new();

		EC_POINT_get_affine_coordinates(EC_KEY_get0_group(k), EC_KEY_get0_public_key(k),
						bx, by, nullptr);
		set_bignum(x, bx);
		set_bignum(y, by);
		BN_free(bx);
		BN_free(by);
	}
	set_bignum(pk.ecc_kp.d, EC_KEY_get0_private_key(pk.ec));
	// The key pair's public half is taken from ecc_pub, so this must come after the loop that
	// fills it.
	crypto_bignum_copy(pk.ecc_kp.x, pk.ecc_pub.x);
	crypto_bignum_copy(pk.ecc_kp.y, pk.ecc_pub.y);
}

// Stands in for a finished SHA-256 digest: 32 bytes from 1 to 218. The signing calls take a
// digest, not a message, so no hashing is timed.
const std::vector<uint8_t> digest32 = buffer(32);

void rsa_sign_ours(benchmark::State &state)
{
	std::vector<uint8_t> sig(256);

	for (auto _ : state) {
		size_t len = sig.size();

		// The interface reports success as 0, while the OpenSSL call in rsa_sign_ossl reports it
		// as 1, hence the opposite tests.
		if (crypto_acipher_rsassa_sign(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, &pk.rsa_kp, 0,
					       digest32.data(), 32, sig.data(), &len))
			std::abort();
	}
}

void rsa_sign_ossl(benchmark::State &state)
{
	std::vector<uint8_t> sig(256);

	for (auto _ : state) {
		unsigned int len = 0;

		// NID_sha256 makes RSA_sign wrap the digest in PKCS #1 v1.5 form, the same scheme as on
		// the kernel side. len is purely an output, so it needs no capacity.
		if (RSA_sign(NID_sha256, digest32.data(), 32, sig.data(), &len, pk.rsa) != 1)
			std::abort();
	}
}

// Both verify benchmarks use this OpenSSL signature. PKCS #1 v1.5 has no randomness, so they check
// identical bytes, and the kernel side accepting it also shows that the key was carried over
// correctly.
std::vector<uint8_t> rsa_signature()
{
	std::vector<uint8_t> sig(256);
	unsigned int len = 0;

	RSA_sign(NID_sha256, digest32.data(), 32, sig.data(), &len, pk.rsa);
	return sig;
}

void rsa_verify_ours(benchmark::State &state)
{
	std::vector<uint8_t> sig = rsa_signature();

	for (auto _ : state)
		if (crypto_acipher_rsassa_verify(TEE_ALG_RSASSA_PKCS1_V1_5_SHA256, &pk.rsa_pub, 0,
						 digest32.data(), 32, sig.data(), sig.size()))
			std::abort();
}

void rsa_verify_ossl(benchmark::State &state)
{
	std::vector<uint8_t> sig = rsa_signature();

	for (auto _ : state)
		if (RSA_verify(NID_sha256, digest32.data(), 32, sig.data(), sig.size(), pk.rsa) != 1)
			std::abort();
}

void ecdsa_sign_ours(benchmark::State &state)
{
	// r and s of 32 bytes each for P-256, one after the other, with no DER wrapping.
	std::vector<uint8_t> sig(64);

	for (auto _ : state) {
		size_t len = sig.size();

		if (crypto_acipher_ecc_sign(TEE_ALG_ECDSA_SHA256, &pk.ecc_kp, digest32.data(), 32,
					    sig.data(), &len))
			std::abort();
	}
}

void ecdsa_sign_ossl(benchmark::State &state)
{
	for (auto _ : state) {
		// Each call allocates a new signature object, so allocating and freeing it is part of the
		// measured time here, unlike on the kernel side, which writes into one buffer.
		ECDSA_SIG *s = ECDSA_do_sign(digest32.data(), 32, pk.ec);

		if (!s)
			std::abort();
		ECDSA_SIG_free(s);
	}
}

void ecdsa_verify_ours(benchmark::State &state)
{
	std::vector<uint8_t> sig(64);
	size_t len = sig.size();

	// Signs with the kernel's own key pair before timing starts. ECDSA signatures are normally
	// randomised, so the two verify benchmarks check different signatures over the same digest.
	if (crypto_acipher_ecc_sign(TEE_ALG_ECDSA_SHA256, &pk.ecc_kp, digest32.data(), 32,
				    sig.data(), &len))
		std::abort();
	for (auto _ : state)
		if (crypto_acipher_ecc_verify(TEE_ALG_ECDSA_SHA256, &pk.ecc_pub, digest32.data(), 32,
					      sig.data(), len))
			std::abort();
}

void ecdsa_verify_ossl(benchmark::State &state)
{
	ECDSA_SIG *s = ECDSA_do_sign(digest32.data(), 32, pk.ec);

	for (auto _ : state)
		if (ECDSA_do_verify(digest32.data(), 32, s, pk.ec) != 1)
			std::abort();
	ECDSA_SIG_free(s);
}

void ecdh_ours(benchmark::State &state)
{
	uint8_t secret[32];

	for (auto _ : state) {
		unsigned long len = sizeof(secret);

		// The own key pair is the one used for ECDSA; the peer contributes its public point.
		if (crypto_acipher_ecc_shared_secret(&pk.ecc_kp, &pk.ecc_peer, secret, &len))
			std::abort();
	}
}

void ecdh_ossl(benchmark::State &state)
{
	uint8_t secret[32];

	for (auto _ : state)
		if (ECDH_compute_key(secret, sizeof(secret), EC_KEY_get0_public_key(pk.ec_peer),
				     pk.ec, nullptr) != 32)
			std::abort();
}

BENCHMARK(rsa_sign_ours)->Name("crypto.rsa2048_sign/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(rsa_sign_ossl)->Name("crypto.rsa2048_sign/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK(rsa_verify_ours)->Name("crypto.rsa2048_verify/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(rsa_verify_ossl)->Name("crypto.rsa2048_verify/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdsa_sign_ours)->Name("crypto.ecdsa_p256_sign/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdsa_sign_ossl)->Name("crypto.ecdsa_p256_sign/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdsa_verify_ours)->Name("crypto.ecdsa_p256_verify/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdsa_verify_ossl)
	->Name("crypto.ecdsa_p256_verify/openssl")
	->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdh_ours)->Name("crypto.ecdh_p256/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdh_ossl)->Name("crypto.ecdh_p256/openssl")->Unit(benchmark::kMicrosecond);

BENCHMARK(sha256_iface)->Name("crypto.sha256/iface")->Arg(4096)->Arg(1 << 20);
BENCHMARK(sha256_ltc)->Name("crypto.sha256/ltc")->Arg(4096)->Arg(1 << 20);
BENCHMARK(aes_ctr_iface)->Name("crypto.aes128ctr/iface")->Arg(4096)->Arg(1 << 20);
BENCHMARK(aes_ctr_ltc)->Name("crypto.aes128ctr/ltc")->Arg(4096)->Arg(1 << 20);
// These two share the name prefix of the ours and openssl runs but time the bare exponentiation
// through LibTomCrypt, without padding a digest.
BENCHMARK(rsa_mbedtls)->Name("crypto.rsa2048_sign/mbedtls")->Unit(benchmark::kMillisecond);
BENCHMARK(rsa_ltm)->Name("crypto.rsa2048_sign/ltm")->Unit(benchmark::kMillisecond);

} // namespace

// The order is fixed: crypto_init sets up the algorithms and the math descriptor that make_rsa_key
// saves, and both key sets must exist before a benchmark reads them.
int main(int argc, char **argv)
{
	if (crypto_init())
		return 1;
	make_rsa_key();
	make_pk_keys();
	// Each entry is the printed name, then the numerator, then the denominator: 2.0 means the
	// first took twice as long. A benchmark may serve several entries, as
	// crypto.sha256/iface/1048576 does against LibTomCrypt and OpenSSL.
	return bench::run_with_ratios(argc, argv, {
		{ "crypto.rsa2048_sign.vs_openssl", "crypto.rsa2048_sign/ours",
		  "crypto.rsa2048_sign/openssl" },
		{ "crypto.rsa2048_verify.vs_openssl", "crypto.rsa2048_verify/ours",
		  "crypto.rsa2048_verify/openssl" },
		{ "crypto.ecdsa_p256_sign.vs_openssl", "crypto.ecdsa_p256_sign/ours",
		  "crypto.ecdsa_p256_sign/openssl" },
		{ "crypto.ecdsa_p256_verify.vs_openssl", "crypto.ecdsa_p256_verify/ours",
		  "crypto.ecdsa_p256_verify/openssl" },
		{ "crypto.ecdh_p256.vs_openssl", "crypto.ecdh_p256/ours", "crypto.ecdh_p256/openssl" },
		{ "crypto.sha256_1m.iface_vs_ltc", "crypto.sha256/iface/1048576",
		  "crypto.sha256/ltc/1048576" },
		{ "crypto.aes128ctr_1m.iface_vs_ltc", "crypto.aes128ctr/iface/1048576",
		  "crypto.aes128ctr/ltc/1048576" },
		{ "crypto.rsa2048_sign.mbedtls_vs_ltm", "crypto.rsa2048_sign/mbedtls",
		  "crypto.rsa2048_sign/ltm" },
		{ "crypto.aes128cbc_1m.vs_openssl", "crypto.aes128cbc_1m/iface",
		  "crypto.aes128cbc_1m/openssl" },
		{ "crypto.aes128ctr_1m.vs_openssl", "crypto.aes128ctr_1m/iface",
		  "crypto.aes128ctr_1m/openssl" },
		{ "crypto.sha256_1m.vs_openssl", "crypto.sha256/iface/1048576",
		  "crypto.sha256_1m/openssl" },
		{ "crypto.hmac_sha256_1m.vs_openssl", "crypto.hmac_sha256_1m/iface",
		  "crypto.hmac_sha256_1m/openssl" },
		{ "crypto.aes128ccm_1m.vs_openssl", "crypto.aes128ccm_1m/iface",
		  "crypto.aes128ccm_1m/openssl" },
		{ "crypto.gcm128_1m.vs_ltc", "crypto.gcm128/iface/1048576",
		  "crypto.gcm128/ltc/1048576" },
		{ "crypto.gcm128_4k.vs_ltc", "crypto.gcm128/iface/4096", "crypto.gcm128/ltc/4096" },
		{ "crypto.gcm128_1m.vs_openssl", "crypto.gcm128/iface/1048576",
		  "crypto.gcm128/openssl/1048576" },
		{ "crypto.sm3_1m.vs_openssl", "crypto.sm3_1m/iface", "crypto.sm3_1m/openssl" },
		{ "crypto.sm4cbc_1m.vs_openssl", "crypto.sm4cbc_1m/iface", "crypto.sm4cbc_1m/openssl" },
		{ "crypto.ed25519_sign.vs_openssl", "crypto.ed25519_sign/ours",
		  "crypto.ed25519_sign/openssl" },
		{ "crypto.ed25519_verify.vs_openssl", "crypto.ed25519_verify/ours",
		  "crypto.ed25519_verify/openssl" },
		{ "crypto.x25519.vs_openssl", "crypto.x25519/ours", "crypto.x25519/openssl" },
	});
}
