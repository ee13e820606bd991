// The hello TA (a user TA: loaded by the loader, entered in user mode)
// against invoke_tests.pta doing the same addition, in the same run: an
// invoke alone, and open + invoke + close.
#include "ratio.h"

#include "session_env.h"

#include <pta_invoke_tests.h>
#include <test_ta.h>
#include <test_ta_uuids.h>

namespace {

const TEEC_UUID hello_ta = HELLO_TA_UUID;
const TEEC_UUID invoke_tests = PTA_INVOKE_TESTS_UUID;

} // namespace

using bench::session_cycle;
using bench::session_invoke;

BENCHMARK_CAPTURE(session_invoke, ta, &hello_ta, HELLO_TA_CMD_ADD)
	->Name("ta_invoke")->UseRealTime();
BENCHMARK_CAPTURE(session_invoke, pta, &invoke_tests, PTA_INVOKE_TESTS_CMD_PARAMS)
	->Name("pta_invoke")->UseRealTime();
BENCHMARK_CAPTURE(session_cycle, ta, &hello_ta, HELLO_TA_CMD_ADD)
	->Name("ta_cycle")->UseRealTime();
BENCHMARK_CAPTURE(session_cycle, pta, &invoke_tests, PTA_INVOKE_TESTS_CMD_PARAMS)
	->Name("pta_cycle")->UseRealTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
		{ { "ta.invoke_vs_pta", "ta_invoke/real_time", "pta_invoke/real_time" },
		  { "ta.open_cycle_vs_pta", "ta_cycle/real_time", "pta_cycle/real_time" } });
}
