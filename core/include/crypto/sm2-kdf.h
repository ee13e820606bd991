// The key-derivation function of the SM2 standard (GB/T 32918), over SM3.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

// Fills t with tlen bytes: SM3(Z || ct) for ct = 1, 2, ... (32-bit
// big-endian), the last block cut. Errors are those of the SM3 context.
TEE_Result sm2_kdf(const uint8_t *Z, size_t Z_len, uint8_t *t, size_t tlen);
