// SM4's key schedule, rounds and modes.
#include "sm4.h"

#include <assert.h>
#include <string.h>
#include <string_ext.h>
#include <util.h>

// Implements the SM4 block cipher and four modes over it. setkey expands a key into 32 round keys,
// and sm4_one_round, despite its name, runs all 32 rounds on one block; encryption and decryption
// differ only in the order of those keys. The modes step through the data block by block and,
// apart from ECB, write their chaining value, counter or tweak back to the caller's array so that
// a later call can continue. CBC and XTS also read the mode field set with the key, so schedule
// and mode have to come from the same setkey call.
static const uint8_t sbox[256] = {
	0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
	0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
	0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
	0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
	0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
	0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
	0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
	0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
	0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
	0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
	0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
	0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
	0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
	0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
	0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
	0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

static const uint32_t fk[4] = { 0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC };

// n has to be 1 to 31, as 0 would shift right by 32, which is undefined; the callers pass
// constants from 2 to 24.
static uint32_t rol(uint32_t x, unsigned int n) { return (x << n) | (x >> (32 - n)); }

static uint32_t tau(uint32_t a)
{
	return (uint32_t)sbox[a >> 24] << 24 | (uint32_t)sbox[(a >> 16) & 0xff] << 16 |
	       (uint32_t)sbox[(a >> 8) & 0xff] << 8 | sbox[a & 0xff];
}

static uint32_t round_t(uint32_t a)
{
	uint32_t b = tau(a);

	return b ^ rol(b, 2) ^ rol(b, 10) ^ rol(b, 18) ^ rol(b, 24);
}

static uint32_t key_t(uint32_t a)
{
	uint32_t b = tau(a);

	return b ^ rol(b, 13) ^ rol(b, 23);
}

// CK: byte j of word i is (4i + j) * 7 mod 256.
static uint32_t ck(int i)
{
	uint32_t v = 0;

	// For i = 1 the bytes are 28, 35, 42 and 49, giving 0x1C232A31; the cast to uint8_t does the
	// reduction modulo 256.
	for (int j = 0; j < 4; j++)
		v = v << 8 | (uint8_t)((4 * i + j) * 7);
	return v;
}

static void setkey(uint32_t sk[32], const uint8_t key[SM4_KEY_SIZE])
{
	// Four masked key words followed by the 32 round keys, each computed from the four words
	// before it.
	uint32_t k[36];

	for (int i = 0; i < 4; i++)
		k[i] = get_be32(key + 4 * i) ^ fk[i];
	for (int i = 0; i < 32; i++) {
		k[i + 4] = k[i] ^ key_t(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ ck(i));
		sk[i] = k[i + 4];
	}
	memzero_explicit(k, sizeof(k));
}

void sm4_setkey_enc(struct sm4_context *ctx, const uint8_t key[SM4_KEY_SIZE])
{
	ctx->mode = SM4_ENCRYPT;
	setkey(ctx->sk, key);
}

void sm4_setkey_dec(struct sm4_context *ctx, const uint8_t key[SM4_KEY_SIZE])
{
	ctx->mode = SM4_DECRYPT;
	setkey(ctx->sk, key);
	// Sixteen swaps reverse the 32 keys; running i on to 31 would swap each pair back.
	for (int i = 0; i < 16; i++) {
		uint32_t t = ctx->sk[i];

		ctx->sk[i] = ctx->sk[31 - i];
		ctx->sk[31 - i] = t;
	}
}

static void sm4_one_round(const uint32_t sk[32], const uint8_t *input, uint8_t *output)
{
	// The whole block is loaded before output is written, so both may be the same buffer, as
	// xts_block relies on.
	uint32_t x[4];

	for (int i = 0; i < 4; i++)
		x[i] = get_be32(input + 4 * i);
	for (int i = 0; i < 32; i++) {
		uint32_t n = x[0] ^ round_t(x[1] ^ x[2] ^ x[3] ^ sk[i]);

		x[0] = x[1];
		x[1] = x[2];
		x[2] = x[3];
		x[3] = n;
	}
	// The words leave in reverse order, which is what lets the same rounds undo themselves when
	// the keys are reversed.
	for (int i = 0; i < 4; i++)
		put_be32(output + 4 * i, x[3 - i]);
}

static void xor_block(uint8_t *dst, const uint8_t *a, const uint8_t *b)
{
	for (int i = 0; i < SM4_BLOCK_SIZE; i++)
		dst[i] = a[i] ^ b[i];
}

void sm4_crypt_ecb(struct sm4_context *ctx, size_t length, const uint8_t *input,
		   uint8_t *output)
{
	assert(!(length % 16));
	for (; length; length -= SM4_BLOCK_SIZE, input += SM4_BLOCK_SIZE, output += SM4_BLOCK_SIZE)
		sm4_one_round(ctx->sk, input, output);
}

void sm4_crypt_cbc(struct sm4_context *ctx, size_t length, uint8_t iv[SM4_BLOCK_SIZE],
		   const uint8_t *input, uint8_t *output)
{
	uint8_t tmp[SM4_BLOCK_SIZE];

	assert(!(length % 16));
	for (; length; length -= SM4_BLOCK_SIZE, input += SM4_BLOCK_SIZE, output += SM4_BLOCK_SIZE) {
		if (ctx->mode == SM4_ENCRYPT) {
			xor_block(tmp, input, iv);
			sm4_one_round(ctx->sk, tmp, output);
			memcpy(iv, output, SM4_BLOCK_SIZE);
		} else {
			// Kept aside: input and output may be the same buffer.
			memcpy(tmp, input, SM4_BLOCK_SIZE);
			sm4_one_round(ctx->sk, input, output);
			// iv still holds the previous ciphertext block here, so it must be used before tmp
			// replaces it.
			xor_block(output, output, iv);
			memcpy(iv, tmp, SM4_BLOCK_SIZE);
		}
	}
}

static void ctr_inc(uint8_t ctr[SM4_BLOCK_SIZE])
{
	// The carry moves left only when a byte wraps to 0: an ending of 00 FF becomes 01 00, and a
	// counter of all FF wraps to all zeros.
	for (int i = SM4_BLOCK_SIZE - 1; i >= 0; i--)
		if (++ctr[i])
			break;
}

void sm4_crypt_ctr(struct sm4_context *ctx, size_t length, uint8_t ctr[SM4_BLOCK_SIZE],
		   const uint8_t *input, uint8_t *output)
{
	uint8_t ks[SM4_BLOCK_SIZE];

	assert(!(length % 16));
	for (; length; length -= SM4_BLOCK_SIZE, input += SM4_BLOCK_SIZE, output += SM4_BLOCK_SIZE) {
		sm4_one_round(ctx->sk, ctr, ks);
		ctr_inc(ctr);
		xor_block(output, input, ks);
	}
	memzero_explicit(ks, sizeof(ks));
}

// Multiplication by x in GF(2^128), bytes least significant first.
static void xts_mult_x(uint8_t t[SM4_BLOCK_SIZE])
{
	uint8_t carry = 0;

	// Bit 7 of each byte moves into bit 0 of the next: a lone 0x80 in byte 0 becomes 0x01 in byte
	// 1. A bit leaving byte 15 is folded back into byte 0 as 0x87.
	for (int i = 0; i < SM4_BLOCK_SIZE; i++) {
		uint8_t next = t[i] >> 7;

		t[i] = (uint8_t)(t[i] << 1 | carry);
		carry = next;
	}
	if (carry)
		t[0] ^= 0x87;
}

static void xts_block(const uint32_t sk[32], const uint8_t t[SM4_BLOCK_SIZE],
		      const uint8_t *input, uint8_t *output)
{
	uint8_t tmp[SM4_BLOCK_SIZE];

	xor_block(tmp, input, t);
	sm4_one_round(sk, tmp, tmp);
	xor_block(output, tmp, t);
}

void sm4_crypt_xts(struct sm4_context *ctx, struct sm4_context *ctx_ek,
		   struct sm4_context *ctx_dk, size_t len, uint8_t iv[SM4_BLOCK_SIZE],
		   const uint8_t *input, uint8_t *output)
{
	size_t blocks = len / SM4_BLOCK_SIZE;
	size_t r = len % SM4_BLOCK_SIZE;
	uint8_t t[SM4_BLOCK_SIZE];
	uint8_t tt[SM4_BLOCK_SIZE];
	uint8_t buf[SM4_BLOCK_SIZE];

	assert(len >= SM4_BLOCK_SIZE);
	sm4_one_round(ctx_ek->sk, iv, t);
	// Decryption with stealing handles the last full block apart.
	if (r && ctx->mode == SM4_DECRYPT)
		blocks--;
	// For 40 bytes, encryption runs two blocks here; decryption runs one and leaves bytes 16 to 39
	// to the last branch.
	for (; blocks; blocks--, input += SM4_BLOCK_SIZE, output += SM4_BLOCK_SIZE) {
		xts_block(ctx->sk, t, input, output);
		xts_mult_x(t);
	}
	if (!r) {
		// t is already the tweak of the following block; decrypting it gives the iv that the next
		// call encrypts back into this t.
		sm4_one_round(ctx_dk->sk, t, iv);
	} else if (ctx->mode == SM4_ENCRYPT) {
		uint8_t *prev = output - SM4_BLOCK_SIZE;

		// With 40 bytes, buf takes the 8 tail bytes and the last 8 of prev; the first 8 of prev
		// become the short final output, and buf is encrypted over prev. The tail is read first
		// because output may overlay input.
		memcpy(buf, input, r);
		memcpy(buf + r, prev + r, SM4_BLOCK_SIZE - r);
		memcpy(output, prev, r);
		xts_block(ctx->sk, t, buf, prev);
	} else {
		// The last two tweaks swap places: the last full ciphertext block was made with the later
		// one, so it is opened with tt, and the rebuilt block with t.
		memcpy(tt, t, SM4_BLOCK_SIZE);
		xts_mult_x(tt);
		xts_block(ctx->sk, tt, input, buf);
		// tt now serves as a data block. The input tail is read before the write at output +
		// SM4_BLOCK_SIZE, which would overwrite it when working in place.
		memcpy(tt, input + SM4_BLOCK_SIZE, r);
		memcpy(tt + r, buf + r, SM4_BLOCK_SIZE - r);
		memcpy(output + SM4_BLOCK_SIZE, buf, r);
		xts_block(ctx->sk, t, tt, output);
	}
	memzero_explicit(t, sizeof(t));
	memzero_explicit(tt, sizeof(tt));
	memzero_explicit(buf, sizeof(buf));
}
