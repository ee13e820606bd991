// The normal world's TEE driver model.
#include "driver.h"

#include "../devices/gic.h"

#include <mirel_smc.h>

#include <cstdio>

namespace sim::nw {

// Issues SMCs through the board's monitor and plays the normal world's side of a standard call
// until it ends. call_msg puts a message block in shared memory and passes its physical address to
// std_call, which sends the SMC and, while the result is an RPC request, gets an answer and
// resumes the thread. serve_rpc draws those answers from the pool, the supplicant or the ocall2
// hook. The supplicant works on the same pool, so pool_ must be constructed before supp_.
driver::driver(board &b) : b_(b), pool_(b, shm_base, shm_size), supp_(pool_)
{
}

size_t driver::rpc_areas_held() const
{
	std::lock_guard<std::mutex> g(areas_lock_);
	return rpc_areas_.size();
}

std::array<uint32_t, 4> driver::serve_rpc(const answer &rpc, mirel_msg_arg *supplied_arg)
{
	uint32_t code = (uint32_t)rpc.a[0];
	// The cookie arrives as two 32-bit halves, high half first: a1 = 1 and a2 = 2 give
	// 0x100000002. Only FREE and CMD use it; for ALLOC a1 is the size, and for OCALL2 both are
	// plain words.
	uint64_t cookie = ((uint64_t)(uint32_t)rpc.a[1] << 32) | (uint32_t)rpc.a[2];

	switch (code) {
	case MIREL_SMC_RETURN_RPC_ALLOC: {
		std::optional<shm_buffer> buf = pool_.alloc_contig((uint32_t)rpc.a[1]);

		// A failed allocation is answered with address and cookie both zero, and nothing is
		// recorded.
		if (!buf)
			return { 0, 0, 0, 0 };
		std::lock_guard<std::mutex> g(areas_lock_);
		rpc_areas_.push_back(buf->cookie);
		return { (uint32_t)(buf->pa >> 32), (uint32_t)buf->pa, (uint32_t)(buf->cookie >> 32),
			 (uint32_t)buf->cookie };
	}
	case MIREL_SMC_RETURN_RPC_FREE: {
		std::lock_guard<std::mutex> g(areas_lock_);
		for (size_t n = 0; n < rpc_areas_.size(); n++) {
			if (rpc_areas_[n] == cookie) {
				rpc_areas_.erase(rpc_areas_.begin() + n);
				break;
			}
		}
		// The pool is asked to free the cookie even when the list did not hold it; the list only
		// feeds rpc_areas_held.
		pool_.free(cookie);
		return {};
	}
	case MIREL_SMC_RETURN_RPC_CMD: {
		mirel_msg_arg *arg = supplied_arg;
		size_t area = MIREL_MSG_GET_ARG_SIZE(4);

		// A nonzero cookie names an area in the pool, zero means the area supplied with the call.
		// With neither at hand the request is answered without reaching the supplicant.
		if (cookie) {
			std::optional<shm_buffer> buf = pool_.find(cookie);
			arg = buf ? (mirel_msg_arg *)pool_.ptr(buf->pa, area) : nullptr;
		}
		if (arg)
			supp_.serve(arg, 4);
		return {};
	}
	case MIREL_SMC_RETURN_RPC_OCALL2: {
		std::array<uint32_t, 2> w = ocall2((uint32_t)rpc.a[1], (uint32_t)rpc.a[2]);
		return { w[0], w[1], 0, 0 };
	}
	default:
		return {};
	}
}

answer driver::call_msg(unsigned core, message &msg, const msg_options &opt)
{
	size_t nparams = msg.params.size();
	// Sized by the parameters really held, not by hdr.num_params. Two parameters with rpc_arg set
	// need page_offset, a block for 2 and a block for 4 behind it.
	size_t len = opt.page_offset + MIREL_MSG_GET_ARG_SIZE(nparams) +
		     (opt.rpc_arg ? MIREL_MSG_GET_ARG_SIZE(4) : 0);
	std::optional<shm_buffer> buf = pool_.alloc_contig(len < 4096 ? 4096 : len);
	answer ans;

	if (!buf) {
		ans.error = "no shared memory for the message";
		return ans;
	}
	uint8_t *page = pool_.ptr(buf->pa, len);
	mirel_msg_arg *arg = (mirel_msg_arg *)(page + opt.page_offset);
	*arg = msg.hdr;
	for (size_t n = 0; n < nparams; n++)
		arg->params[n] = msg.params[n];
	mirel_msg_arg *supplied = opt.rpc_arg ? (mirel_msg_arg *)((uint8_t *)arg +
				  MIREL_MSG_GET_ARG_SIZE(nparams)) : nullptr;
	uint64_t pa = buf->pa + opt.page_offset;
	regs8 a = { opt.rpc_arg ? MIREL_SMC_CALL_WITH_RPC_ARG : MIREL_SMC_CALL_WITH_ARG,
		    (uint32_t)(pa >> 32), (uint32_t)pa };

	ans = std_call(core, a, [&](const answer &rpc) { return serve_rpc(rpc, supplied); });
	// The results must be copied out before the buffer is freed. The count is the one sent, so a
	// num_params changed in the block does not alter how much is read.
	msg.hdr = *arg;
	msg.params.assign(arg->params, arg->params + nparams);
	pool_.free(buf->cookie);
	return ans;
}

answer driver::from(const call_result &r, unsigned nregs)
{
	answer ans;

	ans.st = r.st;
	ans.error = r.error;
	if (r.st == call_result::status::stopped && b_.halted())
		ans.error = b_.halt_reason();
	// x[0] is the done code, so a0 comes from x[1]. With nregs 4, a4 to a7 stay zero; 8 is the
	// limit, as x has 9 entries.
	for (unsigned n = 0; n < nregs; n++)
		ans.a[n] = r.x[n + 1];
	return ans;
}

answer driver::fast_call(unsigned core, const regs8 &a)
{
	return from(b_.mon().smc(core, a.data()), 8);
}

answer driver::std_call_raw(unsigned core, const regs8 &a)
{
	return from(b_.mon().smc(core, a.data()), 4);
}

answer driver::return_from_rpc(unsigned core, uint64_t thread_id,
			       const std::array<uint32_t, 4> &w)
{
	// The thread id takes a3, between the answer words: w[0] and w[1] travel in a1 and a2, w[2]
	// and w[3] in a4 and a5.
	return std_call_raw(core, { MIREL_SMC_CALL_RETURN_FROM_RPC, w[0], w[1], thread_id, w[2],
				    w[3] });
}

answer driver::std_call(unsigned core, const regs8 &a, const rpc_handler &rpc,
			unsigned *foreign_intrs)
{
	answer ans = std_call_raw(core, a);

	// A refused or stopped call also ends the loop, so the caller must check ok() before reading
	// a0 as a result.
	while (ans.ok() && MIREL_SMC_RETURN_IS_RPC((uint32_t)ans.a[0])) {
		std::array<uint32_t, 4> w = {};

		if ((uint32_t)ans.a[0] == MIREL_SMC_RETURN_RPC_FOREIGN_INTR) {
			// The normal world takes its interrupt, then lets the
			// thread go on.
			ack_irq(core);
			if (foreign_intrs)
				(*foreign_intrs)++;
		} else {
			w = rpc(ans);
		}
		ans = return_from_rpc(core, ans.a[3], w);
	}
	return ans;
}

void driver::raise_irq(unsigned core)
{
	b_.gic().nw_raise(core, irq_line);
}

void driver::ack_irq(unsigned core)
{
	b_.gic().nw_ack(core);
}

answer driver::cpu_on(unsigned core)
{
	return from(b_.mon().cpu_on(core), 1);
}

answer driver::cpu_off(unsigned core)
{
	return from(b_.mon().cpu_off(core), 1);
}

answer driver::system_off(unsigned core)
{
	return from(b_.mon().system_off(core), 1);
}

answer driver::fiq(unsigned core)
{
	return from(b_.mon().fiq(core), 1);
}

identity query_identity(driver &d, unsigned core)
{
	identity id = {};
	answer a = d.fast_call(core, { MIREL_SMC_CALLS_COUNT });

	// A refused call leaves its registers zero, and the fields taken from it are then 0.
	id.call_count = a.a[0];
	a = d.fast_call(core, { MIREL_SMC_CALLS_UID });
	for (unsigned n = 0; n < 4; n++)
		id.uid[n] = (uint32_t)a.a[n];
	a = d.fast_call(core, { MIREL_SMC_CALLS_REVISION });
	id.revision[0] = (uint32_t)a.a[0];
	id.revision[1] = (uint32_t)a.a[1];
	a = d.fast_call(core, { MIREL_SMC_CALL_GET_OS_UUID });
	for (unsigned n = 0; n < 4; n++)
		id.os_uuid[n] = (uint32_t)a.a[n];
	a = d.fast_call(core, { MIREL_SMC_CALL_GET_OS_REVISION });
	for (unsigned n = 0; n < 3; n++)
		id.os_revision[n] = (uint32_t)a.a[n];
	id.capabilities = d.fast_call(core, { MIREL_SMC_EXCHANGE_CAPABILITIES, 0 });
	id.thread_count = d.fast_call(core, { MIREL_SMC_GET_THREAD_COUNT });
	return id;
}

std::string format_identity(const identity &id)
{
	char buf[1024];

	snprintf(buf, sizeof(buf),
		 "API call count:   %llu\n"
		 "API UID:          %08x-%08x-%08x-%08x\n"
		 "API revision:     %u.%u\n"
		 "OS UUID:          %08x-%08x-%08x-%08x\n"
		 "OS revision:      %u.%u (build 0x%08x)\n"
		 "Capabilities:     status %llu, secure caps 0x%llx, "
		 "notification values up to %llu, RPC parameters %llu\n"
		 "Threads:          %llu\n",
		 (unsigned long long)id.call_count, id.uid[0], id.uid[1], id.uid[2], id.uid[3],
		 id.revision[0], id.revision[1], id.os_uuid[0], id.os_uuid[1], id.os_uuid[2],
		 id.os_uuid[3], id.os_revision[0], id.os_revision[1], id.os_revision[2],
		 (unsigned long long)id.capabilities.a[0], (unsigned long long)id.capabilities.a[1],
		 (unsigned long long)id.capabilities.a[2], (unsigned long long)id.capabilities.a[3],
		 (unsigned long long)id.thread_count.a[1]);
	return buf;
}

} // namespace sim::nw
