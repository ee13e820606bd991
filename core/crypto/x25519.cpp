// X25519 (RFC 7748) over libsodium's scalar multiplication, which clamps
// the scalar itself, so RFC 7748's unclamped vector scalars work as given.
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <sodium/crypto_scalarmult_curve25519.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <tee_api_defines.h>

#define X25519_KEY_SIZE 32

TEE_Result crypto_acipher_alloc_x25519_keypair(struct montgomery_keypair *key,
					       size_t key_size)
{
	if (!key || key_size / 8 != X25519_KEY_SIZE)
		return TEE_ERROR_BAD_PARAMETERS;
	memset(key, 0, sizeof(*key));
	return crypto_alloc_key_pair_bytes(&key->priv, X25519_KEY_SIZE, &key->pub, X25519_KEY_SIZE);
}

TEE_Result crypto_acipher_gen_x25519_key(struct montgomery_keypair *key, size_t key_size)
{
	uint8_t priv[X25519_KEY_SIZE];
	uint8_t pub[X25519_KEY_SIZE];
	TEE_Result res = TEE_SUCCESS;

	if (!key || key_size / 8 != X25519_KEY_SIZE)
		return TEE_ERROR_BAD_PARAMETERS;
	res = crypto_rng_read(priv, sizeof(priv));
	if (!res && crypto_scalarmult_curve25519_base(pub, priv))
		res = TEE_ERROR_BAD_PARAMETERS;
	if (!res) {
		memcpy(key->priv, priv, sizeof(priv));
		memcpy(key->pub, pub, sizeof(pub));
	}
	memzero_explicit(priv, sizeof(priv));
	return res;
}

// libsodium refuses an all-zero result (a peer point of small order); the
// check is repeated here in constant time so that nothing depends on it.
TEE_Result crypto_acipher_x25519_shared_secret(struct montgomery_keypair *private_key,
					       void *public_key, void *secret,
					       unsigned long *secret_len)
{
	static const uint8_t zero[X25519_KEY_SIZE] = { };
	uint8_t out[X25519_KEY_SIZE];
	TEE_Result res = TEE_SUCCESS;

	if (!private_key || !private_key->priv || !public_key || !secret || !secret_len)
		return TEE_ERROR_BAD_PARAMETERS;
	if (*secret_len < X25519_KEY_SIZE)
		return TEE_ERROR_BAD_PARAMETERS;
	if (crypto_scalarmult_curve25519(out, private_key->priv, (const uint8_t *)public_key) ||
	    !consttime_memcmp(out, zero, sizeof(out))) {
		res = TEE_ERROR_SECURITY;
	} else {
		memcpy(secret, out, sizeof(out));
		*secret_len = sizeof(out);
	}
	memzero_explicit(out, sizeof(out));
	return res;
}
