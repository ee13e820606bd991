// The SM4 block cipher of GB/T 32907 and its ECB, CBC, CTR and XTS modes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SM4_ENCRYPT 1
#define SM4_DECRYPT 0
#define SM4_BLOCK_SIZE 16
#define SM4_KEY_SIZE 16

struct sm4_context {
	int mode;
	uint32_t sk[32];
};

void sm4_setkey_enc(struct sm4_context *ctx, const uint8_t key[SM4_KEY_SIZE]);
void sm4_setkey_dec(struct sm4_context *ctx, const uint8_t key[SM4_KEY_SIZE]);

// length is a whole number of blocks.
void sm4_crypt_ecb(struct sm4_context *ctx, size_t length, const uint8_t *input,
		   uint8_t *output);
void sm4_crypt_cbc(struct sm4_context *ctx, size_t length, uint8_t iv[SM4_BLOCK_SIZE],
		   const uint8_t *input, uint8_t *output);
// ctx holds the encryption schedule; ctr counts over all 128 bits.
void sm4_crypt_ctr(struct sm4_context *ctx, size_t length, uint8_t ctr[SM4_BLOCK_SIZE],
		   const uint8_t *input, uint8_t *output);
// len is at least one block; ctx is the data key, ctx_ek and ctx_dk the
// tweak key's two schedules. A call ending on a block boundary leaves in iv
// what continues the tweak sequence in the next call.
void sm4_crypt_xts(struct sm4_context *ctx, struct sm4_context *ctx_ek,
		   struct sm4_context *ctx_dk, size_t len, uint8_t iv[SM4_BLOCK_SIZE],
		   const uint8_t *input, uint8_t *output);
