// The chain of TA stores and the early-TA store: images read forward in
// pieces, plain or inflated, and every way a stored stream can be wrong.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <kernel/embedded_ts.h>
#include <kernel/ts_store.h>
#include <mempool.h>
#include <tee_api_defines.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The array keeps its terminating NUL, and sizeof counts it, so the bytes read back in the chain
// test are a complete C string that EXPECT_STREQ can compare.
const uint8_t kPlain[] = "an early TA stored plain, read in pieces";
// An uncompressed_size of 0 marks the bytes as stored plain. The uuid must stay equal to
// kPlainUuid, since the last test finds this record through it and also checks the flags.
EARLY_TA_DEFINE() = {
	.flags = 0x214,
	.uuid = { 0x80a4c275, 0x0a47, 0x4905, { 0x82, 0x85, 0x14, 0x86, 0xa9, 0x77, 0x1a, 0x08 } },
	.size = sizeof(kPlain),
	.uncompressed_size = 0,
	.ts = kPlain,
};
const TEE_UUID kPlainUuid = { 0x80a4c275, 0x0a47, 0x4905,
			      { 0x82, 0x85, 0x14, 0x86, 0xa9, 0x77, 0x1a, 0x08 } };

alignas(8) uint8_t pool_area[48 * 1024];

// Every block of the pool given back: a large block fits again.
bool pool_idle()
{
	// 40 of the pool's 48 KiB fit in one block only while almost nothing else is held, so a large
	// block that a handle failed to give back makes this fail. The block is freed again before the
	// answer, so the check can be repeated.
	void *p = mempool_alloc(mempool_default, 40 * 1024);
	mempool_free(mempool_default, p);
	return p != nullptr;
}

// The seed is fixed, so the same n gives the same bytes on each run. Unsigned arithmetic wraps
// modulo 2^32: the first x is 3554416254, its upper half 54236 is a multiple of 7, and so the
// first byte is 0.
Bytes pattern(size_t n)
{
	Bytes b(n);
	uint32_t x = 12345;
	for (auto &c : b) {
		x = x * 1103515245 + 12345;
		c = (x >> 16) % 7 ? uint8_t(x >> 24) : 0;  // some runs of zeros
	}
	return b;
}

Bytes deflate_all(const Bytes &in)
{
	uLongf len = compressBound(in.size());
	Bytes out(len);
	EXPECT_EQ(compress2(out.data(), &len, in.data(), in.size(), 9), Z_OK);
	// compressBound gives a worst-case size and compress2 lowers len to the real one. Without the
	// cut, the unused tail would count as bytes after the stream, which the store refuses.
	out.resize(len);
	return out;
}

class EarlyTaStore : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		if (!mempool_default)
			mempool_default = mempool_alloc_pool(pool_area, sizeof(pool_area), nullptr);
	}

	// Must be declared before `stored`, whose initializer reads it: members are initialized in
	// order of declaration. 5333 is no multiple of the larger piece sizes used below, so their
	// last read is a short one.
	const Bytes image = pattern(5000 + 333);
	Bytes stored = deflate_all(image);

	// The record only points at the bytes, so the vector passed in must outlive the record and the
	// handles opened on it. Passing a temporary would leave the pointer dangling.
	embedded_ts record(const Bytes &bytes, uint32_t uncompressed)
	{
		return { 0, {}, uint32_t(bytes.size()), uncompressed, bytes.data() };
	}

	// Reads the whole stated size in pieces of `piece` bytes; the result of
	// the first failure, else of the last read.
	TEE_Result read_all(ts_store_handle *h, size_t size, size_t piece, Bytes *out)
	{
		// The filler makes bytes that a successful read left unwritten show up as a difference
		// from the image.
		out->assign(size, 0xEE);
		for (size_t at = 0; at < size; at += piece) {
			// The last piece is cut to what remains: 5333 bytes in pieces of 1000 end with a read
			// of 333.
			size_t n = std::min(piece, size - at);
			TEE_Result res = emb_ts_read(h, out->data() + at, nullptr, n);
			if (res)
				return res;
		}
		return TEE_SUCCESS;
	}
};

TEST_F(EarlyTaStore, CompressedImageReadsWholeInAnyPieces)
{
	embedded_ts ts = record(stored, image.size());
	// 1024 and 1025 lie on either side of a 1 KiB boundary, 1 gives the most calls, and the image
	// size takes everything in one.
	for (size_t piece : { size_t(1), size_t(1000), size_t(1024), size_t(1025), size_t(5000),
			      image.size() }) {
		ts_store_handle *h = nullptr;
		ASSERT_EQ(emb_ts_open(&ts, &h), TEE_SUCCESS);
		size_t size = 0;
		EXPECT_EQ(emb_ts_get_size(h, &size), TEE_SUCCESS);
		EXPECT_EQ(size, image.size());
		Bytes got;
		EXPECT_EQ(read_all(h, size, piece, &got), TEE_SUCCESS) << "pieces of " << piece;
		EXPECT_EQ(got, image) << "pieces of " << piece;
		// Past the end: refused, and the image stays good.
		uint8_t extra;
		EXPECT_EQ(emb_ts_read(h, &extra, nullptr, 1), TEE_ERROR_BAD_PARAMETERS);
		// A refused over-long read is not remembered as a failure, unlike a corrupt stream, whose
		// error close returns again.
		EXPECT_EQ(emb_ts_close(h), TEE_SUCCESS);
	}
	EXPECT_TRUE(pool_idle());
}

