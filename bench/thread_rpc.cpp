// Round trips of standard calls against the floor, a bare fast call, in the
// same run: one that suspends its thread for one RPC, and one that carries a
// message block.
#include "ratio.h"

#include "board_env.h"

#include <mirel_smc.h>
#include <std_call_services.h>

#include <cstdlib>
#include <memory>

namespace {

sim::nw::driver &driver()
{
	return bench::booted_driver();
}

void BM_StdCallOneRpc(benchmark::State &state)
{
	sim::nw::driver &d = driver();
	auto answer = [](const sim::nw::answer &) { return std::array<uint32_t, 4>{ 1 }; };

	for (auto _ : state)
		if (d.std_call(0, { TEST_STD_RPC_LOOP, 1 }, answer).a[0] != 1)
			state.SkipWithError("standard call failed");
}

// A message of four value parameters that the dispatcher answers at once.
void BM_MsgCall(benchmark::State &state)
{
	sim::nw::driver &d = driver();
	sim::nw::message m;

	m.hdr.cmd = 0x99;
	m.hdr.num_params = 4;
	m.params.resize(4);
	for (auto &p : m.params)
		p.attr = MIREL_MSG_ATTR_TYPE_VALUE_INPUT;
	for (auto _ : state)
		if (!d.call_msg(0, m).ok())
			state.SkipWithError("message call failed");
}

} // namespace

BENCHMARK(bench::fast_call_floor)->Name("fast_call")->UseRealTime();
BENCHMARK(BM_MsgCall)->Name("msg_call_4_params")->UseRealTime();
BENCHMARK(BM_StdCallOneRpc)->Name("std_call_one_rpc")->UseRealTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
		{ { "thread.rpc_call_vs_fastcall", "std_call_one_rpc/real_time", "fast_call/real_time" },
		  { "msg.std_call_vs_fastcall", "msg_call_4_params/real_time", "fast_call/real_time" } });
}
