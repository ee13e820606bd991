// Digests over LibTomCrypt's hash descriptors, found by name, and the one-shot
// SHA-256 check of an image against its expected digest.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <util.h>
#include <tomcrypt.h>

// Runs digests through a context that pairs a LibTomCrypt hash descriptor with its running state.
// An allocator finds the descriptor by name and returns the embedded generic context; the
// operations in ltc_hash_ops then recover the full one from it. Allocation only zeroes the state,
// so init has to run before update and final. The SHA-256 check at the end stands apart, with its
// state on the stack.
struct ltc_hash_ctx {
	struct crypto_hash_ctx ctx;
	const struct ltc_hash_descriptor *descr;
	hash_state state;
};

// Declared early because its body needs ltc_hash_ops, which in turn names the functions that call
// it.
static struct ltc_hash_ctx *to_hash_ctx(struct crypto_hash_ctx *ctx);

static TEE_Result ltc_hash_init(struct crypto_hash_ctx *ctx)
{
	struct ltc_hash_ctx *hc = to_hash_ctx(ctx);

	if (hc->descr->init(&hc->state) == CRYPT_OK)
		return TEE_SUCCESS;
	return TEE_ERROR_BAD_STATE;
}

static TEE_Result ltc_hash_update(struct crypto_hash_ctx *ctx, const uint8_t *data,
				  size_t len)
{
	struct ltc_hash_ctx *hc = to_hash_ctx(ctx);

	if (hc->descr->process(&hc->state, data, len) == CRYPT_OK)
		return TEE_SUCCESS;
	return TEE_ERROR_BAD_STATE;
}

// A short destination takes the first bytes of the digest.
static TEE_Result ltc_hash_final(struct crypto_hash_ctx *ctx, uint8_t *digest, size_t len)
{
	struct ltc_hash_ctx *hc = to_hash_ctx(ctx);
	size_t hash_size = hc->descr->hashsize;
	// Large enough for SHA-512, the longest digest offered here.
	uint8_t block_digest[64];
	TEE_Result res = TEE_SUCCESS;

	if (!len)
		return TEE_ERROR_BAD_PARAMETERS;
	// With room for the whole digest, it is written in place and bytes beyond hash_size stay as
	// they were. SHA-256 with a len of 20 instead goes through block_digest and yields its first
	// 20 bytes.
	if (len >= hash_size)
		return hc->descr->done(&hc->state, digest) == CRYPT_OK ? TEE_SUCCESS :
									TEE_ERROR_BAD_STATE;
	if (hash_size > sizeof(block_digest))
		return TEE_ERROR_BAD_STATE;
	if (hc->descr->done(&hc->state, block_digest) == CRYPT_OK)
		memcpy(digest, block_digest, len);
	else
		res = TEE_ERROR_BAD_STATE;
	// The local copy also holds the digest bytes the caller did not ask for.
	memzero_explicit(block_digest, sizeof(block_digest));
	return res;
}

static void ltc_hash_free_ctx(struct crypto_hash_ctx *ctx)
{
	struct ltc_hash_ctx *hc = to_hash_ctx(ctx);

	memzero_explicit(hc, sizeof(*hc));
	free(hc);
}

static void ltc_hash_copy_state(struct crypto_hash_ctx *dst_ctx,
				struct crypto_hash_ctx *src_ctx)
{
	struct ltc_hash_ctx *dst = to_hash_ctx(dst_ctx);
	struct ltc_hash_ctx *src = to_hash_ctx(src_ctx);

	// The state's layout depends on the hash, so a state copied under another descriptor would be
	// misread.
	assert(src->descr == dst->descr);
	dst->state = src->state;
}

static const struct crypto_hash_ops ltc_hash_ops = {
	.init = ltc_hash_init,
	.update = ltc_hash_update,
	.final = ltc_hash_final,
	.free_ctx = ltc_hash_free_ctx,
	.copy_state = ltc_hash_copy_state,
};

static struct ltc_hash_ctx *to_hash_ctx(struct crypto_hash_ctx *ctx)
{
	// The ops pointer shows that ctx sits inside an ltc_hash_ctx; only then may container_of step
	// back to it.
	assert(ctx && ctx->ops == &ltc_hash_ops);
	return container_of(ctx, struct ltc_hash_ctx, ctx);
}

static TEE_Result ltc_hash_alloc_ctx(struct crypto_hash_ctx **ctx, const char *name)
{
	int idx = find_hash(name);
	struct ltc_hash_ctx *hc = nullptr;

	// The lookup sees registered hashes only, so registration must come before allocation.
	if (idx < 0)
		return TEE_ERROR_NOT_SUPPORTED;
	hc = (struct ltc_hash_ctx *)calloc(1, sizeof(*hc));
	if (!hc)
		return TEE_ERROR_OUT_OF_MEMORY;
	hc->ctx.ops = &ltc_hash_ops;
	hc->descr = &hash_descriptor[idx];
	*ctx = &hc->ctx;
	return TEE_SUCCESS;
}

#define LTC_HASH_ALLOCATOR(fn, name) \
	TEE_Result fn(struct crypto_hash_ctx **ctx) { return ltc_hash_alloc_ctx(ctx, name); }

LTC_HASH_ALLOCATOR(crypto_md5_alloc_ctx, "md5")
LTC_HASH_ALLOCATOR(crypto_sha1_alloc_ctx, "sha1")
LTC_HASH_ALLOCATOR(crypto_sha224_alloc_ctx, "sha224")
LTC_HASH_ALLOCATOR(crypto_sha256_alloc_ctx, "sha256")
LTC_HASH_ALLOCATOR(crypto_sha384_alloc_ctx, "sha384")
LTC_HASH_ALLOCATOR(crypto_sha512_alloc_ctx, "sha512")
LTC_HASH_ALLOCATOR(crypto_sha3_224_alloc_ctx, "sha3-224")
LTC_HASH_ALLOCATOR(crypto_sha3_256_alloc_ctx, "sha3-256")
LTC_HASH_ALLOCATOR(crypto_sha3_384_alloc_ctx, "sha3-384")
LTC_HASH_ALLOCATOR(crypto_sha3_512_alloc_ctx, "sha3-512")

TEE_Result hash_sha256_check(const uint8_t *hash, const uint8_t *data, size_t data_size)
{
	uint8_t digest[32];
	hash_state hs;
	// Stays generic if hashing itself fails, which keeps that apart from a mismatch, reported as
	// TEE_ERROR_SECURITY.
	TEE_Result res = TEE_ERROR_GENERIC;

	// Empty data skips the process step and is checked against the digest of the empty message.
	if (sha256_init(&hs) == CRYPT_OK &&
	    (!data_size || sha256_process(&hs, data, data_size) == CRYPT_OK) &&
	    sha256_done(&hs, digest) == CRYPT_OK)
		res = consttime_memcmp(digest, hash, sizeof(digest)) ? TEE_ERROR_SECURITY :
									TEE_SUCCESS;
	memzero_explicit(digest, sizeof(digest));
	return res;
}
