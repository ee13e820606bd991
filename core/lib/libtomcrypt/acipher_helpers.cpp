// Number allocation for the public-key records and the random source of
// the public-key glue.
#include "acipher_helpers.h"

#include <conf.h>

// Gives the public-key glue all-or-nothing number allocation, a lookup of its random source and
// one mapping from verification outcomes to TEE results.
TEE_Result acipher_alloc_bignums(struct bignum **const nums[], size_t count)
{
	for (size_t i = 0; i < count; i++) {
		*nums[i] = crypto_bignum_allocate(CFG_CORE_BIGNUM_MAX_BITS);
		if (!*nums[i]) {
			// Passing i frees just the entries already made: a failure at index 2 releases 0 and
			// 1.
			acipher_free_bignums(nums, i);
			return TEE_ERROR_OUT_OF_MEMORY;
		}
	}
	return TEE_SUCCESS;
}

void acipher_free_bignums(struct bignum **const nums[], size_t count)
{
	for (size_t i = 0; i < count; i++)
		if (*nums[i])
			crypto_bignum_free(nums[i]);
}

int acipher_prng_index(void)
{
	return find_prng("prng_crypto");
}

TEE_Result acipher_verify_result(int ltc_res, int stat)
{
	if (ltc_res == CRYPT_OK && stat == 1)
		return TEE_SUCCESS;
	// CRYPT_OK gets here when the check ran but stat was not 1.
	if (ltc_res == CRYPT_OK || ltc_res == CRYPT_INVALID_PACKET ||
	    ltc_res == CRYPT_PK_INVALID_SIZE)
		return TEE_ERROR_SIGNATURE_INVALID;
	return TEE_ERROR_GENERIC;
}
