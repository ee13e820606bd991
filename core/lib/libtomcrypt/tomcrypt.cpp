// Software crypto start-up: the bignum pool and LibTomCrypt's descriptor
// tables, and the random source LibTomCrypt sees.
#include "mpi_mem.h"
#include "tomcrypt_glue.h"

#include <crypto/crypto.h>
#include <kernel/panic.h>
#include <trace.h>

// No software PRNG state exists: every random byte LibTomCrypt uses comes
// from the hardware source.
static int prng_crypto_start(prng_state *) { return CRYPT_OK; }
static int prng_crypto_add_entropy(const unsigned char *, unsigned long, prng_state *)
{
	return CRYPT_OK;
}
static int prng_crypto_ready(prng_state *) { return CRYPT_OK; }
static int prng_crypto_done(prng_state *) { return CRYPT_OK; }
static int prng_crypto_export(unsigned char *, unsigned long *, prng_state *) { return CRYPT_OK; }
static int prng_crypto_import(const unsigned char *, unsigned long, prng_state *) { return CRYPT_OK; }
static int prng_crypto_test(void) { return CRYPT_OK; }

static unsigned long prng_crypto_read(unsigned char *out, unsigned long outlen, prng_state *)
{
	if (crypto_rng_read(out, outlen))
		return 0;
	return outlen;
}

const struct ltc_prng_descriptor prng_crypto_desc = {
	.name = "prng_crypto",
	.export_size = 64,
	.start = prng_crypto_start,
	.add_entropy = prng_crypto_add_entropy,
	.ready = prng_crypto_ready,
	.read = prng_crypto_read,
	.done = prng_crypto_done,
	.pexport = prng_crypto_export,
	.pimport = prng_crypto_import,
	.test = prng_crypto_test,
};

// LibTomCrypt's argument checks end here instead of in the host's stderr
// and abort.
void crypt_argchk(const char *v, const char *s, int d)
{
	EMSG("LibTomCrypt: check '%s' failed at %s:%d", v, s, d);
	panic();
}

TEE_Result crypto_init(void)
{
	static const struct ltc_cipher_descriptor *const ciphers[] = {
		&aes_desc, &des_desc, &des3_desc,
	};
	static const struct ltc_hash_descriptor *const hashes[] = {
		&md5_desc, &sha1_desc, &sha224_desc, &sha256_desc, &sha384_desc,
		&sha512_desc, &sha3_224_desc, &sha3_256_desc, &sha3_384_desc,
		&sha3_512_desc,
	};

	init_mp_tomcrypt();
	for (const struct ltc_cipher_descriptor *c : ciphers)
		register_cipher(c);
	for (const struct ltc_hash_descriptor *h : hashes)
		register_hash(h);
	register_prng(&prng_crypto_desc);
	return TEE_SUCCESS;
}
