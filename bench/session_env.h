// Sessions through the client library on the benchmark's board: a value
// addition (40 + 2) as the command, alone on an open session and inside a
// whole open + invoke + close cycle.
#pragma once
#include "board_env.h"

#include <nw/tee_client_api.h>

namespace bench {

inline TEEC_Context &client_context()
{
	static TEEC_Context ctx;
	static bool ready;

	if (!ready) {
		sim::nw::teec_attach_device(&booted_driver());
		if (TEEC_InitializeContext(nullptr, &ctx) != TEEC_SUCCESS)
			abort();
		ready = true;
	}
	return ctx;
}

// a += b through the service's value-inout command, checked.
inline bool add(TEEC_Session *s, uint32_t cmd)
{
	TEEC_Operation op = {};
	uint32_t origin = 0;

	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	op.params[0].value = { 40, 2 };
	return TEEC_InvokeCommand(s, cmd, &op, &origin) == TEEC_SUCCESS &&
	       op.params[0].value.a == 42;
}

inline bool open(TEEC_Session *s, const TEEC_UUID *uuid)
{
	uint32_t origin = 0;

	return TEEC_OpenSession(&client_context(), s, uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr,
				&origin) == TEEC_SUCCESS;
}

inline void session_invoke(benchmark::State &state, const TEEC_UUID *uuid, uint32_t cmd)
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

inline void session_cycle(benchmark::State &state, const TEEC_UUID *uuid, uint32_t cmd)
{
	for (auto _ : state) {
		TEEC_Session s;

		if (!open(&s, uuid) || !add(&s, cmd))
			state.SkipWithError("session failed");
		TEEC_CloseSession(&s);
	}
}

} // namespace bench
