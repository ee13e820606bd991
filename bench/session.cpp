// A command to a pseudo-TA through the client library, alone and inside a
// whole session (open, invoke, close), against the floor: a bare fast call
// in the same run.
#include "ratio.h"

#include "session_env.h"

#include <pta_invoke_tests.h>

namespace {

const TEEC_UUID invoke_tests = PTA_INVOKE_TESTS_UUID;

} // namespace

using bench::session_cycle;
using bench::session_invoke;

BENCHMARK(bench::fast_call_floor)->Name("fast_call")->UseRealTime();
BENCHMARK_CAPTURE(session_invoke, pta, &invoke_tests, PTA_INVOKE_TESTS_CMD_PARAMS)
	->Name("session_invoke")->UseRealTime();
BENCHMARK_CAPTURE(session_cycle, pta, &invoke_tests, PTA_INVOKE_TESTS_CMD_PARAMS)
	->Name("session_cycle")->UseRealTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
		{ { "session.invoke_vs_fastcall", "session_invoke/real_time", "fast_call/real_time" },
		  { "session.cycle_vs_fastcall", "session_cycle/real_time", "fast_call/real_time" } });
}
