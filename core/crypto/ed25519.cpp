// Ed25519, Ed25519ctx and Ed25519ph (RFC 8032) over wolfCrypt; private keys
// are 32 random bytes from the hardware generator.
#include <crypto/crypto.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <tee_api_defines.h>
#include <wolfssl/options.h>
#include <wolfssl/wolfcrypt/ed25519.h>
#include <wolfssl/wolfcrypt/error-crypt.h>

// Signs and verifies by loading the caller's raw key bytes into a wolfCrypt key that lives on the
// stack for one call. The plain sign and verify functions are the ctx forms with no context and no
// prehash flag, so the choice of variant is made in one place for each direction. Buffers for a
// key must be allocated before it is generated or used. Key sizes are passed in bits and must be
// 256.
#define ED25519_KEY_BITS 256

// wolfCrypt refuses a null message even when it is empty, which RFC 8032
// signs like any other.
static const uint8_t *message_or_empty(const uint8_t *msg)
{
	// Static, so the returned pointer stays valid after the return. The byte is not part of the
	// message, whose length remains 0.
	static const uint8_t empty = 0;

	return msg ? msg : &empty;
}

TEE_Result crypto_acipher_alloc_ed25519_keypair(struct ed25519_keypair *key, size_t key_size)
{
	if (!key || key_size != ED25519_KEY_BITS)
		return TEE_ERROR_BAD_PARAMETERS;
	memset(key, 0, sizeof(*key));
	return crypto_alloc_key_pair_bytes(&key->priv, ED25519_KEY_SIZE, &key->pub,
					   ED25519_PUB_KEY_SIZE);
}

TEE_Result crypto_acipher_alloc_ed25519_public_key(struct ed25519_public_key *key,
						   size_t key_size)
{
	if (!key || key_size != ED25519_KEY_BITS)
		return TEE_ERROR_BAD_PARAMETERS;
	memset(key, 0, sizeof(*key));
	key->pub = (uint8_t *)calloc(1, ED25519_PUB_KEY_SIZE);
	return key->pub ? TEE_SUCCESS : TEE_ERROR_OUT_OF_MEMORY;
}

TEE_Result crypto_acipher_gen_ed25519_key(struct ed25519_keypair *key, size_t key_size)
{
	ed25519_key wc_key;
	uint8_t priv[ED25519_KEY_SIZE];
	TEE_Result res = TEE_SUCCESS;

	if (!key || key_size != ED25519_KEY_BITS)
		return TEE_ERROR_BAD_PARAMETERS;
	if (wc_ed25519_init(&wc_key))
		return TEE_ERROR_BAD_PARAMETERS;
	res = crypto_rng_read(priv, sizeof(priv));
	// The public key is written straight into the caller's buffer, but the private key is copied
	// only after both steps succeed. A failure therefore leaves key->priv as it was.
	if (!res && (wc_ed25519_import_private_only(priv, sizeof(priv), &wc_key) ||
		     wc_ed25519_make_public(&wc_key, key->pub, ED25519_PUB_KEY_SIZE)))
		res = TEE_ERROR_BAD_PARAMETERS;
	if (!res)
		memcpy(key->priv, priv, sizeof(priv));
	// Both copies of the private key on the stack are wiped on success and failure alike.
	memzero_explicit(priv, sizeof(priv));
	wc_ed25519_free(&wc_key);
	memzero_explicit(&wc_key, sizeof(wc_key));
	return res;
}

