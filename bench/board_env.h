// One booted board for a benchmark process, with both cores on, and the
// floor its calls are measured against.
#pragma once
#include <benchmark/benchmark.h>
#include <board/board.h>
#include <mirel_smc.h>
#include <nw/driver.h>

#include <cstdlib>
#include <memory>

namespace bench {

inline sim::nw::driver &booted_driver()
{
	static std::unique_ptr<sim::board> b;
	static std::unique_ptr<sim::nw::driver> d;

	if (!b) {
		sim::board_config cfg;

		cfg.console = nullptr;
		b = std::make_unique<sim::board>(cfg);
		d = std::make_unique<sim::nw::driver>(*b);
		if (!b->boot().ok() || !d->cpu_on(1).ok())
			abort();
	}
	return *d;
}

// A bare fast call on core 0, the floor of every call into the kernel.
inline void fast_call_floor(benchmark::State &state)
{
	sim::nw::driver &d = booted_driver();

	for (auto _ : state)
		if (!d.fast_call(0, { MIREL_SMC_CALLS_UID }).ok())
			state.SkipWithError("fast call failed");
}

} // namespace bench
