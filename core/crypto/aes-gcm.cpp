// The AES-GCM state machine (AAD, then payload in pieces of any size, then
// the tag) and its provider behind the crypto interface.
#include <assert.h>
#include <crypto/crypto_impl.h>
#include <crypto/internal_aes_gcm.h>
#include <stdlib.h>
#include <string.h>
#include <string_ext.h>
#include <tee_api_defines.h>
#include <util.h>

// A partial block waiting in buf_hash is completed with zeros, as GHASH
// pads the AAD and the ciphertext each to a whole block.
static void ghash_pending(struct internal_aes_gcm_state *state)
{
	// With nothing waiting, hashing would add a block of zeros and change the tag. After 20 bytes
	// of AAD, 4 wait here and 12 zeros complete them.
	if (!state->buf_pos)
		return;
	memset(state->buf_hash + state->buf_pos, 0, TEE_AES_BLOCK_SIZE - state->buf_pos);
	internal_aes_gcm_ghash_update(state, state->buf_hash, nullptr, 0);
	state->buf_pos = 0;
}

// J0 for a nonce other than 12 bytes: GHASH of the nonce, zero-padded,
// then 64 zero bits and the nonce's length in bits.
static void derive_j0(struct internal_aes_gcm_state *state, const uint8_t *nonce,
		      size_t nonce_len)
{
	alignas(8) uint8_t block[TEE_AES_BLOCK_SIZE] = { };
	size_t whole = nonce_len / TEE_AES_BLOCK_SIZE;
	size_t rest = nonce_len % TEE_AES_BLOCK_SIZE;

	// Needs the hash state at zero and the table for H built, both of which __gcm_init does
	// beforehand.
	internal_aes_gcm_ghash_update(state, nullptr, nonce, whole);
	if (rest) {
		memcpy(block, nonce + whole * TEE_AES_BLOCK_SIZE, rest);
		internal_aes_gcm_ghash_update(state, block, nullptr, 0);
		// The nonce's tail has to go, as the first 8 bytes of the length block must be zero.
		memset(block, 0, sizeof(block));
	}
	// An 8-byte nonce gives no whole block, a rest of 8 and a length field of 64.
	gcm_put_be64(block + 8, (uint64_t)nonce_len * 8);
	internal_aes_gcm_ghash_update(state, block, nullptr, 0);
	memcpy(state->ctr, state->hash_state, sizeof(state->ctr));
	// The hash state was borrowed for the nonce; the AAD has to start from zero.
	memset(state->hash_state, 0, sizeof(state->hash_state));
}

// An empty nonce is refused: SP 800-38D needs at least one bit, and every
// empty-nonce operation under a key would share J0 = 0.
TEE_Result __gcm_init(struct internal_aes_gcm_state *state,
		      const struct internal_aes_gcm_key *key, TEE_OperationMode mode,
		      const void *nonce, size_t nonce_len, size_t tag_len)
{
	// Checked before the state is touched. A tag length of 0 is accepted.
	if (tag_len > TEE_AES_GCM_TAG_MAX_LENGTH || !nonce_len || !nonce)
		return TEE_ERROR_BAD_PARAMETERS;

	memset(state, 0, sizeof(*state));
	state->tag_len = (uint32_t)tag_len;
	internal_aes_gcm_ghash_gen_tbl(&state->ghash_key, key);

	// The last 4 counter bytes are zero from the memset, so the increment makes J0 the nonce
	// followed by 00 00 00 01.
	if (nonce_len == 12) {
		memcpy(state->ctr, nonce, nonce_len);
		internal_aes_gcm_inc_ctr(state);
	} else {
		derive_j0(state, (const uint8_t *)nonce, nonce_len);
	}

	// The encrypted J0 waits in buf_tag until operation_final XORs the hash into it. The payload
	// counter starts one above J0.
	crypto_aes_enc_block(key->data, sizeof(key->data), key->rounds, state->ctr,
			     state->buf_tag);
	internal_aes_gcm_inc_ctr(state);
	// For encryption buf_cryp holds the next key-stream block and the counter is already past it;
	// for decryption the counter still names the next block to make. Both payload paths keep this
	// up, so the mode must stay the same throughout an operation.
	if (mode == TEE_MODE_ENCRYPT) {
		crypto_aes_enc_block(key->data, sizeof(key->data), key->rounds, state->ctr,
				     state->buf_cryp);
		internal_aes_gcm_inc_ctr(state);
	}
	return TEE_SUCCESS;
}

