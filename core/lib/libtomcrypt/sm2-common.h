// Helpers shared by the SM2 schemes: the curve's numbers and base point,
// fixed-width integers and LibTomCrypt's errors as results.
#pragma once
#include "acipher_helpers.h"

#include <string.h>
#include <tee_api_defines.h>

#define SM2_INT_SIZE 32

static inline TEE_Result sm2_ltc_result(int rc)
{
	return rc == CRYPT_MEM ? TEE_ERROR_OUT_OF_MEMORY : TEE_ERROR_BAD_STATE;
}

// p and n of the curve, its base point G and a point R for results.
static inline TEE_Result sm2_curve_numbers(const ltc_ecc_set_type *dp, void *p, void *n,
					   ecc_point **G, ecc_point **R)
{
	*G = ltc_ecc_new_point();
	*R = ltc_ecc_new_point();
	if (!*G || !*R)
		return TEE_ERROR_OUT_OF_MEMORY;
	if (mp_read_radix(p, dp->prime, 16) || mp_read_radix(n, dp->order, 16) ||
	    mp_read_radix((*G)->x, dp->Gx, 16) || mp_read_radix((*G)->y, dp->Gy, 16) ||
	    mp_set((*G)->z, 1))
		return TEE_ERROR_OUT_OF_MEMORY;
	return TEE_SUCCESS;
}

// a as 32 big-endian bytes, left-padded with zeros.
static inline TEE_Result sm2_write_int(void *a, uint8_t *out)
{
	unsigned long len = mp_unsigned_bin_size(a);

	if (len > SM2_INT_SIZE)
		return TEE_ERROR_BAD_STATE;
	memset(out, 0, SM2_INT_SIZE - len);
	if (mp_to_unsigned_bin(a, out + SM2_INT_SIZE - len))
		return TEE_ERROR_BAD_STATE;
	return TEE_SUCCESS;
}
