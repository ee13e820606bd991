// Reading an image compiled into the kernel: plain, or inflated from one
// zlib stream whose end must fall exactly at the stated size.
#include <kernel/embedded_ts.h>
#include <kernel/user_access.h>

#include <crypto/crypto.h>
#include <malloc.h>
#include <mempool.h>
#include <string.h>
#include <tee_api_defines.h>
#include <trace.h>
#include <zlib.h>

#define EMB_TS_TAG_LEN 32
#define EMB_TS_CHUNK 1024

struct ts_store_handle {
	const struct embedded_ts *ts;
	size_t offs;        // bytes delivered
	bool zs_live;
	z_stream zs;
	TEE_Result failure; // sticky: a bad stream stays bad
};

static voidpf zalloc(voidpf opaque, uInt items, uInt size)
{
	(void)opaque;
	return mempool_calloc(mempool_default, items, size);
}

static void zfree(voidpf opaque, voidpf address)
{
	(void)opaque;
	mempool_free(mempool_default, address);
}

static bool compressed(const struct ts_store_handle *h)
{
	return h->ts->uncompressed_size != 0;
}

TEE_Result emb_ts_open(const struct embedded_ts *ts, struct ts_store_handle **h)
{
	struct ts_store_handle *handle = (struct ts_store_handle *)calloc(1, sizeof(*handle));
	int st;

	if (!handle)
		return TEE_ERROR_OUT_OF_MEMORY;
	handle->ts = ts;
	if (ts->uncompressed_size) {
		handle->zs.next_in = (Bytef *)ts->ts;
		handle->zs.avail_in = ts->size;
		handle->zs.zalloc = zalloc;
		handle->zs.zfree = zfree;
		st = inflateInit(&handle->zs);
		if (st != Z_OK) {
			EMSG("Decompression initialization error (%d)", st);
			free(handle);
			return TEE_ERROR_BAD_FORMAT;
		}
		handle->zs_live = true;
	}
	*h = handle;
	return TEE_SUCCESS;
}

TEE_Result emb_ts_get_size(const struct ts_store_handle *h, size_t *size)
{
	*size = compressed(h) ? h->ts->uncompressed_size : h->ts->size;
	return TEE_SUCCESS;
}

TEE_Result emb_ts_get_tag(const struct ts_store_handle *h, uint8_t *tag, unsigned int *tag_len)
{
	void *ctx = NULL;
	TEE_Result res;

	if (!tag || *tag_len < EMB_TS_TAG_LEN) {
		*tag_len = EMB_TS_TAG_LEN;
		return TEE_ERROR_SHORT_BUFFER;
	}
	*tag_len = EMB_TS_TAG_LEN;
	res = crypto_hash_alloc_ctx(&ctx, TEE_ALG_SHA256);
	if (res)
		return res;
	res = crypto_hash_init(ctx);
	if (!res)
		res = crypto_hash_update(ctx, h->ts->ts, h->ts->size);
	if (!res)
		res = crypto_hash_final(ctx, tag, EMB_TS_TAG_LEN);
	crypto_hash_free_ctx(ctx);
	return res;
}

static TEE_Result copy_out(void *data_core, void *data_user, size_t at, const void *src,
			   size_t n)
{
	if (data_core)
		memcpy((uint8_t *)data_core + at, src, n);
	if (data_user)
		return copy_to_user((uint8_t *)data_user + at, src, n);
	return TEE_SUCCESS;
}

/*
 * With the stated size delivered, the stream must end here and then: no
 * more output, its trailer checked, no stored bytes after it.
 */
static TEE_Result check_stream_end(struct ts_store_handle *h, int last)
{
	uint8_t extra;

	if (last != Z_STREAM_END) {
		h->zs.next_out = &extra;
		h->zs.avail_out = sizeof(extra);
		last = inflate(&h->zs, Z_SYNC_FLUSH);
		if (last != Z_STREAM_END || h->zs.avail_out != sizeof(extra))
			return TEE_ERROR_BAD_FORMAT;
	}
	return h->zs.avail_in ? TEE_ERROR_BAD_FORMAT : TEE_SUCCESS;
}

static TEE_Result read_compressed(struct ts_store_handle *h, void *data_core, void *data_user,
				  size_t len)
{
	size_t chunk_size = len < EMB_TS_CHUNK ? len : EMB_TS_CHUNK;
	uint8_t *chunk = (uint8_t *)malloc(chunk_size);
	TEE_Result res = TEE_SUCCESS;
	size_t done = 0;
	int st = Z_OK;

	if (!chunk) {
		EMSG("Out of memory");
		return TEE_ERROR_OUT_OF_MEMORY;
	}
	while (done < len) {
		size_t want = len - done < chunk_size ? len - done : chunk_size;
		size_t got;

		h->zs.next_out = chunk;
		h->zs.avail_out = want;
		st = inflate(&h->zs, Z_SYNC_FLUSH);
		got = want - h->zs.avail_out;
		res = copy_out(data_core, data_user, done, chunk, got);
		if (res)
			break;
		done += got;
		if (st == Z_STREAM_END && done < len) {
			// Ended before the stated size: never a short image read as good.
			res = TEE_ERROR_BAD_FORMAT;
			break;
		}
		if (st == Z_BUF_ERROR && !got) {
			// The stored bytes ran out inside the stream.
			res = TEE_ERROR_BAD_FORMAT;
			break;
		}
		if (st != Z_OK && st != Z_STREAM_END && st != Z_BUF_ERROR) {
			EMSG("Decompression error (%d)", st);
			res = TEE_ERROR_GENERIC;
			break;
		}
	}
	free(chunk);
	if (res)
		return res;
	h->offs += len;
	if (h->offs == h->ts->uncompressed_size)
		return check_stream_end(h, st);
	return TEE_SUCCESS;
}

TEE_Result emb_ts_read(struct ts_store_handle *h, void *data_core, void *data_user, size_t len)
{
	size_t size = compressed(h) ? h->ts->uncompressed_size : h->ts->size;
	TEE_Result res;

	if (h->failure)
		return h->failure;
	if (len > size - h->offs)
		return TEE_ERROR_BAD_PARAMETERS;
	if (!len)
		return TEE_SUCCESS;
	if (!compressed(h)) {
		res = copy_out(data_core, data_user, 0, h->ts->ts + h->offs, len);
		if (!res)
			h->offs += len;
		return res;
	}
	res = read_compressed(h, data_core, data_user, len);
	// The stream has moved on by an unknown amount: later reads fail too.
	if (res)
		h->failure = res;
	return res;
}

TEE_Result emb_ts_close(struct ts_store_handle *h)
{
	TEE_Result res = h->failure;

	// An image closed early still gets its end checked, by reading the rest.
	if (!res && compressed(h) && h->offs < h->ts->uncompressed_size)
		res = emb_ts_read(h, NULL, NULL, h->ts->uncompressed_size - h->offs);
	if (h->zs_live)
		inflateEnd(&h->zs);
	free(h);
	return res;
}
