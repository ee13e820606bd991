// GHASH multiplication by H with 4-bit tables: 256 bytes per key, and a
// 16-entry reduction table, instead of one shift and reduction per bit.
#include <crypto/crypto_impl.h>
#include <crypto/internal_aes_gcm.h>
#include <string_ext.h>

// The reduction of the 4 bits a right shift by 4 drops off, as it lands
// in bits 48 to 63 of the high half.
static const uint16_t last4[16] = {
	0x0000, 0x1c20, 0x3840, 0x2460, 0x7080, 0x6ca0, 0x48c0, 0x54e0,
	0xe100, 0xfd20, 0xd940, 0xc560, 0x9180, 0x8da0, 0xa9c0, 0xb5e0,
};

// Bit order is reflected in GHASH: entry 8 is H itself, entries 4, 2, 1
// are H times x, x^2, x^3, and the rest follow by linearity.
void internal_aes_gcm_ghash_gen_tbl(struct internal_ghash_key *ghash_key,
				    const struct internal_aes_gcm_key *key)
{
	alignas(8) uint8_t h[TEE_AES_BLOCK_SIZE] = { };
	uint64_t vh = 0, vl = 0;

	crypto_aes_enc_block(key->data, sizeof(key->data), key->rounds, h, h);
	vh = gcm_get_be64(h);
	vl = gcm_get_be64(h + 8);

	ghash_key->HH[0] = 0;
	ghash_key->HL[0] = 0;
	ghash_key->HH[8] = vh;
	ghash_key->HL[8] = vl;
	for (unsigned int i = 4; i > 0; i >>= 1) {
		uint64_t reduce = (vl & 1) ? UINT64_C(0xe1) << 56 : 0;

		vl = vh << 63 | vl >> 1;
		vh = vh >> 1 ^ reduce;
		ghash_key->HH[i] = vh;
		ghash_key->HL[i] = vl;
	}
	for (unsigned int i = 2; i <= 8; i <<= 1) {
		for (unsigned int j = 1; j < i; j++) {
			ghash_key->HH[i + j] = ghash_key->HH[i] ^ ghash_key->HH[j];
			ghash_key->HL[i + j] = ghash_key->HL[i] ^ ghash_key->HL[j];
		}
	}
	memzero_explicit(h, sizeof(h));
}

static inline void ghash_shift4(uint64_t *zh, uint64_t *zl)
{
	unsigned int rem = *zl & 0xf;

	*zl = *zh << 60 | *zl >> 4;
	*zh = *zh >> 4 ^ (uint64_t)last4[rem] << 48;
}

// The nibbles of X are taken from the least significant end of its
// big-endian value: byte 15's low nibble, its high nibble, byte 14's low
// nibble, and on to byte 0's high nibble.
void internal_aes_gcm_ghash_mult_tbl(const struct internal_ghash_key *ghash_key,
				     const unsigned char x[16], unsigned char out[16])
{
	const uint64_t halves[2] = { gcm_get_be64(x + 8), gcm_get_be64(x) };
	unsigned int n = halves[0] & 0xf;
	uint64_t zh = ghash_key->HH[n];
	uint64_t zl = ghash_key->HL[n];

	for (unsigned int i = 1; i < 32; i++) {
		n = (halves[i / 16] >> (4 * (i % 16))) & 0xf;
		ghash_shift4(&zh, &zl);
		zh ^= ghash_key->HH[n];
		zl ^= ghash_key->HL[n];
	}
	gcm_put_be64(out, zh);
	gcm_put_be64(out + 8, zl);
}
