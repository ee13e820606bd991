// The record an ECC driver registers under CRYPTO_ECC. The driver fills
// and frees the keys' numbers; the bridge checks arguments and sizes and
// installs its own operations in the keys.
#pragma once
#include <crypto/crypto.h>
#include <drivers/crypto/drvcrypt.h>

// size_sec is the curve's size in bytes; signatures are r || s, each that
// long.
struct drvcrypt_sign_data {
	uint32_t algo;
	void *key;
	size_t size_sec;
	struct drvcrypt_buf message;
	struct drvcrypt_buf signature;
};

struct drvcrypt_secret_data {
	void *key_priv;
	void *key_pub;
	size_t size_sec;
	struct drvcrypt_buf secret;
};

// SM2 encryption: the ciphertext here is the one after its format byte.
struct drvcrypt_ecc_ed {
	uint32_t algo;
	void *key;
	size_t size_sec;
	struct drvcrypt_buf plaintext;
	struct drvcrypt_buf ciphertext;
};

// A null slot is an operation the driver does not offer.
struct drvcrypt_ecc {
	TEE_Result (*alloc_keypair)(struct ecc_keypair *key, uint32_t type, size_t size_bits);
	TEE_Result (*alloc_publickey)(struct ecc_public_key *key, uint32_t type,
				      size_t size_bits);
	void (*free_publickey)(struct ecc_public_key *key);
	TEE_Result (*gen_keypair)(struct ecc_keypair *key, size_t size_bits);
	TEE_Result (*sign)(struct drvcrypt_sign_data *sdata);
	TEE_Result (*verify)(struct drvcrypt_sign_data *sdata);
	TEE_Result (*shared_secret)(struct drvcrypt_secret_data *sdata);
	TEE_Result (*encrypt)(struct drvcrypt_ecc_ed *cdata);
	TEE_Result (*decrypt)(struct drvcrypt_ecc_ed *cdata);
};

static inline TEE_Result drvcrypt_register_ecc(const struct drvcrypt_ecc *ops)
{
	return drvcrypt_register(CRYPTO_ECC, (void *)ops);
}
