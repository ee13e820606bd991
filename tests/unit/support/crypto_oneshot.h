// The kernel's digests fed in pieces, OpenSSL's unpadded ciphers in one
// call, and the OpenSSL providers the references need.
#pragma once

#include <crypto/crypto.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "crypto_bytes.h"

namespace crypto_test {

inline bytes kernel_digest(uint32_t algo, const bytes &data, size_t out_len, size_t unit = 1)
{
	void *ctx = nullptr;
	bytes out(out_len);

	EXPECT_EQ(crypto_hash_alloc_ctx(&ctx, algo), TEE_SUCCESS);
	EXPECT_EQ(crypto_hash_init(ctx), TEE_SUCCESS);
	in_pieces(data.size(), unit, [&](size_t off, size_t n) {
		EXPECT_EQ(crypto_hash_update(ctx, data.data() + off, n), TEE_SUCCESS);
	});
	EXPECT_EQ(crypto_hash_final(ctx, out.data(), out_len), TEE_SUCCESS);
	crypto_hash_free_ctx(ctx);
	return out;
}

// No IV when iv is empty (ECB).
inline bytes openssl_cipher_nopad(const EVP_CIPHER *cipher, bool enc, const bytes &key,
				  const bytes &iv, const bytes &in)
{
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	bytes out(in.size() + 16);
	int len = 0, fin = 0;

	EXPECT_EQ(EVP_CipherInit_ex(c, cipher, nullptr, key.data(), iv.empty() ? nullptr :
				    iv.data(), enc), 1);
	EVP_CIPHER_CTX_set_padding(c, 0);
	EXPECT_EQ(EVP_CipherUpdate(c, out.data(), &len, in.data(), (int)in.size()), 1);
	EXPECT_EQ(EVP_CipherFinal_ex(c, out.data() + len, &fin), 1);
	EVP_CIPHER_CTX_free(c);
	out.resize((size_t)(len + fin));
	return out;
}

// Single DES lives in the legacy provider; once a provider is loaded by
// hand, the default one no longer loads by itself.
struct openssl_providers {
	OSSL_PROVIDER *legacy = nullptr;
	OSSL_PROVIDER *standard = nullptr;

	void load()
	{
		legacy = OSSL_PROVIDER_load(nullptr, "legacy");
		standard = OSSL_PROVIDER_load(nullptr, "default");
	}
	void unload()
	{
		OSSL_PROVIDER_unload(legacy);
		OSSL_PROVIDER_unload(standard);
	}
};

} // namespace crypto_test
