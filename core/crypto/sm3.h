// The SM3 hash of GB/T 32905 and its HMAC, the kernel's own code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SM3_BLOCK_SIZE 64
#define SM3_DIGEST_SIZE 32

struct sm3_context {
	uint32_t total[2]; // byte count, low word first
	uint32_t state[8];
	uint8_t buffer[SM3_BLOCK_SIZE];
	uint8_t ipad[SM3_BLOCK_SIZE];
	uint8_t opad[SM3_BLOCK_SIZE];
};

void sm3_init(struct sm3_context *ctx);
void sm3_update(struct sm3_context *ctx, const uint8_t *input, size_t ilen);
// Writes SM3_DIGEST_SIZE bytes.
void sm3_final(struct sm3_context *ctx, uint8_t *output);
// One call; the context is wiped.
void sm3(const uint8_t *input, size_t ilen, uint8_t *output);

void sm3_hmac_init(struct sm3_context *ctx, const uint8_t *key, size_t keylen);
void sm3_hmac_update(struct sm3_context *ctx, const uint8_t *input, size_t ilen);
void sm3_hmac_final(struct sm3_context *ctx, uint8_t *output);
