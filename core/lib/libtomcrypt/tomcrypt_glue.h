// Shared by the LibTomCrypt glue files.
#pragma once
#include <tomcrypt.h>

extern "C" {
// LibTomCrypt's random source: every byte from crypto_rng_read.
extern const struct ltc_prng_descriptor prng_crypto_desc;
}
