// One booted board for a benchmark process, with both cores on.
#pragma once
#include <board/board.h>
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

} // namespace bench
