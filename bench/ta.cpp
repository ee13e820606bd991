// The hello TA (a user TA: loaded by the loader, entered in user mode)
// against invoke_tests.pta doing the same addition, in the same run: an
// invoke alone, and open + invoke + close.
#include "ratio.h"

#include "board_env.h"

#include <nw/tee_client_api.h>
#include <pta_invoke_tests.h>
#include <test_ta.h>
#include <test_ta_uuids.h>

namespace {

const TEEC_UUID hello_ta = HELLO_TA_UUID;
const TEEC_UUID invoke_tests = PTA_INVOKE_TESTS_UUID;

TEEC_Context &context()
{
	static TEEC_Context ctx;
	static bool ready;

	if (!ready) {
		sim::nw::teec_attach_device(&bench::booted_driver());
		if (TEEC_InitializeContext(nullptr, &ctx) != TEEC_SUCCESS)
			abort();
		ready = true;
	}
	return ctx;
}

// a += b through the service's value-inout command, checked.
bool add(TEEC_Session *s, uint32_t cmd)
{
	TEEC_Operation op = {};
	uint32_t origin = 0;

	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	op.params[0].value = { 40, 2 };
	return TEEC_InvokeCommand(s, cmd, &op, &origin) == TEEC_SUCCESS &&
	       op.params[0].value.a == 42;
}

bool open(TEEC_Session *s, const TEEC_UUID *uuid)
{
	uint32_t origin = 0;

	return TEEC_OpenSession(&context(), s, uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr,
				&origin) == TEEC_SUCCESS;
}

void invoke(benchmark::State &state, const TEEC_UUID *uuid, uint32_t cmd)
{
	TEEC_Session s;

	if (!open(&s, uuid)) {
		state.SkipWithError("open failed");
		return;
	}
	for (auto _ : state)
		if (!add(&s, cmd))
			state.SkipWithError("invoke failed");
	TEEC_CloseSession(&s);
}

void cycle(benchmark::State &state, const TEEC_UUID *uuid, uint32_t cmd)
{
	for (auto _ : state) {
		TEEC_Session s;

		if (!open(&s, uuid) || !add(&s, cmd))
			state.SkipWithError("session failed");
		TEEC_CloseSession(&s);
	}
}

} // namespace

BENCHMARK_CAPTURE(invoke, ta, &hello_ta, HELLO_TA_CMD_ADD)->Name("ta_invoke")->UseRealTime();
BENCHMARK_CAPTURE(invoke, pta, &invoke_tests, PTA_INVOKE_TESTS_CMD_PARAMS)
	->Name("pta_invoke")->UseRealTime();
BENCHMARK_CAPTURE(cycle, ta, &hello_ta, HELLO_TA_CMD_ADD)->Name("ta_cycle")->UseRealTime();
BENCHMARK_CAPTURE(cycle, pta, &invoke_tests, PTA_INVOKE_TESTS_CMD_PARAMS)
	->Name("pta_cycle")->UseRealTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
		{ { "ta.invoke_vs_pta", "ta_invoke/real_time", "pta_invoke/real_time" },
		  { "ta.open_cycle_vs_pta", "ta_cycle/real_time", "pta_cycle/real_time" } });
}
