// The normal world's TEE driver model.
#include "driver.h"

#include <mirel_smc.h>

#include <cstdio>

namespace sim::nw {

answer driver::from(const call_result &r, unsigned nregs)
{
	answer ans;

	ans.st = r.st;
	ans.error = r.error;
	if (r.st == call_result::status::stopped && b_.halted())
		ans.error = b_.halt_reason();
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
	return std_call_raw(core, { MIREL_SMC_CALL_RETURN_FROM_RPC, w[0], w[1], thread_id, w[2],
				    w[3] });
}

answer driver::std_call(unsigned core, const regs8 &a, const rpc_handler &rpc,
			unsigned *foreign_intrs)
{
	answer ans = std_call_raw(core, a);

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
	if (core < b_.mon().num_cores())
		b_.mon().core_at(core).irq_pending.store(true, std::memory_order_release);
}

void driver::ack_irq(unsigned core)
{
	if (core < b_.mon().num_cores())
		b_.mon().core_at(core).irq_pending.store(false, std::memory_order_release);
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
