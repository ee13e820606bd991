// The normal world's services for RPC commands.
#include "supplicant.h"

#include <chrono>
#include <ctime>
#include <thread>

// The protocol's command numbers, and the results the normal world gives.
namespace {

// Answers the kernel's RPC commands in place: the command is read from an argument block, and its
// result and outputs are written into the same block. Injected faults are matched by command first
// and can replace, distort or delay the answer. Buffers come from the shared pool, while
// notifications block and wake threads on one condition variable. One lock guards the counters,
// fault rules and notification state, and it is not held while serve() sleeps or the pool is
// called.
constexpr uint32_t rpc_cmd_get_time = MIREL_RPC_CMD_GET_TIME;
constexpr uint32_t rpc_cmd_notification = MIREL_RPC_CMD_NOTIFICATION;
constexpr uint32_t rpc_cmd_suspend = MIREL_RPC_CMD_SUSPEND;
constexpr uint32_t rpc_cmd_shm_alloc = MIREL_RPC_CMD_SHM_ALLOC;
constexpr uint32_t rpc_cmd_shm_free = MIREL_RPC_CMD_SHM_FREE;
constexpr uint32_t notification_wait = MIREL_RPC_NOTIFICATION_WAIT;
constexpr uint32_t notification_send = MIREL_RPC_NOTIFICATION_SEND;
constexpr uint32_t tee_success = 0;
constexpr uint32_t tee_error_bad_parameters = 0xFFFF0006;
constexpr uint32_t tee_error_not_supported = 0xFFFF000A;
constexpr uint32_t tee_error_out_of_memory = 0xFFFF000C;

// The count is tested first, so params[0] is not read when there is no parameter; the mask leaves
// other attribute bits out of the comparison.
bool value_param(const mirel_msg_arg *arg, uint64_t type)
{
	return arg->num_params == 1 && (arg->params[0].attr & MIREL_MSG_ATTR_TYPE_MASK) == type;
}

} // namespace

