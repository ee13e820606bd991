// Mixed-size malloc/free pairs, 16 B to 4 KiB, through an allocator context
// over a heap the size of the kernel's, under a spin lock with exceptions
// masked as the kernel heap takes it, against glibc's malloc/free on the
// same sequence. Prints "ratio heap.mixed_vs_glibc" = our time / glibc's.
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <bget.h>
#include <kernel/spinlock.h>
#include <malloc.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t heap_size = 396480;
constexpr size_t live_slots = 64;
constexpr size_t sequence_len = 8192;

struct pair_op {
	uint16_t slot;
	uint16_t size;
};

const std::vector<pair_op> &sequence()
{
	static const std::vector<pair_op> ops = [] {
		std::mt19937 rng(42);
		std::uniform_int_distribution<unsigned> slot(0, live_slots - 1);
		std::uniform_int_distribution<unsigned> size(16, 4096);
		std::vector<pair_op> v(sequence_len);

		for (auto &op : v)
			op = {static_cast<uint16_t>(slot(rng)), static_cast<uint16_t>(size(rng))};
		return v;
	}();
	return ops;
}

class kernel_heap {
public:
	kernel_heap()
	{
		raw_malloc_init_ctx(&ctx_);
		raw_malloc_add_pool(&ctx_, pool_, sizeof(pool_));
	}

	void *alloc(size_t size)
	{
		uint32_t e = cpu_spin_lock_xsave(&ctx_.spinlock);
		void *p = raw_malloc(0, 0, size, &ctx_);

		cpu_spin_unlock_xrestore(&ctx_.spinlock, e);
		return p;
	}

	void release(void *p)
	{
		uint32_t e = cpu_spin_lock_xsave(&ctx_.spinlock);

		raw_free(p, &ctx_, false);
		cpu_spin_unlock_xrestore(&ctx_.spinlock, e);
	}

private:
	struct malloc_ctx ctx_;
	alignas(16) unsigned char pool_[heap_size];
};

struct glibc_heap {
	void *alloc(size_t size) { return std::malloc(size); }
	void release(void *p) { std::free(p); }
};

template <typename Heap> void mixed_pairs(benchmark::State &state)
{
	auto heap = std::make_unique<Heap>();
	const auto &ops = sequence();
	std::array<void *, live_slots> live{};
	size_t i = 0;
	int64_t failures = 0;

	for (auto _ : state) {
		const pair_op &op = ops[i];

		i = (i + 1) % ops.size();
		heap->release(live[op.slot]);
		void *p = heap->alloc(op.size);
		live[op.slot] = p;
		// A memory clobber, not DoNotOptimize(): this library version's
		// register form can lose the store to live[].
		benchmark::ClobberMemory();
		failures += !p;
	}
	for (void *p : live)
		heap->release(p);
	state.counters["failures"] = static_cast<double>(failures);
}

BENCHMARK_TEMPLATE(mixed_pairs, kernel_heap)->Name("heap.mixed/kernel");
BENCHMARK_TEMPLATE(mixed_pairs, glibc_heap)->Name("heap.mixed/glibc");

} // namespace

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
				      { { "heap.mixed_vs_glibc", "heap.mixed/kernel", "heap.mixed/glibc" } });
}
