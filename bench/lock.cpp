// The kernel's mutex against std::mutex: 1000 uncontended lock and unlock
// pairs inside one standard call, and a locked increment contended by two
// normal-world threads on the two cores (each contended hand-off costs a
// sleep and a wake-up RPC, and every increment a standard call).
#include "board_env.h"
#include "ratio.h"

#include <mirel_smc.h>
#include <std_call_services.h>

#include <mutex>

namespace {

constexpr uint32_t pairs = 1000;

void BM_KernelUncontended(benchmark::State &state)
{
	sim::nw::driver &d = bench::booted_driver();

	for (auto _ : state)
		if (!d.std_call(0, { TEST_STD_LOCK_LOOP, pairs }, nullptr).ok())
			state.SkipWithError("call failed");
}

void BM_StdUncontended(benchmark::State &state)
{
	static std::mutex m;

	for (auto _ : state)
		for (uint32_t n = 0; n < pairs; n++) {
			m.lock();
			benchmark::ClobberMemory();
			m.unlock();
		}
}

void BM_KernelHandoff(benchmark::State &state)
{
	sim::nw::driver &d = bench::booted_driver();
	auto serve = [&d](const sim::nw::answer &r) { return d.serve_rpc(r, nullptr); };

	for (auto _ : state)
		if (!d.std_call(state.thread_index(), { TEST_STD_LOCK_OP, TEST_LOCK_INCREMENT }, serve).ok())
			state.SkipWithError("call failed");
}

void BM_StdHandoff(benchmark::State &state)
{
	static std::mutex m;
	static volatile uint32_t counter;

	for (auto _ : state) {
		m.lock();
		counter = counter + 1;
		m.unlock();
	}
}

} // namespace

BENCHMARK(BM_KernelUncontended)->Name("lock.uncontended/kernel")->UseRealTime();
BENCHMARK(BM_StdUncontended)->Name("lock.uncontended/std")->UseRealTime();
BENCHMARK(BM_KernelHandoff)->Name("lock.handoff/kernel")->Threads(2)->UseRealTime();
BENCHMARK(BM_StdHandoff)->Name("lock.handoff/std")->Threads(2)->UseRealTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv, {
		{ "lock.uncontended_vs_stdmutex", "lock.uncontended/kernel/real_time",
		  "lock.uncontended/std/real_time" },
		{ "lock.handoff_vs_stdmutex", "lock.handoff/kernel/real_time/threads:2",
		  "lock.handoff/std/real_time/threads:2" },
	});
}
