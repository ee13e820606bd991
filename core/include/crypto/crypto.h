// The kernel's crypto interface.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <tee_api_types.h>

extern "C" {
// The only source of random bytes; TEE_ERROR_NOT_SUPPORTED until the
// hardware generator has probed.
TEE_Result crypto_rng_read(void *buf, size_t len);
bool crypto_rng_hw_is_registered(void);
}
