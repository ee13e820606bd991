// User code in the EL0 executor against the same loops run natively in the
// same run: a null system call round trip (EL0 -> kernel -> EL0) against a
// call through a function pointer, and user arithmetic against the host.
// Each run of user code is one standard call that builds an address space
// and loads the program; that fixed cost, measured with a single round, is
// taken off, so the times are those of the loops alone.
#include "ratio.h"

#include "board_env.h"

#include <el0_services.h>
#include <mirel_smc.h>
#include <std_call_services.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr uint32_t syscalls = 20000;
// Four instructions a round: 10^6 instructions.
constexpr uint32_t arith_rounds = 250000;

// Runs case kase of the AArch64 program with a1; the wall time in seconds.
double run_user(uint32_t kase, uint32_t a1)
{
	sim::nw::driver &d = bench::booted_driver();
	auto answer = [&d](const sim::nw::answer &a) { return d.serve_rpc(a, nullptr); };
	auto t0 = std::chrono::steady_clock::now();

	if (!d.std_call(0, { TEST_STD_EL0, TEST_EL0_PROG_A64 << 8 | kase, a1 }, answer).ok())
		abort();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The run's fixed cost: the least of a few runs of one round.
double setup_time(uint32_t kase)
{
	std::vector<double> t;

	for (int n = 0; n < 15; n++)
		t.push_back(run_user(kase, 1));
	return *std::min_element(t.begin(), t.end());
}

// The mean net time of one run.
double run_net(benchmark::State &state, uint32_t kase, uint32_t rounds)
{
	double setup = setup_time(kase);
	double total = 0;

	for (auto _ : state) {
		double t = std::max(run_user(kase, rounds) - setup, 1e-9);

		state.SetIterationTime(t);
		total += t;
	}
	return state.iterations() ? total / state.iterations() : 0;
}

void BM_NullSyscall(benchmark::State &state)
{
	state.counters["us_per_syscall"] = run_net(state, EL0_A64_NULL_SYSCALLS, syscalls) /
					   syscalls * 1e6;
}

__attribute__((noinline)) uint32_t native_null(void)
{
	__asm__ volatile("");
	return 0;
}

void BM_NativeCall(benchmark::State &state)
{
	uint32_t (*volatile fn)(void) = native_null;

	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();

		for (uint32_t n = 0; n < syscalls; n++)
			benchmark::DoNotOptimize(fn());
		state.SetIterationTime(
			std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
	}
}

void BM_UserArith(benchmark::State &state)
{
	run_net(state, EL0_A64_ARITH, arith_rounds);
}

// The program's loop: add, exclusive or with a shifted operand, count down.
void BM_NativeArith(benchmark::State &state)
{
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		uint64_t x = 0;

		for (uint64_t n = arith_rounds; n; n--) {
			x += n;
			x ^= n << 3;
			__asm__ volatile("" : "+r"(x));
		}
		benchmark::DoNotOptimize(x);
		state.SetIterationTime(
			std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
	}
}

} // namespace

BENCHMARK(BM_NullSyscall)->Name("el0_null_syscall_x20000")->UseManualTime();
BENCHMARK(BM_NativeCall)->Name("native_call_x20000")->UseManualTime();
BENCHMARK(BM_UserArith)->Name("el0_arith_1e6")->UseManualTime();
BENCHMARK(BM_NativeArith)->Name("native_arith_1e6")->UseManualTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
		{ { "el0.null_syscall_vs_native_call", "el0_null_syscall_x20000/manual_time",
		    "native_call_x20000/manual_time" },
		  { "el0.arith_vs_native", "el0_arith_1e6/manual_time", "native_arith_1e6/manual_time" } });
}
