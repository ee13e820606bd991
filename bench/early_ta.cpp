// Loading reads a compressed early TA through the store in the loader's
// pieces (the headers, then page-sized segments): its cost against zlib
// inflating the same stream into one buffer. Prints
// "ratio early_ta.read_vs_zlib".
#include "ratio.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <kernel/embedded_ts.h>
#include <mempool.h>

#include <vector>

extern const unsigned char kit_ta_aarch64_elf[];
extern const size_t kit_ta_aarch64_elf_size;

namespace {

alignas(8) uint8_t pool_area[48 * 1024];

// Compresses the ELF at level 9. len enters as the worst-case capacity and returns as the real
// size, to which the vector is cut.
std::vector<uint8_t> stored()
{
	uLongf len = compressBound(kit_ta_aarch64_elf_size);
	std::vector<uint8_t> out(len);
	compress2(out.data(), &len, kit_ta_aarch64_elf, kit_ta_aarch64_elf_size, 9);
	out.resize(len);
	return out;
}

const std::vector<uint8_t> kStored = stored();

void store_read(benchmark::State &state)
{
	embedded_ts ts = { 0, {}, uint32_t(kStored.size()), uint32_t(kit_ta_aarch64_elf_size),
			   kStored.data() };
	std::vector<uint8_t> out(kit_ta_aarch64_elf_size);
	// Set up once and kept, since the benchmark function may be entered several times.
	if (!mempool_default)
		mempool_default = mempool_alloc_pool(pool_area, sizeof(pool_area), nullptr);
	for (auto _ : state) {
		ts_store_handle *h = nullptr;
		size_t at = 0;
		if (emb_ts_open(&ts, &h))
			state.SkipWithError("open");
		// The store is read strictly forwards, with at tracking the position. These three reads
		// total 288 bytes and aren't bounded by out, so the ELF must be at least that long.
		for (size_t piece : { size_t(52), size_t(12), size_t(224) }) {
			emb_ts_read(h, out.data() + at, nullptr, piece);
			at += piece;
		}
		while (at < out.size()) {
			// The last piece is cut to what is left: 10000 bytes would be read as 288, 4096, 4096
			// and 1520.
			size_t n = std::min<size_t>(4096, out.size() - at);
			emb_ts_read(h, out.data() + at, nullptr, n);
			at += n;
		}
		if (emb_ts_close(h))
			state.SkipWithError("close");
		benchmark::DoNotOptimize(out.data());
	}
}
BENCHMARK(store_read)->Name("early_ta.read/store");

void zlib_read(benchmark::State &state)
{
	std::vector<uint8_t> out(kit_ta_aarch64_elf_size);
	for (auto _ : state) {
		// Capacity on entry, inflated size on return, so it is reset in each pass.
		uLongf len = out.size();
		if (uncompress(out.data(), &len, kStored.data(), kStored.size()) != Z_OK)
			state.SkipWithError("uncompress");
		benchmark::DoNotOptimize(out.data());
	}
}
BENCHMARK(zlib_read)->Name("early_ta.read/zlib");

}  // namespace

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
				      { { "early_ta.read_vs_zlib", "early_ta.read/store", "early_ta.read/zlib" } });
}
