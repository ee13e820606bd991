// Software providers not built yet answer TEE_ERROR_NOT_IMPLEMENTED, as an
// absent provider does. Each later issue removes its lines: #17 SM3 and
// SM4.
#include <crypto/crypto_impl.h>

#define ABSENT_PROVIDER(name, type) \
	TEE_Result name(struct type **ctx) { return TEE_ERROR_NOT_IMPLEMENTED; }

ABSENT_PROVIDER(crypto_sm3_alloc_ctx, crypto_hash_ctx)

ABSENT_PROVIDER(crypto_hmac_sm3_alloc_ctx, crypto_mac_ctx)

ABSENT_PROVIDER(crypto_sm4_ecb_alloc_ctx, crypto_cipher_ctx)
ABSENT_PROVIDER(crypto_sm4_cbc_alloc_ctx, crypto_cipher_ctx)
ABSENT_PROVIDER(crypto_sm4_ctr_alloc_ctx, crypto_cipher_ctx)
ABSENT_PROVIDER(crypto_sm4_xts_alloc_ctx, crypto_cipher_ctx)
