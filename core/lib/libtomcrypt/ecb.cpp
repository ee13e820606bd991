// AES, DES and triple DES in ECB mode over LibTomCrypt.
#include "block_mode.h"

namespace {

// Adapts LibTomCrypt's ECB calls to the form ltc_block_mode takes as its parameter, and offers one
// allocator per cipher, which differ only in the cipher name and a flag.
struct ecb_mode {
	using state = symmetric_ECB;
	// ECB has no IV.
	static constexpr bool iv_is_block = false;

	static int start(int idx, const uint8_t *iv, const unsigned char *key, int len, state *st)
	{
		// The iv argument exists only to fit the common signature and is ignored. Zero rounds asks
		// LibTomCrypt for the cipher's default count.
		return ecb_start(idx, key, len, 0, st);
	}
	static int encrypt(const unsigned char *src, unsigned char *dst, unsigned long len, state *st)
	{
		return ecb_encrypt(src, dst, len, st);
	}
	static int decrypt(const unsigned char *src, unsigned char *dst, unsigned long len, state *st)
	{
		return ecb_decrypt(src, dst, len, st);
	}
	static int done(state *st) { return ecb_done(st); }
};

using ecb = ltc_block_mode<ecb_mode>;

} // namespace

TEE_Result crypto_aes_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return ecb::alloc_ctx(ctx, "aes", false);
}

TEE_Result crypto_des_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return ecb::alloc_ctx(ctx, "des", false);
}

TEE_Result crypto_des3_ecb_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return ecb::alloc_ctx(ctx, "3des", true);
}
