// What the kernel gives libsodium's and wolfCrypt's curve code in place of
// the library members that would bring host calls with them.
#include <crypto/crypto.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {

// The only utility libsodium's scalar multiplication calls; its own member
// also holds the guarded heap, the system random source and locks.
int sodium_is_zero(const unsigned char *n, const size_t nlen)
{
	unsigned char d = 0;

	for (size_t i = 0; i < nlen; i++)
		d |= n[i];
	return 1 & ((d - 1) >> 8);
}

// No CPU feature probe runs in the kernel: the portable code serves.
int sodium_runtime_has_avx(void)
{
	return 0;
}

// wolfCrypt's key generation draws from here; the kernel's only random
// source is the hardware generator, and wolfCrypt's own RNG reads files.
int wc_RNG_GenerateBlock(void *rng, uint8_t *b, uint32_t sz)
{
	return crypto_rng_read(b, sz) ? -1 : 0;
}
}
