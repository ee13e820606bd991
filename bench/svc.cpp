// The user-memory copies of system calls against plain memcpy in the same
// run: a 64-byte copy_from_user and copy_to_user (the region walk of the
// access check and the copy), on the host over a TA in a host arena with
// the kernel's own region checks.
#include "ratio.h"

#include "fake_svc_env.h"

#include <kernel/user_access.h>

#include <cstring>

namespace {

constexpr size_t len = 64;

void copy_in(benchmark::State &state)
{
	fake_svc::ta t;
	uint8_t k[len];

	for (auto _ : state) {
		if (copy_from_user(k, t.at(fake_svc::SHARED, 128), len))
			state.SkipWithError("copy failed");
		benchmark::DoNotOptimize(k);
	}
}

void copy_out(benchmark::State &state)
{
	fake_svc::ta t;
	uint8_t k[len] = { 1 };

	for (auto _ : state) {
		if (copy_to_user(t.at(fake_svc::SHARED, 128), k, len))
			state.SkipWithError("copy failed");
		benchmark::ClobberMemory();
	}
}

void plain(benchmark::State &state)
{
	fake_svc::ta t;
	uint8_t k[len];

	for (auto _ : state) {
		memcpy(k, t.at(fake_svc::SHARED, 128), len);
		benchmark::DoNotOptimize(k);
		benchmark::ClobberMemory();
	}
}

BENCHMARK(copy_in)->Name("svc.copy_from_user");
BENCHMARK(copy_out)->Name("svc.copy_to_user");
BENCHMARK(plain)->Name("svc.memcpy");

} // namespace

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
				      { { "svc.copy_from_user_vs_memcpy", "svc.copy_from_user",
					  "svc.memcpy" },
					{ "svc.copy_to_user_vs_memcpy", "svc.copy_to_user",
					  "svc.memcpy" } });
}