TEE_Result __gcm_update_aad(struct internal_aes_gcm_state *state,
			    const struct internal_aes_gcm_key *key, const void *data, size_t len)
{
	const uint8_t *d = (const uint8_t *)data;

	// Once payload is hashed, more AAD would land in the wrong place. An empty payload update
	// leaves the count at 0 and so does not end the AAD.
	if (state->payload_bytes)
		return TEE_ERROR_BAD_PARAMETERS;

	state->aad_bytes += len;
	while (len) {
		// Tops up a waiting block first, then hashes whole blocks straight from the input. With 5
		// bytes waiting and 30 arriving, 11 complete the block, 16 are hashed directly and 3 wait.
		if (state->buf_pos || len < TEE_AES_BLOCK_SIZE) {
			size_t n = MIN(len, (size_t)(TEE_AES_BLOCK_SIZE - state->buf_pos));

			memcpy(state->buf_hash + state->buf_pos, d, n);
			state->buf_pos += n;
			d += n;
			len -= n;
			if (state->buf_pos == TEE_AES_BLOCK_SIZE) {
				internal_aes_gcm_ghash_update(state, state->buf_hash, nullptr, 0);
				state->buf_pos = 0;
			}
		} else {
			size_t blocks = len / TEE_AES_BLOCK_SIZE;

			internal_aes_gcm_ghash_update(state, nullptr, d, blocks);
			d += blocks * TEE_AES_BLOCK_SIZE;
			len -= blocks * TEE_AES_BLOCK_SIZE;
		}
	}
	return TEE_SUCCESS;
}

// A partial block keeps its key-stream block in buf_cryp and its
// ciphertext in buf_hash until it is complete. The ciphertext is taken
// before the output is written, so src may equal dst.
TEE_Result __gcm_update_payload(struct internal_aes_gcm_state *state,
				const struct internal_aes_gcm_key *key, TEE_OperationMode mode,
				const void *src, size_t len, void *dst)
{
	const uint8_t *s = (const uint8_t *)src;
	uint8_t *d = (uint8_t *)dst;
	bool encrypt = mode == TEE_MODE_ENCRYPT;

	if (!len)
		return TEE_SUCCESS;
	// The first payload byte closes the AAD by padding it. The test has to come before the count
	// is raised; later on buf_hash holds ciphertext, which must not be padded between pieces.
	if (!state->payload_bytes)
		ghash_pending(state);
	state->payload_bytes += len;

	while (len) {
		size_t n = 0;

		// The block routine asserts that no partial block is open, so one in progress is finished
		// bytewise below.
		if (!state->buf_pos && len >= TEE_AES_BLOCK_SIZE) {
			size_t blocks = len / TEE_AES_BLOCK_SIZE;

			internal_aes_gcm_update_payload_blocks(state, key, mode, s, blocks, d);
			n = blocks * TEE_AES_BLOCK_SIZE;
		} else {
			uint8_t *ks = state->buf_cryp + state->buf_pos;
			uint8_t *ct = state->buf_hash + state->buf_pos;

			// The counter is not advanced yet: that happens once the block is full, so later
			// pieces go on with the key stream left in buf_cryp.
			if (!encrypt && !state->buf_pos)
				crypto_aes_enc_block(key->data, sizeof(key->data), key->rounds,
						     state->ctr, state->buf_cryp);
			n = MIN(len, (size_t)(TEE_AES_BLOCK_SIZE - state->buf_pos));
			for (size_t i = 0; i < n; i++) {
				uint8_t in = s[i];

				// The key-stream byte is replaced by the output byte, which works because each
				// position is used once per block. GHASH takes ciphertext in both directions: the
				// output when encrypting, the input when decrypting.
				ks[i] ^= in;
				ct[i] = encrypt ? ks[i] : in;
				d[i] = ks[i];
			}
			state->buf_pos += n;
			if (state->buf_pos == TEE_AES_BLOCK_SIZE) {
				internal_aes_gcm_ghash_update(state, state->buf_hash, nullptr, 0);
				state->buf_pos = 0;
				// Encryption refills buf_cryp from the current counter and then steps past it;
				// decryption steps past the block it has just used up. Either way the rule set up
				// in __gcm_init holds again.
				if (encrypt)
					crypto_aes_enc_block(key->data, sizeof(key->data),
							     key->rounds, state->ctr,
							     state->buf_cryp);
				internal_aes_gcm_inc_ctr(state);
			}
		}
		s += n;
		d += n;
		len -= n;
	}
	return TEE_SUCCESS;
}