TEST_F(EarlyTaStore, SkippedBytesAreNotStoredAndReadingGoesOn)
{
	for (uint32_t unc : { uint32_t(0), uint32_t(image.size()) }) {
		const Bytes &bytes = unc ? stored : image;
		embedded_ts ts = record(bytes, unc);
		ts_store_handle *h = nullptr;
		ASSERT_EQ(emb_ts_open(&ts, &h), TEE_SUCCESS);
		// With both destinations null the read only moves forward, so the next read must start at
		// byte 3000, whether the bytes are copied or inflated.
		ASSERT_EQ(emb_ts_read(h, nullptr, nullptr, 3000), TEE_SUCCESS);
		Bytes got(100);
		ASSERT_EQ(emb_ts_read(h, got.data(), nullptr, got.size()), TEE_SUCCESS);
		EXPECT_EQ(got, Bytes(image.begin() + 3000, image.begin() + 3100));
		EXPECT_EQ(emb_ts_close(h), TEE_SUCCESS);
	}
}

TEST_F(EarlyTaStore, PlainImageReadsInPiecesAndRefusesPastItsEnd)
{
	embedded_ts ts = record(image, 0);
	ts_store_handle *h = nullptr;
	ASSERT_EQ(emb_ts_open(&ts, &h), TEE_SUCCESS);
	Bytes got;
	// Stops 10 bytes short, at offset 5323, so that the reads below can ask for one byte too many
	// and then for exactly the rest.
	ASSERT_EQ(read_all(h, image.size() - 10, 777, &got), TEE_SUCCESS);
	EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin()));
	uint8_t buf[11];
	EXPECT_EQ(emb_ts_read(h, buf, nullptr, 11), TEE_ERROR_BAD_PARAMETERS);
	// Offset plus length would wrap here: 5323 + SIZE_MAX comes to 5322, which looks inside the
	// image. The length has to be compared with what remains instead.
	EXPECT_EQ(emb_ts_read(h, buf, nullptr, SIZE_MAX), TEE_ERROR_BAD_PARAMETERS);
	// Succeeds only if the two refused reads left the position where it was.
	EXPECT_EQ(emb_ts_read(h, buf, nullptr, 10), TEE_SUCCESS);
	EXPECT_EQ(memcmp(buf, image.data() + image.size() - 10, 10), 0);
	EXPECT_EQ(emb_ts_close(h), TEE_SUCCESS);
}

TEST_F(EarlyTaStore, BadStreamsAreBadFormatWhenReadAndWhenClosed)
{
	Bytes trailing = stored;
	trailing.push_back(0);
	// Removes the four-byte Adler-32 trailer and the last six bytes before it.
	Bytes cut(stored.begin(), stored.end() - 10);
	struct {
		const char *what;
		Bytes bytes;
		uint32_t stated;
	} cases[] = {
		{ "stream ends before the stated size", stored, uint32_t(image.size() + 100) },
		{ "stream inflates to more than the stated size", stored, uint32_t(image.size() - 100) },
		{ "stored bytes end inside the stream", cut, uint32_t(image.size()) },
		{ "bytes after the stream", trailing, uint32_t(image.size()) },
	};
	for (auto &c : cases) {
		embedded_ts ts = record(c.bytes, c.stated);
		ts_store_handle *h = nullptr;
		// Opening succeeds even for these records: the stream is judged when it is read or closed,
		// not before.
		ASSERT_EQ(emb_ts_open(&ts, &h), TEE_SUCCESS) << c.what;
		Bytes got;
		// The stated size decides how much is asked for. In the first case that is 5433 bytes, but
		// the stream ends at 5333, inside the sixth read of 1024.
		EXPECT_EQ(read_all(h, c.stated, 1024, &got), TEE_ERROR_BAD_FORMAT) << c.what;
		EXPECT_EQ(emb_ts_close(h), TEE_ERROR_BAD_FORMAT) << c.what;

		// Closed unread, the rest is read for the check all the same.
		ASSERT_EQ(emb_ts_open(&ts, &h), TEE_SUCCESS) << c.what;
		EXPECT_EQ(emb_ts_close(h), TEE_ERROR_BAD_FORMAT) << c.what << " (closed unread)";
	}
	EXPECT_TRUE(pool_idle());
}

