// mirel-board: boots the simulated board and serves the normal world.
//
//   mirel-board run [--console FILE]     boot, ask the kernel who it is, talk to
//                                        its services, power off
//   mirel-board serve [--console FILE] [--cores N]   JSON requests on stdin
#include "board.h"
#include "../nw/driver.h"
#include "../nw/json_front.h"
#include "../nw/tee_client_api.h"

#include <pta_device.h>
#include <pta_invoke_tests.h>
#include <test_ta.h>
#include <test_ta_uuids.h>
#include <pta_stats.h>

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

bool check(TEEC_Result res, uint32_t origin, const char *what)
{
	if (res == TEEC_SUCCESS)
		return true;
	fprintf(stderr, "mirel-board: %s: 0x%08x (origin %u)\n", what, res, origin);
	return false;
}

// A user TA: the kernel loads it with the user-mode loader and enters it
// in user mode for the open, the command and the close.
bool talk_to_hello_ta(TEEC_Context *ctx)
{
	const TEEC_UUID hello = HELLO_TA_UUID;
	TEEC_Session s;
	TEEC_Operation op = {};
	uint32_t origin = 0;

	if (!check(TEEC_OpenSession(ctx, &s, &hello, TEEC_LOGIN_PUBLIC, nullptr, nullptr,
				    &origin), origin, "open hello TA"))
		return false;
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	op.params[0].value = { 40, 2 };
	bool ok = check(TEEC_InvokeCommand(&s, HELLO_TA_CMD_ADD, &op, &origin), origin,
			"hello TA add");
	if (ok)
		printf("hello TA:         40 + 2 = %u\n", op.params[0].value.a);
	TEEC_CloseSession(&s);
	return ok;
}

// What a client program does first: greets the self-test service, asks
// which services want a device on the normal world's bus and reads the
// kernel heap's statistics.
bool talk_to_services()
{
	const TEEC_UUID invoke_tests = PTA_INVOKE_TESTS_UUID;
	const TEEC_UUID device = PTA_DEVICE_UUID;
	const TEEC_UUID stats = STATS_UUID;
	TEEC_Context ctx;
	TEEC_Session s[3];
	TEEC_Operation op = {};
	uint32_t origin = 0;
	uint8_t uuids[16 * 16];
	uint32_t heap[14] = {};	// one statistics record: a 32-byte name, six counters
	bool ok = false;

	if (!check(TEEC_InitializeContext(nullptr, &ctx), TEEC_ORIGIN_API, "context"))
		return false;
	if (!check(TEEC_OpenSession(&ctx, &s[0], &invoke_tests, TEEC_LOGIN_PUBLIC, nullptr,
				    nullptr, &origin), origin, "open invoke_tests.pta"))
		goto out;
	if (!check(TEEC_InvokeCommand(&s[0], PTA_INVOKE_TESTS_CMD_TRACE, nullptr, &origin),
		   origin, "trace"))
		goto close0;
	printf("invoke_tests.pta: session %u, trace sent\n", s[0].imp_session_id);

	if (!check(TEEC_OpenSession(&ctx, &s[1], &device, TEEC_LOGIN_PUBLIC, nullptr, nullptr,
				    &origin), origin, "open device.pta"))
		goto close0;
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	op.params[0].tmpref = { uuids, sizeof(uuids) };
	if (!check(TEEC_InvokeCommand(&s[1], PTA_CMD_GET_DEVICES, &op, &origin), origin,
		   "device list"))
		goto close1;
	printf("Devices:          %zu\n", op.params[0].tmpref.size / 16);
	for (size_t n = 0; n < op.params[0].tmpref.size / 16; n++) {
		const uint8_t *u = uuids + 16 * n;

		printf("  %02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x\n",
		       u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11],
		       u[12], u[13], u[14], u[15]);
	}

	if (!check(TEEC_OpenSession(&ctx, &s[2], &stats, TEEC_LOGIN_PUBLIC, nullptr, nullptr,
				    &origin), origin, "open stats.pta"))
		goto close1;
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE,
					 TEEC_NONE);
	op.params[0].value = { ALLOC_ID_HEAP, 0 };
	op.params[1].tmpref = { heap, sizeof(heap) };
	if (check(TEEC_InvokeCommand(&s[2], STATS_CMD_ALLOC_STATS, &op, &origin), origin,
		  "heap statistics")) {
		printf("%.32s:             %u of %u bytes allocated, peak %u, %u failed\n",
		       (const char *)heap, heap[8], heap[10], heap[9], heap[11]);
		ok = true;
	}
	TEEC_CloseSession(&s[2]);
	ok = ok && talk_to_hello_ta(&ctx);
close1:
	TEEC_CloseSession(&s[1]);
close0:
	TEEC_CloseSession(&s[0]);
out:
	TEEC_FinalizeContext(&ctx);
	fflush(stdout);
	return ok;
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
	sim::nw::teec_attach_device(&d);
	bool served = talk_to_services();
	sim::nw::teec_attach_device(nullptr);
	if (!served)
		return 1;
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