// The length block carries 64-bit bit counts of the AAD and the payload.
static TEE_Result operation_final(struct internal_aes_gcm_ctx *ctx, TEE_OperationMode mode,
				  const void *src, size_t len, void *dst)
{
	struct internal_aes_gcm_state *state = &ctx->state;
	alignas(8) uint8_t lengths[TEE_AES_BLOCK_SIZE];
	TEE_Result res = __gcm_update_payload(state, &ctx->key, mode, src, len, dst);

	if (res)
		return res;
	// Pads the ciphertext's tail, or the AAD's if no payload came at all.
	ghash_pending(state);
	// 20 bytes of AAD and 32 of payload are recorded as 160 and 256.
	gcm_put_be64(lengths, state->aad_bytes * 8);
	gcm_put_be64(lengths + 8, state->payload_bytes * 8);
	internal_aes_gcm_ghash_update(state, lengths, nullptr, 0);
	// Turns the encrypted J0 into the tag in place, so this may run once per init; a second run
	// would XOR into a finished tag.
	internal_aes_gcm_xor_block(state->buf_tag, state->hash_state);
	return TEE_SUCCESS;
}

TEE_Result internal_aes_gcm_init(struct internal_aes_gcm_ctx *ctx, TEE_OperationMode mode,
				 const void *key, size_t key_len, const void *nonce,
				 size_t nonce_len, size_t tag_len)
{
	// The key schedule has to exist first, since __gcm_init encrypts with it.
	TEE_Result res = internal_aes_gcm_set_key(&ctx->key, key, key_len);

	if (res)
		return res;
	return __gcm_init(&ctx->state, &ctx->key, mode, nonce, nonce_len, tag_len);
}

TEE_Result internal_aes_gcm_update_payload(struct internal_aes_gcm_ctx *ctx,
					   TEE_OperationMode mode, const void *src, size_t len,
					   void *dst)
{
	return __gcm_update_payload(&ctx->state, &ctx->key, mode, src, len, dst);
}

TEE_Result internal_aes_gcm_enc_final(struct internal_aes_gcm_ctx *ctx, const void *src,
				      size_t len, void *dst, void *tag, size_t *tag_len)
{
	TEE_Result res = TEE_ERROR_GENERIC;

	// Tested before any data is processed, so after a short-buffer error the caller can repeat the
	// call with the size reported in tag_len.
	if (*tag_len < ctx->state.tag_len) {
		*tag_len = ctx->state.tag_len;
		return TEE_ERROR_SHORT_BUFFER;
	}
	res = operation_final(ctx, TEE_MODE_ENCRYPT, src, len, dst);
	if (res)
		return res;
	if (ctx->state.tag_len)
		memcpy(tag, ctx->state.buf_tag, ctx->state.tag_len);
	*tag_len = ctx->state.tag_len;
	return TEE_SUCCESS;
}

TEE_Result internal_aes_gcm_dec_final(struct internal_aes_gcm_ctx *ctx, const void *src,
				      size_t len, void *dst, const void *tag, size_t tag_len)
{
	TEE_Result res = TEE_ERROR_GENERIC;

	// A wrong length is turned away before the last piece is decrypted; a shorter tag is not
	// compared as a prefix.
	if (tag_len != ctx->state.tag_len)
		return TEE_ERROR_MAC_INVALID;
	res = operation_final(ctx, TEE_MODE_DECRYPT, src, len, dst);
	if (res)
		return res;
	// The plaintext is already in dst here, so on a mismatch the caller has to discard it. The
	// comparison takes the same time wherever the tags differ.
	if (consttime_memcmp(ctx->state.buf_tag, tag, tag_len))
		return TEE_ERROR_MAC_INVALID;
	return TEE_SUCCESS;
}

// The provider behind crypto_authenc_alloc_ctx.

struct aes_gcm_ctx {
	// The part callers hold; to_aes_gcm_ctx steps back from its address to the whole structure.
	struct crypto_authenc_ctx aec;
	struct internal_aes_gcm_ctx ctx;
};

// Needed ahead of its body, which refers to aes_gcm_ops and so has to follow the functions in that
// table.
static struct aes_gcm_ctx *to_aes_gcm_ctx(struct crypto_authenc_ctx *aec);

