// AES, DES and triple DES in CBC mode over LibTomCrypt; the IV is one block.
#include "block_mode.h"

namespace {

// Supplies the CBC traits from which ltc_block_mode builds a complete cipher provider. The
// allocators below share that provider and differ only in the cipher name and the triple DES flag.
struct cbc_mode {
	using state = symmetric_CBC;
	static constexpr bool iv_is_block = true;

	static int start(int idx, const uint8_t *iv, const unsigned char *key, int len, state *st)
	{
		// The 0 selects the cipher's default number of rounds.
		return cbc_start(idx, iv, key, len, 0, st);
	}
	static int encrypt(const unsigned char *src, unsigned char *dst, unsigned long len, state *st)
	{
		return cbc_encrypt(src, dst, len, st);
	}
	static int decrypt(const unsigned char *src, unsigned char *dst, unsigned long len, state *st)
	{
		return cbc_decrypt(src, dst, len, st);
	}
	static int done(state *st) { return cbc_done(st); }
};

using cbc = ltc_block_mode<cbc_mode>;

} // namespace

TEE_Result crypto_aes_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return cbc::alloc_ctx(ctx, "aes", false);
}

TEE_Result crypto_des_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	return cbc::alloc_ctx(ctx, "des", false);
}

TEE_Result crypto_des3_cbc_alloc_ctx(struct crypto_cipher_ctx **ctx)
{
	// The flag makes init pass the key through ltc_des3_key first.
	return cbc::alloc_ctx(ctx, "3des", true);
}