TEST_F(EarlyTaStore, CorruptStreamsFailAndStayFailed)
{
	Bytes bad_check = stored;
	// The data still inflates to the right bytes, so only the checksum comparison at the end can
	// notice the change.
	bad_check.back() ^= 1;  // the Adler-32 trailer
	// The image starts with a 0 byte, whose low four bits do not name the deflate method, so
	// inflating fails at the zlib header.
	Bytes not_zlib = image;
	for (const Bytes *b : { &bad_check, &not_zlib }) {
		embedded_ts ts = record(*b, image.size());
		ts_store_handle *h = nullptr;
		ASSERT_EQ(emb_ts_open(&ts, &h), TEE_SUCCESS);
		Bytes got;
		TEE_Result res = read_all(h, image.size(), 4096, &got);
		EXPECT_TRUE(res == TEE_ERROR_GENERIC || res == TEE_ERROR_BAD_FORMAT) << std::hex << res;
		// The first error sticks: a later read and the close must return that same code, whichever
		// of the two it was.
		EXPECT_EQ(emb_ts_read(h, got.data(), nullptr, 1), res);
		EXPECT_EQ(emb_ts_close(h), res);
	}
}

TEST_F(EarlyTaStore, CloseUnreadChecksAGoodStream)
{
	embedded_ts ts = record(stored, image.size());
	ts_store_handle *h = nullptr;
	ASSERT_EQ(emb_ts_open(&ts, &h), TEE_SUCCESS);
	// Only 10 of 5333 bytes are consumed, so close has to work through the rest before it can
	// report success.
	ASSERT_EQ(emb_ts_read(h, nullptr, nullptr, 10), TEE_SUCCESS);
	EXPECT_EQ(emb_ts_close(h), TEE_SUCCESS);
}

TEST_F(EarlyTaStore, UserDestinationWithoutUserContextFails)
{
	for (uint32_t unc : { uint32_t(0), uint32_t(image.size()) }) {
		// Both operands are lvalues, so the conditional picks one without copying, and the record
		// does not point into a temporary.
		embedded_ts ts = record(unc ? stored : image, unc);
		ts_store_handle *h = nullptr;
		ASSERT_EQ(emb_ts_open(&ts, &h), TEE_SUCCESS);
		uint8_t buf[64];
		// The third argument is the user-space destination. No user context is set up here, so the
		// copy out must fail in the plain and in the inflating path.
		EXPECT_EQ(emb_ts_read(h, nullptr, buf, sizeof(buf)), TEE_ERROR_GENERIC);
		emb_ts_close(h);
	}
}

TEST_F(EarlyTaStore, TagIsTheDigestOfTheStoredBytes)
{
	embedded_ts ts = record(stored, image.size());
	ts_store_handle *h = nullptr;
	ASSERT_EQ(emb_ts_open(&ts, &h), TEE_SUCCESS);
	// Larger than a digest, so a successful call has to lower len from 40 to 32.
	uint8_t tag[40];
	unsigned int len = 16;
	EXPECT_EQ(emb_ts_get_tag(h, tag, &len), TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(len, 32u);
	len = 0;
	// A null buffer with length 0 is the way to ask for the size.
	EXPECT_EQ(emb_ts_get_tag(h, nullptr, &len), TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(len, 32u);
	len = sizeof(tag);
	ASSERT_EQ(emb_ts_get_tag(h, tag, &len), TEE_SUCCESS);
	EXPECT_EQ(len, 32u);
	uint8_t want[32];
	// The digest covers the compressed bytes as stored, not the image they inflate to.
	SHA256(stored.data(), stored.size(), want);
	EXPECT_EQ(memcmp(tag, want, 32), 0);
	emb_ts_close(h);
}

TEST(TaStores, ChainInOrderAndEarlyTaFirst)
{
	std::vector<std::string> names;
	const ts_store_ops *op;
	TA_STORES_FOREACH(op) names.push_back(op->description);
	// The order matters to a caller that tries the stores in turn: an early TA is found before one
	// of the same UUID in a later store.
	EXPECT_EQ(names, (std::vector<std::string>{ "early TA", "Secure Storage TA", "REE" }));

	const TEE_UUID unknown = { 1, 2, 3, { 4 } };
	TA_STORES_FOREACH(op) {
		ts_store_handle *h = nullptr;
		EXPECT_EQ(op->open(&unknown, &h), TEE_ERROR_ITEM_NOT_FOUND) << op->description;
	}

	const ts_store_ops *early = SCATTERED_ARRAY_BEGIN(ta_stores, struct ts_store_ops);
	ts_store_handle *h = nullptr;
	ASSERT_EQ(early->open(&kPlainUuid, &h), TEE_SUCCESS);
	size_t size = 0;
	early->get_size(h, &size);
	ASSERT_EQ(size, sizeof(kPlain));
	char got[sizeof(kPlain)];
	EXPECT_EQ(early->read(h, got, nullptr, size), TEE_SUCCESS);
	EXPECT_STREQ(got, reinterpret_cast<const char *>(kPlain));
	EXPECT_EQ(early->close(h), TEE_SUCCESS);
	EXPECT_EQ(find_early_ta(&unknown), nullptr);
	EXPECT_EQ(find_early_ta(&kPlainUuid)->flags, 0x214u);
}

}  // namespace