// The AAD and payload lengths announced at init are not needed: GCM
// counts as it goes.
static TEE_Result aes_gcm_init(struct crypto_authenc_ctx *aec, TEE_OperationMode mode,
			       const uint8_t *key, size_t key_len, const uint8_t *nonce,
			       size_t nonce_len, size_t tag_len, size_t aad_len,
			       size_t payload_len)
{
	return internal_aes_gcm_init(&to_aes_gcm_ctx(aec)->ctx, mode, key, key_len, nonce,
				     nonce_len, tag_len);
}

static TEE_Result aes_gcm_update_aad(struct crypto_authenc_ctx *aec, const uint8_t *data,
				     size_t len)
{
	struct aes_gcm_ctx *c = to_aes_gcm_ctx(aec);

	return __gcm_update_aad(&c->ctx.state, &c->ctx.key, data, len);
}

static TEE_Result aes_gcm_update_payload(struct crypto_authenc_ctx *aec,
					 TEE_OperationMode mode, const uint8_t *src_data,
					 size_t len, uint8_t *dst_data)
{
	return internal_aes_gcm_update_payload(&to_aes_gcm_ctx(aec)->ctx, mode, src_data, len,
					       dst_data);
}

static TEE_Result aes_gcm_enc_final(struct crypto_authenc_ctx *aec, const uint8_t *src_data,
				    size_t len, uint8_t *dst_data, uint8_t *dst_tag,
				    size_t *dst_tag_len)
{
	return internal_aes_gcm_enc_final(&to_aes_gcm_ctx(aec)->ctx, src_data, len, dst_data,
					  dst_tag, dst_tag_len);
}

static TEE_Result aes_gcm_dec_final(struct crypto_authenc_ctx *aec, const uint8_t *src_data,
				    size_t len, uint8_t *dst_data, const uint8_t *tag,
				    size_t tag_len)
{
	return internal_aes_gcm_dec_final(&to_aes_gcm_ctx(aec)->ctx, src_data, len, dst_data,
					  tag, tag_len);
}

// Nothing outlives the operation but the state, which init overwrites.
static void aes_gcm_final(struct crypto_authenc_ctx *aec)
{
	(void)to_aes_gcm_ctx(aec);
}

static void aes_gcm_free_ctx(struct crypto_authenc_ctx *aec)
{
	struct aes_gcm_ctx *c = to_aes_gcm_ctx(aec);

	// Wipes the key schedule and the hash table before the memory returns to the heap; a plain
	// memset ahead of free could be optimised away.
	memzero_explicit(c, sizeof(*c));
	free(c);
}

static void aes_gcm_copy_state(struct crypto_authenc_ctx *dst_aec,
			       struct crypto_authenc_ctx *src_aec)
{
	// One assignment takes over key, table, counter and partial block, so the copy can go on from
	// the middle of a block. The ops pointer lies outside it.
	to_aes_gcm_ctx(dst_aec)->ctx = to_aes_gcm_ctx(src_aec)->ctx;
}

static const struct crypto_authenc_ops aes_gcm_ops = {
	.init = aes_gcm_init,
	.update_aad = aes_gcm_update_aad,
	.update_payload = aes_gcm_update_payload,
	.enc_final = aes_gcm_enc_final,
	.dec_final = aes_gcm_dec_final,
	.final = aes_gcm_final,
	.free_ctx = aes_gcm_free_ctx,
	.copy_state = aes_gcm_copy_state,
};

static struct aes_gcm_ctx *to_aes_gcm_ctx(struct crypto_authenc_ctx *aec)
{
	// The ops pointer serves as the type check: a context of another provider would make
	// container_of yield a wrong structure.
	assert(aec->ops == &aes_gcm_ops);
	return container_of(aec, struct aes_gcm_ctx, aec);
}

TEE_Result crypto_aes_gcm_alloc_ctx(struct crypto_authenc_ctx **ctx)
{
	struct aes_gcm_ctx *c = (struct aes_gcm_ctx *)calloc(1, sizeof(*c));

	if (!c)
		return TEE_ERROR_OUT_OF_MEMORY;
	// Has to be set before the context is used, as to_aes_gcm_ctx asserts it. The key and state
	// stay zero until init.
	c->aec.ops = &aes_gcm_ops;
	*ctx = &c->aec;
	return TEE_SUCCESS;
}
