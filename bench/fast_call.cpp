// Round trip of a fast call, on one core and on both cores at once.
#include "board_env.h"

#include <benchmark/benchmark.h>
#include <mirel_smc.h>

#include <cstdlib>
#include <memory>

namespace {

sim::nw::driver &driver()
{
	return bench::booted_driver();
}

void BM_FastCall(benchmark::State &state)
{
	sim::nw::driver &d = driver();
	unsigned core = state.thread_index();

	for (auto _ : state) {
		sim::nw::answer a = d.fast_call(core, { MIREL_SMC_CALLS_UID });

		if (!a.ok())
			state.SkipWithError("fast call failed");
		benchmark::DoNotOptimize(a.a[0]);
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_FastCall)->Name("fast_call/one_core")->UseRealTime();
BENCHMARK(BM_FastCall)->Name("fast_call/both_cores")->Threads(2)->UseRealTime();

BENCHMARK_MAIN();
