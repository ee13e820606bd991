// The SM2 KDF: counter-mode SM3 through the crypto interface's hash.
#include <crypto/crypto.h>
#include <crypto/sm2-kdf.h>
#include <string.h>
#include <string_ext.h>
#include <tee_api_defines.h>

// Fills t with the hashes of Z followed by a big-endian 32-bit counter that starts at 1, reusing
// one hash context for all blocks. For a tlen of 40, counter 1 gives 32 bytes and counter 2 the
// last 8.
TEE_Result sm2_kdf(const uint8_t *Z, size_t Z_len, uint8_t *t, size_t tlen)
{
	void *ctx = nullptr;
	uint8_t block[32];
	uint8_t ct_be[4];
	uint32_t ct = 1;
	TEE_Result res = TEE_SUCCESS;

	if (!tlen)
		return TEE_SUCCESS;
	res = crypto_hash_alloc_ctx(&ctx, TEE_ALG_SM3);
	if (res)
		return res;
	for (size_t done = 0; done < tlen; done += sizeof(block), ct++) {
		size_t n = tlen - done < sizeof(block) ? tlen - done : sizeof(block);

		ct_be[0] = ct >> 24;
		ct_be[1] = ct >> 16;
		ct_be[2] = ct >> 8;
		ct_be[3] = ct;
		res = crypto_hash_init(ctx);
		if (!res)
			res = crypto_hash_update(ctx, Z, Z_len);
		if (!res)
			res = crypto_hash_update(ctx, ct_be, sizeof(ct_be));
		if (res)
			break;
		if (n == sizeof(block)) {
			res = crypto_hash_final(ctx, t + done, n);
		} else {
			// A short last block is hashed in full into block, so only the wanted bytes reach t.
			res = crypto_hash_final(ctx, block, sizeof(block));
			if (!res)
				memcpy(t + done, block, n);
		}
		if (res)
			break;
	}
	memzero_explicit(block, sizeof(block));
	crypto_hash_free_ctx(ctx);
	return res;
}
