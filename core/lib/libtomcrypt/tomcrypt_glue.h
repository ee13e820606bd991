// Shared by the LibTomCrypt glue files.
#pragma once
#include <stdlib.h>
#include <tee_api_defines.h>
#include <tee_api_types.h>
#include <tomcrypt.h>

extern "C" {
// LibTomCrypt's random source: every byte from crypto_rng_read.
extern const struct ltc_prng_descriptor prng_crypto_desc;
}

// Two-key triple DES: a 16-byte key K1 || K2 is used as K1 || K2 || K1.
// Returns the key LibTomCrypt is given and sets its length; buf is where a
// widened key goes (wipe it after use).
static inline const unsigned char *ltc_des3_key(const unsigned char *key, size_t *len,
						unsigned char buf[24])
{
	if (*len != 16)
		return key;
	for (size_t i = 0; i < 16; i++)
		buf[i] = key[i];
	for (size_t i = 0; i < 8; i++)
		buf[16 + i] = key[i];
	*len = 24;
	return buf;
}

// A zeroed context over LibTomCrypt's cipher name: Ctx has the interface's
// base as member ctx and the cipher's index as cipher_idx.
template <typename Ctx, typename Ops>
static inline TEE_Result ltc_alloc_cipher_ctx(Ctx **made, const char *name, const Ops *ops)
{
	int idx = find_cipher(name);
	Ctx *c = nullptr;

	if (idx < 0)
		return TEE_ERROR_NOT_SUPPORTED;
	c = (Ctx *)calloc(1, sizeof(*c));
	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	c->ctx.ops = ops;
	c->cipher_idx = idx;
	*made = c;
	return TEE_SUCCESS;
}
