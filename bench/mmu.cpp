// The core model's translation work: the host view brought in line with the
// tables as a whole (a TLBI of everything, a TTBR0 switch) and for one page,
// and the walk behind every MMIO access; against a fast call round trip.
#include <cpu/cpu.h>
#include <cpu/mmu.h>
#include <mirel_smc.h>

#include "board_env.h"
#include "ratio.h"

namespace {

sim::core &core0()
{
	bench::booted_driver();
	return sim::board::instance()->mon().core_at(0);
}

void BM_FastCall(benchmark::State &state)
{
	sim::nw::driver &d = bench::booted_driver();

	for (auto _ : state)
		benchmark::DoNotOptimize(d.fast_call(0, { MIREL_SMC_CALLS_COUNT }));
}

void BM_SyncAll(benchmark::State &state)
{
	sim::core &c = core0();

	for (auto _ : state)
		sim::mmu_sync(c);
}

void BM_SyncPage(benchmark::State &state)
{
	sim::core &c = core0();

	for (auto _ : state)
		sim::mmu_sync_page(c, 0x82100000, -1);
}

void BM_Walk(benchmark::State &state)
{
	sim::core &c = core0();

	for (auto _ : state)
		benchmark::DoNotOptimize(sim::mmu_walk(c, 0x7d6e0000));
}

} // namespace

BENCHMARK(BM_FastCall)->Name("fast_call")->UseRealTime();
BENCHMARK(BM_SyncAll)->Name("mmu_sync_all")->UseRealTime();
BENCHMARK(BM_SyncPage)->Name("mmu_sync_page")->UseRealTime();
BENCHMARK(BM_Walk)->Name("mmu_walk")->UseRealTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
		{ { "mmu.sync_all_vs_fastcall", "mmu_sync_all/real_time", "fast_call/real_time" },
		  { "mmu.sync_page_vs_fastcall", "mmu_sync_page/real_time", "fast_call/real_time" },
		  { "mmu.walk_vs_fastcall", "mmu_walk/real_time", "fast_call/real_time" } });
}
