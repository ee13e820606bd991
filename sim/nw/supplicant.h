// The normal world's supplicant and driver services for RPC commands:
// time, sleep, notifications and payload buffers.
#pragma once
#include "shm_pool.h"

#include <mirel_msg.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace sim::nw {

// A way the normal world can answer a command wrongly, for tests.
enum class rpc_fault {
	leave_ret,		// answer without writing ret
	refuse,			// ret = out of memory
	oversize_contig,	// SHM_ALLOC: a contiguous buffer of two pages
	misaligned,		// SHM_ALLOC: a buffer address 8 bytes into its page
	too_small,		// SHM_ALLOC: one byte less than asked
	delay,			// serve after delay_ms
};

struct fault_rule {
	uint32_t cmd;
	rpc_fault fault;
	unsigned times = 1;
	unsigned delay_ms = 0;
};

class supplicant {
public:
	explicit supplicant(shm_pool &pool) : pool_(pool) {}

	// Serves the command in an argument area of at most max_params
	// parameters (the area is the normal world's own memory).
	void serve(mirel_msg_arg *arg, size_t max_params);
	void inject(const fault_rule &rule);
	// Commands served, by command number.
	unsigned served(uint32_t cmd) const;
	// NOTIFICATION requests in arrival order: (wait or send, value).
	std::vector<std::pair<uint64_t, uint64_t>> notif_trace() const;
	// Threads blocked in a NOTIFICATION wait right now.
	unsigned waiting() const;
	// Lets every blocked wait return (a board that halted wakes nobody).
	void notif_release_all();

private:
	bool take_fault(uint32_t cmd, fault_rule *out);
	void shm_alloc(mirel_msg_arg *arg, const fault_rule *fault);
	void notification(mirel_msg_arg *arg);

	shm_pool &pool_;
	mutable std::mutex lock_;
	std::condition_variable notif_cv_;
	std::map<uint64_t, unsigned> notif_sent_;
	std::vector<fault_rule> faults_;
	std::map<uint32_t, unsigned> served_;
	std::vector<std::pair<uint64_t, uint64_t>> notif_trace_;
	unsigned waiting_ = 0;
	bool released_ = false;
};

} // namespace sim::nw
