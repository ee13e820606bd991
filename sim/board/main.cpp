// mirel-board: boots the simulated board and serves the normal world.
//
//   mirel-board run [--console FILE]     boot, ask the kernel who it is, power off
//   mirel-board serve [--console FILE] [--cores N]   JSON requests on stdin
#include "board.h"
#include "../nw/driver.h"
#include "../nw/json_front.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int usage()
{
	fprintf(stderr, "usage: mirel-board run|serve [--console FILE] [--cores N]\n");
	return 2;
}

int run(sim::nw::driver &d)
{
	sim::nw::answer a = d.cpu_on(1);

	if (!a.ok()) {
		fprintf(stderr, "mirel-board: CPU 1 did not start: %s\n", a.error.c_str());
		return 1;
	}
	sim::nw::identity id = sim::nw::query_identity(d, 0);
	printf("%s", sim::nw::format_identity(id).c_str());
	fflush(stdout);
	a = d.system_off(0);
	if (!a.ok()) {
		fprintf(stderr, "mirel-board: system off failed: %s\n", a.error.c_str());
		return 1;
	}
	printf("Board powered off\n");
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	sim::board_config cfg;
	std::string mode;

	for (int n = 1; n < argc; n++) {
		if (!strcmp(argv[n], "--console") && n + 1 < argc) {
			cfg.console = fopen(argv[++n], "w");
			if (!cfg.console) {
				perror(argv[n]);
				return 1;
			}
		} else if (!strcmp(argv[n], "--cores") && n + 1 < argc) {
			cfg.cores = (unsigned)atoi(argv[++n]);
			if (cfg.cores < 1 || cfg.cores > sim::max_cores)
				return usage();
		} else if (mode.empty() && argv[n][0] != '-') {
			mode = argv[n];
		} else {
			return usage();
		}
	}
	if (mode != "run" && mode != "serve")
		return usage();

	sim::board b(cfg);
	sim::nw::driver d(b);
	sim::call_result r = b.boot();
	if (!r.ok()) {
		fprintf(stderr, "mirel-board: boot failed: %s\n",
			b.halted() ? b.halt_reason().c_str() : r.error.c_str());
		// The JSON front still answers, with the halt report.
		if (mode == "run")
			return 1;
	}
	if (mode == "run")
		return run(d);
	return sim::nw::json_serve(d, std::cin, std::cout);
}
