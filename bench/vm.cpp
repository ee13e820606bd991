// 100 switches into a user address space of three 2 MiB pieces and out
// again inside one standard call: with the tables the cache kept, against
// tables freed before each switch and filled again. A switch also installs
// the map, which the board follows by walking the tables.
#include "board_env.h"
#include "ratio.h"

#include <vm_services.h>

namespace {

constexpr uint32_t switches = 100;

void run(benchmark::State &state, uint32_t arg)
{
	sim::nw::driver &d = bench::booted_driver();

	for (auto _ : state) {
		sim::nw::answer a = d.std_call(0, { TEST_STD_VM_OP, TEST_VM_SWITCH, arg }, nullptr);

		if (!a.ok() || a.a[0])
			state.SkipWithError("switches failed");
	}
}

void BM_Cached(benchmark::State &state)
{
	run(state, switches);
}

void BM_Refilled(benchmark::State &state)
{
	run(state, switches | TEST_VM_SWITCH_REFILL);
}

} // namespace

BENCHMARK(BM_Cached)->Name("vm.switch100/cached")->UseRealTime();
BENCHMARK(BM_Refilled)->Name("vm.switch100/refilled")->UseRealTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv, {
		{ "vm.switch_cached_vs_refilled", "vm.switch100/cached/real_time",
		  "vm.switch100/refilled/real_time" },
	});
}