namespace sim::nw {

void supplicant::inject(const fault_rule &rule)
{
	std::lock_guard<std::mutex> g(lock_);
	faults_.push_back(rule);
}

unsigned supplicant::served(uint32_t cmd) const
{
	std::lock_guard<std::mutex> g(lock_);
	auto it = served_.find(cmd);
	return it == served_.end() ? 0 : it->second;
}

std::vector<std::pair<uint64_t, uint64_t>> supplicant::notif_trace() const
{
	std::lock_guard<std::mutex> g(lock_);
	return notif_trace_;
}

unsigned supplicant::waiting() const
{
	std::lock_guard<std::mutex> g(lock_);
	return waiting_;
}

// Nothing clears released_ again, so waits that arrive later return at once too.
void supplicant::notif_release_all()
{
	std::lock_guard<std::mutex> g(lock_);
	released_ = true;
	notif_cv_.notify_all();
}

// Rules are tried in the order injected, and a match uses up one of its times. A rule with times =
// 2 thus applies to two requests of its command; it then stays in the list without matching, and a
// later rule for that command can take over.
bool supplicant::take_fault(uint32_t cmd, fault_rule *out)
{
	std::lock_guard<std::mutex> g(lock_);
	for (fault_rule &r : faults_) {
		if (r.cmd == cmd && r.times) {
			r.times--;
			*out = r;
			return true;
		}
	}
	return false;
}

void supplicant::serve(mirel_msg_arg *arg, size_t max_params)
{
	uint32_t cmd = arg->cmd;
	fault_rule fault = {};
	bool faulty = take_fault(cmd, &fault);

	{
		// Counted before the checks below, so refused and unanswered requests are included.
		std::lock_guard<std::mutex> g(lock_);
		served_[cmd]++;
	}
	if (arg->num_params > max_params) {
		arg->ret = tee_error_bad_parameters;
		return;
	}
	if (faulty) {
		switch (fault.fault) {
		case rpc_fault::leave_ret:
			return;
		case rpc_fault::refuse:
			arg->ret = tee_error_out_of_memory;
			return;
		case rpc_fault::delay:
			std::this_thread::sleep_for(std::chrono::milliseconds(fault.delay_ms));
			faulty = false;
			break;
		// The buffer faults are applied in shm_alloc(); for another command the rule is used up
		// without effect.
		default:
			break;
		}
	}

	switch (cmd) {
	case rpc_cmd_get_time: {
		struct timespec ts = {};

		if (!value_param(arg, MIREL_MSG_ATTR_TYPE_VALUE_OUTPUT)) {
			arg->ret = tee_error_bad_parameters;
			return;
		}
		clock_gettime(CLOCK_REALTIME, &ts);
		arg->params[0].u.value.a = ts.tv_sec;
		arg->params[0].u.value.b = ts.tv_nsec;
		arg->ret = tee_success;
		return;
	}
	case rpc_cmd_suspend:
		if (!value_param(arg, MIREL_MSG_ATTR_TYPE_VALUE_INPUT)) {
			arg->ret = tee_error_bad_parameters;
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(arg->params[0].u.value.a));
		arg->ret = tee_success;
		return;
	case rpc_cmd_notification:
		notification(arg);
		return;
	case rpc_cmd_shm_alloc:
		shm_alloc(arg, faulty ? &fault : nullptr);
		return;
	case rpc_cmd_shm_free:
		// The cookie travels in b; an unknown one, or one already freed, is refused.
		if (!value_param(arg, MIREL_MSG_ATTR_TYPE_VALUE_INPUT) ||
		    !pool_.free(arg->params[0].u.value.b)) {
			arg->ret = tee_error_bad_parameters;
			return;
		}
		arg->ret = tee_success;
		return;
	default:
		arg->ret = tee_error_not_supported;
		return;
	}
}

// A wait returns once a send of the same value has been made; each send
// releases one wait.
void supplicant::notification(mirel_msg_arg *arg)
{
	if (!value_param(arg, MIREL_MSG_ATTR_TYPE_VALUE_INPUT)) {
		arg->ret = tee_error_bad_parameters;
		return;
	}
	uint64_t what = arg->params[0].u.value.a;
	uint64_t value = arg->params[0].u.value.b;
	std::unique_lock<std::mutex> lk(lock_);

	notif_trace_.push_back({ what, value });
	// Latched: a send that comes before its wait lets that wait return at
	// once, as the waker may send before the sleeper's RPC gets here.
	if (what == notification_send) {
		notif_sent_[value]++;
		notif_cv_.notify_all();
	} else if (what == notification_wait) {
		waiting_++;
		// Waits for different values share the condition variable, so each one woken checks its
		// own count again. Two sends of value 7 before a wait leave a count of 2; that wait
		// returns at once and leaves 1.
		notif_cv_.wait(lk, [&] { return released_ || notif_sent_[value] > 0; });
		waiting_--;
		// After a general release the count may be 0, and taking one off would wrap it.
		if (notif_sent_[value])
			notif_sent_[value]--;
	} else {
		arg->ret = tee_error_bad_parameters;
		return;
	}
	arg->ret = tee_success;
}

void supplicant::shm_alloc(mirel_msg_arg *arg, const fault_rule *fault)
{
	if (!value_param(arg, MIREL_MSG_ATTR_TYPE_VALUE_INPUT)) {
		arg->ret = tee_error_bad_parameters;
		return;
	}
	size_t size = arg->params[0].u.value.b;
	bool oversize = fault && fault->fault == rpc_fault::oversize_contig;
	std::optional<shm_buffer> buf;

	// Up to 4096 bytes fit one page and go out contiguous; 4097 bytes become two scattered data
	// pages and one list page.
	if (oversize)
		buf = pool_.alloc_contig(2 * shm_pool::page_size);
	else if (size <= shm_pool::page_size)
		buf = pool_.alloc_contig(size);
	else
		buf = pool_.alloc_pagelist(size);
	if (!buf) {
		arg->ret = tee_error_out_of_memory;
		return;
	}
	mirel_msg_param &p = arg->params[0];
	p.attr = MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT | (buf->contiguous ? 0 : MIREL_MSG_ATTR_NONCONTIG);
	p.u.tmem.buf_ptr = buf->pa;
	p.u.tmem.size = oversize ? 2 * shm_pool::page_size : size;
	p.u.tmem.shm_ref = buf->cookie;
	// Only the reported address changes; the cookie still names the real buffer, so it can be
	// freed as usual.
	if (fault && fault->fault == rpc_fault::misaligned)
		p.u.tmem.buf_ptr += 8;
	if (fault && fault->fault == rpc_fault::too_small)
		p.u.tmem.size = size - 1;
	arg->ret = tee_success;
}

} // namespace sim::nw
