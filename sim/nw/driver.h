// The normal world's TEE driver, first form: fast calls and power requests
// on a chosen core, through the monitor.
#pragma once
#include "../board/board.h"
#include "shm_pool.h"
#include "supplicant.h"

#include <mirel_msg.h>

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::nw {

using regs8 = std::array<uint64_t, 8>;

struct answer {
	call_result::status st = call_result::status::refused;
	regs8 a = {};		// a0..a7 as the normal world receives them
	std::string error;	// why the call was refused or the core stopped

	bool ok() const { return st == call_result::status::done; }
};

// A message block as the normal world builds it.
struct message {
	std::vector<mirel_msg_param> params;
	// The header; num_params is what the block says, whatever params holds.
	mirel_msg_arg hdr = {};
};

struct msg_options {
	// Supply an RPC argument area after the parameters (WITH_RPC_ARG).
	bool rpc_arg = false;
	// Put the block this many bytes into its page (the kernel wants 0).
	size_t page_offset = 0;
};

class driver {
public:
	// The driver's shared memory: this part of the normal world's DDR.
	static constexpr uint64_t shm_base = 0x88000000;
	static constexpr size_t shm_size = 0x04000000;

	explicit driver(board &b);

	answer fast_call(unsigned core, const regs8 &a);
	// One standard-call SMC: a0..a3 of the answer are its result, or an
	// RPC request with the thread id in a3.
	answer std_call_raw(unsigned core, const regs8 &a);
	// Resumes a thread suspended in an RPC with the four answer words.
	answer return_from_rpc(unsigned core, uint64_t thread_id, const std::array<uint32_t, 4> &w);

	// What the normal world answers an RPC request (a0 the RPC code).
	using rpc_handler = std::function<std::array<uint32_t, 4>(const answer &rpc)>;
	// A standard call to completion on one core: RPC requests go to the
	// handler, foreign interrupts are handled and the thread resumed.
	answer std_call(unsigned core, const regs8 &a, const rpc_handler &rpc,
			unsigned *foreign_intrs = nullptr);

	// A standard call carrying a message block by physical address,
	// with every RPC answered by this driver and its supplicant. The
	// message comes back as the kernel left it; a0 is the call's result.
	answer call_msg(unsigned core, message &msg, const msg_options &opt = {});
	// Answers an RPC request the way the normal world does; an argument
	// area supplied with the call is at supplied_arg.
	std::array<uint32_t, 4> serve_rpc(const answer &rpc, mirel_msg_arg *supplied_arg);
	// OCALL2 requests go here (the default answers 0, 0).
	std::function<std::array<uint32_t, 2>(uint32_t w0, uint32_t w1)> ocall2 =
		[](uint32_t, uint32_t) { return std::array<uint32_t, 2>{ 0, 0 }; };

	shm_pool &pool() { return pool_; }
	supplicant &supp() { return supp_; }
	// Argument areas the kernel allocated and has not given back.
	size_t rpc_areas_held() const;

	// The normal world's own interrupt of a core: a group-1 PPI that
	// raise_irq enables and pends on the GIC; ack_irq acknowledges the
	// core's highest pending normal-world line, as its handler would.
	static constexpr unsigned irq_line = 30;
	void raise_irq(unsigned core);
	void ack_irq(unsigned core);
	answer cpu_on(unsigned core);
	answer cpu_off(unsigned core);
	answer system_off(unsigned core);
	answer fiq(unsigned core);

	board &brd() { return b_; }

private:
	answer from(const call_result &r, unsigned nregs);

	board &b_;
	shm_pool pool_;
	supplicant supp_;
	mutable std::mutex areas_lock_;
	std::vector<uint64_t> rpc_areas_;
};

// What the normal world learns of the kernel at start-up.
struct identity {
	uint64_t call_count;
	uint32_t uid[4];
	uint32_t revision[2];
	uint32_t os_uuid[4];
	uint32_t os_revision[3];
	answer capabilities;
	answer thread_count;
};

identity query_identity(driver &d, unsigned core);
std::string format_identity(const identity &id);

} // namespace sim::nw
