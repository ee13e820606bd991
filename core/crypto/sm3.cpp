// The SM3 compression function, padding and HMAC (RFC 2104, block 64).
#include "sm3.h"

#include <string.h>
#include <string_ext.h>
#include <util.h>

// Computes SM3 over a byte stream and builds HMAC on top of it. sm3_update cuts the input into
// 64-byte blocks, keeps the remainder in buffer and passes whole blocks to sm3_process, which
// folds them into the state. sm3_final sends padding and bit length down the same path, so the
// message ends on a block boundary. HMAC uses one context for both passes, so its final restarts
// the hash between them.
static uint32_t rol(uint32_t x, unsigned int n)
{
	// The round loop passes counts up to 63, so j = 33 rotates by 1. j = 32 becomes 0, which needs
	// its own branch because shifting a 32-bit value by 32 is undefined.
	n &= 31;
	return n ? (x << n) | (x >> (32 - n)) : x;
}

static uint32_t p0(uint32_t x) { return x ^ rol(x, 9) ^ rol(x, 17); }
static uint32_t p1(uint32_t x) { return x ^ rol(x, 15) ^ rol(x, 23); }

static void sm3_process(struct sm3_context *ctx, const uint8_t *data)
{
	// Round j also reads w[j + 4], so round 63 needs w[67].
	uint32_t w[68];
	uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
	uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];

	for (int j = 0; j < 16; j++)
		w[j] = get_be32(data + 4 * j);
	for (int j = 16; j < 68; j++)
		w[j] = p1(w[j - 16] ^ w[j - 9] ^ rol(w[j - 3], 15)) ^ rol(w[j - 13], 7) ^ w[j - 6];
	for (int j = 0; j < 64; j++) {
		uint32_t t = j < 16 ? 0x79CC4519 : 0x7A879D8A;
		uint32_t ss1 = rol(rol(a, 12) + e + rol(t, j), 7);
		uint32_t ss2 = ss1 ^ rol(a, 12);
		uint32_t ff = j < 16 ? a ^ b ^ c : (a & b) | (a & c) | (b & c);
		uint32_t gg = j < 16 ? e ^ f ^ g : (e & f) | (~e & g);
		uint32_t tt1 = ff + d + ss2 + (w[j] ^ w[j + 4]);
		uint32_t tt2 = gg + h + ss1 + w[j];

		d = c;
		c = rol(b, 9);
		b = a;
		a = tt1;
		h = g;
		g = rol(f, 19);
		f = e;
		e = p0(tt2);
	}
	ctx->state[0] ^= a;
	ctx->state[1] ^= b;
	ctx->state[2] ^= c;
	ctx->state[3] ^= d;
	ctx->state[4] ^= e;
	ctx->state[5] ^= f;
	ctx->state[6] ^= g;
	ctx->state[7] ^= h;
	memzero_explicit(w, sizeof(w));
}

void sm3_init(struct sm3_context *ctx)
{
	static const uint32_t iv[8] = { 0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
					0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E };

	ctx->total[0] = 0;
	ctx->total[1] = 0;
	memcpy(ctx->state, iv, sizeof(iv));
}

void sm3_update(struct sm3_context *ctx, const uint8_t *input, size_t ilen)
{
	size_t left = ctx->total[0] % SM3_BLOCK_SIZE;
	size_t fill = SM3_BLOCK_SIZE - left;
	// Joined to 64 bits so that a carry reaches the high word: 0xFFFFFFC0 + 0x40 gives low 0, high
	// 1.
	uint64_t total = ((uint64_t)ctx->total[1] << 32 | ctx->total[0]) + ilen;

	if (!ilen)
		return;
	ctx->total[0] = (uint32_t)total;
	ctx->total[1] = (uint32_t)(total >> 32);
	// With 60 bytes held and 10 arriving, 4 complete the block and the other 6 restart the buffer
	// at offset 0.
	if (left && ilen >= fill) {
		memcpy(ctx->buffer + left, input, fill);
		sm3_process(ctx, ctx->buffer);
		input += fill;
		ilen -= fill;
		left = 0;
	}
	for (; ilen >= SM3_BLOCK_SIZE; input += SM3_BLOCK_SIZE, ilen -= SM3_BLOCK_SIZE)
		sm3_process(ctx, input);
	if (ilen)
		memcpy(ctx->buffer + left, input, ilen);
}

void sm3_final(struct sm3_context *ctx, uint8_t *output)
{
	static const uint8_t padding[SM3_BLOCK_SIZE] = { 0x80 };
	uint8_t msglen[8];
	// The bit length is taken before padding, because sm3_update adds the padding to total as
	// well.
	uint32_t high = ctx->total[1] << 3 | ctx->total[0] >> 29;
	uint32_t low = ctx->total[0] << 3;
	size_t last = ctx->total[0] % SM3_BLOCK_SIZE;
	// Pads up to 56 modulo 64, leaving 8 bytes for the length: last = 55 adds 1 byte, last = 56
	// adds 64 and spills into another block.
	size_t padn = last < 56 ? 56 - last : 120 - last;

	put_be32(msglen, high);
	put_be32(msglen + 4, low);
	sm3_update(ctx, padding, padn);
	sm3_update(ctx, msglen, sizeof(msglen));
	for (int i = 0; i < 8; i++)
		put_be32(output + 4 * i, ctx->state[i]);
}

void sm3(const uint8_t *input, size_t ilen, uint8_t *output)
{
	struct sm3_context ctx;

	sm3_init(&ctx);
	sm3_update(&ctx, input, ilen);
	sm3_final(&ctx, output);
	memzero_explicit(&ctx, sizeof(ctx));
}

void sm3_hmac_init(struct sm3_context *ctx, const uint8_t *key, size_t keylen)
{
	uint8_t sum[SM3_DIGEST_SIZE];

	if (keylen > SM3_BLOCK_SIZE) {
		sm3(key, keylen, sum);
		key = sum;
		keylen = SM3_DIGEST_SIZE;
	}
	memset(ctx->ipad, 0x36, SM3_BLOCK_SIZE);
	memset(ctx->opad, 0x5C, SM3_BLOCK_SIZE);
	for (size_t i = 0; i < keylen; i++) {
		ctx->ipad[i] ^= key[i];
		ctx->opad[i] ^= key[i];
	}
	sm3_init(ctx);
	sm3_update(ctx, ctx->ipad, SM3_BLOCK_SIZE);
	memzero_explicit(sum, sizeof(sum));
}

void sm3_hmac_update(struct sm3_context *ctx, const uint8_t *input, size_t ilen)
{
	sm3_update(ctx, input, ilen);
}

void sm3_hmac_final(struct sm3_context *ctx, uint8_t *output)
{
	uint8_t inner[SM3_DIGEST_SIZE];

	sm3_final(ctx, inner);
	// Resets only total and state, so opad is still there for the outer pass.
	sm3_init(ctx);
	sm3_update(ctx, ctx->opad, SM3_BLOCK_SIZE);
	sm3_update(ctx, inner, SM3_DIGEST_SIZE);
	sm3_final(ctx, output);
	memzero_explicit(inner, sizeof(inner));
}
