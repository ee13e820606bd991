// The normal world's TEE driver, first form: fast calls and power requests
// on a chosen core, through the monitor.
#pragma once
#include "../board/board.h"

#include <array>
#include <functional>
#include <cstdint>
#include <string>

namespace sim::nw {

using regs8 = std::array<uint64_t, 8>;

struct answer {
	call_result::status st = call_result::status::refused;
	regs8 a = {};		// a0..a7 as the normal world receives them
	std::string error;	// why the call was refused or the core stopped

	bool ok() const { return st == call_result::status::done; }
};

class driver {
public:
	explicit driver(board &b) : b_(b) {}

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

	// The normal world's interrupt line of a core.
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
