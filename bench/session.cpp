// A command to a pseudo-TA through the client library, alone and inside a
// whole session (open, invoke, close), against the floor: a bare fast call
// in the same run.
#include "ratio.h"

#include "board_env.h"

#include <mirel_smc.h>
#include <nw/tee_client_api.h>
#include <pta_invoke_tests.h>

namespace {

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

// The parameter test's value case: a += b, checked.
bool add(TEEC_Session *s)
{
	TEEC_Operation op = {};
	uint32_t origin = 0;

	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	op.params[0].value = { 40, 2 };
	return TEEC_InvokeCommand(s, PTA_INVOKE_TESTS_CMD_PARAMS, &op, &origin) == TEEC_SUCCESS &&
	       op.params[0].value.a == 42;
}

bool open(TEEC_Session *s)
{
	uint32_t origin = 0;

	return TEEC_OpenSession(&context(), s, &invoke_tests, TEEC_LOGIN_PUBLIC, nullptr, nullptr,
				&origin) == TEEC_SUCCESS;
}

void BM_Invoke(benchmark::State &state)
{
	TEEC_Session s;

	if (!open(&s)) {
		state.SkipWithError("open failed");
		return;
	}
	for (auto _ : state)
		if (!add(&s))
			state.SkipWithError("invoke failed");
	TEEC_CloseSession(&s);
}

void BM_Cycle(benchmark::State &state)
{
	for (auto _ : state) {
		TEEC_Session s;

		if (!open(&s) || !add(&s))
			state.SkipWithError("session failed");
		TEEC_CloseSession(&s);
	}
}

} // namespace

BENCHMARK(bench::fast_call_floor)->Name("fast_call")->UseRealTime();
BENCHMARK(BM_Invoke)->Name("session_invoke")->UseRealTime();
BENCHMARK(BM_Cycle)->Name("session_cycle")->UseRealTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
		{ { "session.invoke_vs_fastcall", "session_invoke/real_time", "fast_call/real_time" },
		  { "session.cycle_vs_fastcall", "session_cycle/real_time", "fast_call/real_time" } });
}
