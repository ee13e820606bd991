// AES block helpers for the kernel's own AES-GCM: the encryption key
// schedule of LibTomCrypt's AES, and one block with such a schedule.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <kernel/panic.h>
#include <string.h>
#include <string_ext.h>

#include "tomcrypt_glue.h"

TEE_Result crypto_aes_expand_enc_key(const void *key, size_t key_len, void *enc_key,
				     size_t enc_keylen, unsigned int *rounds)
{
	symmetric_key skey;

	if (enc_keylen < sizeof(skey.rijndael.eK))
		return TEE_ERROR_BAD_PARAMETERS;
	if (aes_setup((const unsigned char *)key, (int)key_len, 0, &skey) != CRYPT_OK)
		return TEE_ERROR_BAD_PARAMETERS;
	memcpy(enc_key, skey.rijndael.eK, sizeof(skey.rijndael.eK));
	*rounds = (unsigned int)skey.rijndael.Nr;
	memzero_explicit(&skey, sizeof(skey));
	return TEE_SUCCESS;
}

// Only the encryption half of the schedule is loaded (and wiped): the
// block encryption reads nothing else.
void crypto_aes_enc_block(const void *enc_key, size_t enc_keylen, unsigned int rounds,
			  const void *src, void *dst)
{
	symmetric_key skey;

	assert(enc_keylen >= sizeof(skey.rijndael.eK));
	memcpy(skey.rijndael.eK, enc_key, sizeof(skey.rijndael.eK));
	skey.rijndael.Nr = (int)rounds;
	if (aes_ecb_encrypt((const unsigned char *)src, (unsigned char *)dst, &skey) != CRYPT_OK)
		panic();
	memzero_explicit(skey.rijndael.eK, sizeof(skey.rijndael.eK));
}
