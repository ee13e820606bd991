// Standard-call services of the test build of the kernel: each exercises
// the thread layer from inside a standard call, as a client of RPC.
#include <arm64.h>
#include <kernel/std_call_test.h>
#include <kernel/thread.h>
#include <mirel_smc.h>
#include <tee_api_types.h>

#include "std_call_services.h"

// Sends (w0, w1) to the normal world; its four answer words come back.
static void ocall(uint32_t w0, uint32_t w1, uint32_t out[4])
{
	uint32_t rv[THREAD_RPC_NUM_ARGS] = { MIREL_SMC_RETURN_RPC_OCALL2, w0, w1, 0 };

	thread_rpc(rv);
	for (int n = 0; n < 4; n++)
		out[n] = rv[n];
}

// Sends (a1, a2), then echoes the four answer words in two more RPCs.
static uint32_t rpc_words(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	uint32_t w[4] = { };
	uint32_t ignored[4] = { };

	ocall(a1, a2, w);
	ocall(w[0], w[1], ignored);
	ocall(w[2], w[3], ignored);
	return MIREL_SMC_RETURN_OK;
}

// a1 RPCs, each carrying its index; answers the sum of the first answer
// words, so a lost or repeated answer shows.
static uint32_t rpc_loop(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	uint32_t sum = 0;

	for (uint32_t n = 0; n < a1; n++) {
		uint32_t w[4] = { };

		ocall(n, a2, w);
		sum += w[0];
	}
	return sum;
}

// Lets foreign interrupts in and waits a1 milliseconds on the counter;
// answers a2 + 1.
static uint32_t foreign_intr_wait(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
				  uint32_t a5)
{
	uint64_t end = read_cntpct() + read_cntfrq() / 1000 * a1;

	thread_set_foreign_intr(true);
	while (read_cntpct() < end)
		;
	thread_set_foreign_intr(false);
	return a2 + 1;
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_RPC_WORDS, rpc_words);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_RPC_LOOP, rpc_loop);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_FOREIGN_INTR_WAIT, foreign_intr_wait);