TEE_Result crypto_acipher_ed25519ctx_sign(struct ed25519_keypair *key, const uint8_t *msg,
					  size_t msg_len, uint8_t *sig, size_t *sig_len,
					  bool ph_flag, const uint8_t *ctx, size_t ctxlen)
{
	ed25519_key wc_key;
	word32 out_len = 0;
	int ret = 0;

	// RFC 8032 stores the context length in one byte. Without the limit, a length of 256 would
	// become 0 in the casts below.
	if (!key || !key->priv || !key->pub || !sig_len || ctxlen > 255)
		return TEE_ERROR_BAD_PARAMETERS;
	// Reports the 64 bytes needed, so a caller can ask for the size first and then call again.
	if (*sig_len < ED25519_SIG_SIZE) {
		*sig_len = ED25519_SIG_SIZE;
		return TEE_ERROR_SHORT_BUFFER;
	}
	if (wc_ed25519_init(&wc_key))
		return TEE_ERROR_BAD_PARAMETERS;
	out_len = (word32)*sig_len;
	msg = message_or_empty(msg);
	ret = wc_ed25519_import_private_key(key->priv, ED25519_KEY_SIZE, key->pub,
					    ED25519_PUB_KEY_SIZE, &wc_key);
	// No context and no flag selects plain Ed25519, and the flag selects Ed25519ph with or without
	// a context. A context without the flag selects Ed25519ctx, even if its length is 0, because
	// the pointer is tested and not ctxlen.
	if (!ret && !ctx && !ph_flag)
		ret = wc_ed25519_sign_msg(msg, (word32)msg_len, sig, &out_len, &wc_key);
	else if (!ret && ph_flag)
		ret = wc_ed25519ph_sign_msg(msg, (word32)msg_len, sig, &out_len, &wc_key, ctx,
					    (byte)ctxlen);
	else if (!ret)
		ret = wc_ed25519ctx_sign_msg(msg, (word32)msg_len, sig, &out_len, &wc_key, ctx,
					     (byte)ctxlen);
	wc_ed25519_free(&wc_key);
	memzero_explicit(&wc_key, sizeof(wc_key));
	if (ret)
		return TEE_ERROR_BAD_PARAMETERS;
	*sig_len = out_len;
	return TEE_SUCCESS;
}

TEE_Result crypto_acipher_ed25519_sign(struct ed25519_keypair *key, const uint8_t *msg,
				       size_t msg_len, uint8_t *sig, size_t *sig_len)
{
	return crypto_acipher_ed25519ctx_sign(key, msg, msg_len, sig, sig_len, false, nullptr, 0);
}

TEE_Result crypto_acipher_ed25519ctx_verify(struct ed25519_public_key *key,
					    const uint8_t *msg, size_t msg_len,
					    const uint8_t *sig, size_t sig_len, bool ph_flag,
					    const uint8_t *ctx, size_t ctxlen)
{
	ed25519_key wc_key;
	int ret = 0;
	int ok = 0;

	if (!key || !key->pub || ctxlen > 255)
		return TEE_ERROR_BAD_PARAMETERS;
	// A signature of the wrong length can never verify, so it is reported as invalid and not as a
	// bad parameter.
	if (sig_len != ED25519_SIG_SIZE)
		return TEE_ERROR_SIGNATURE_INVALID;
	if (wc_ed25519_init(&wc_key))
		return TEE_ERROR_BAD_PARAMETERS;
	msg = message_or_empty(msg);
	ret = wc_ed25519_import_public(key->pub, ED25519_PUB_KEY_SIZE, &wc_key);
	// The choice must mirror the signing side, since the variants hash different prefixes and a
	// signature made under one does not verify under another.
	if (!ret && !ctx && !ph_flag)
		ret = wc_ed25519_verify_msg(sig, (word32)sig_len, msg, (word32)msg_len, &ok,
					    &wc_key);
	else if (!ret && ph_flag)
		ret = wc_ed25519ph_verify_msg(sig, (word32)sig_len, msg, (word32)msg_len, &ok,
					      &wc_key, ctx, (byte)ctxlen);
	else if (!ret)
		ret = wc_ed25519ctx_verify_msg(sig, (word32)sig_len, msg, (word32)msg_len, &ok,
					       &wc_key, ctx, (byte)ctxlen);
	wc_ed25519_free(&wc_key);
	// Both are needed: ret says that the check ran, ok that the signature matched.
	if (!ret && ok == 1)
		return TEE_SUCCESS;
	// A signature that does not check out, an S not below the group order
	// included, is a refusal; other failures are the caller's.
	if (!ret || ret == SIG_VERIFY_E || ret == BAD_FUNC_ARG)
		return TEE_ERROR_SIGNATURE_INVALID;
	return TEE_ERROR_BAD_PARAMETERS;
}

TEE_Result crypto_acipher_ed25519_verify(struct ed25519_public_key *key, const uint8_t *msg,
					 size_t msg_len, const uint8_t *sig, size_t sig_len)
{
	return crypto_acipher_ed25519ctx_verify(key, msg, msg_len, sig, sig_len, false, nullptr,
						0);
}
