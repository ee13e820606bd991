// The kernel's hash interface over OpenSSL's SHA-256, for host code that
// needs digests without the crypto providers.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <tee_api_defines.h>
#include <tee_api_types.h>

extern "C" {
// A context goes through alloc, init, any number of updates, final and free. Another algorithm is
// refused before *ctx is written.
TEE_Result crypto_hash_alloc_ctx(void **ctx, uint32_t algo)
{
	if (algo != TEE_ALG_SHA256)
		return TEE_ERROR_NOT_SUPPORTED;
	*ctx = EVP_MD_CTX_new();
	return *ctx ? TEE_SUCCESS : TEE_ERROR_OUT_OF_MEMORY;
}
TEE_Result crypto_hash_init(void *ctx)
{
	return EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(ctx), EVP_sha256(), nullptr) ?
		       TEE_SUCCESS : TEE_ERROR_GENERIC;
}
TEE_Result crypto_hash_update(void *ctx, const uint8_t *data, size_t len)
{
	return EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx), data, len) ? TEE_SUCCESS :
									       TEE_ERROR_GENERIC;
}
TEE_Result crypto_hash_final(void *ctx, uint8_t *digest, size_t len)
{
	// OpenSSL is not told the buffer's length and writes 32 bytes, so any other length is refused
	// first, which also leaves the running digest unfinished.
	if (len != SHA256_DIGEST_LENGTH)
		return TEE_ERROR_BAD_PARAMETERS;
	return EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(ctx), digest, nullptr) ?
		       TEE_SUCCESS : TEE_ERROR_GENERIC;
}
void crypto_hash_free_ctx(void *ctx)
{
	// Freeing a null context does nothing.
	EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx));
}
}

