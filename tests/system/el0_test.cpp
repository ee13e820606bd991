// User mode on the board: real AArch64 and AArch32 programs, run by the
// EL0 executor under the kernel's own tables, enter the kernel by system
// calls, faults and interrupts and come back.
#include "board_fixture.h"

#include <devices/gic.h>
#include <el0/el0.h>
#include <mirel_smc.h>

#include "el0_services.h"
#include "itr_services.h"
#include "std_call_services.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

constexpr uint32_t target_dead = 0xffff3024;
constexpr uint32_t user_panic_code = 0xdeadbeef;

struct el0_result {
	bool done = false;
	uint32_t flag_pa = 0;
	uint32_t base = 0;
	uint32_t ret = 0;
	uint32_t exit0 = 0;
	uint32_t exit1 = 0;
	uint32_t noted = 0;
	uint32_t abort_type = 0;
	uint32_t abort_va = 0;
	uint32_t abort_pc = 0;
	uint32_t args[10] = {};
	unsigned foreign_intrs = 0;
};

class El0Test : public BoardTest {
protected:
	// Runs a case to its end from core; at each foreign-interrupt exit
	// on_intr runs, then the thread resumes on resume_core.
	el0_result run(uint32_t prog, uint32_t kase, uint32_t a1 = 0, uint32_t a2 = 0,
		       unsigned core = 0, const std::function<void(el0_result &)> &on_intr = {},
		       unsigned resume_core = 0)
	{
		el0_result r;
		std::vector<uint32_t> reports;

		d->ocall2 = [&](uint32_t w0, uint32_t w1) {
			if (w0 == TEST_REPORT_MAGIC) {
				reports.push_back(w1);
				if (reports.size() == 1)
					r.flag_pa = w1;
				if (reports.size() == 2)
					r.base = w1;
			}
			return std::array<uint32_t, 2>{ 0, 0 };
		};
		sim::nw::answer a = d->std_call_raw(core, { TEST_STD_EL0, prog << 8 | kase, a1, a2 });
		while (a.ok() && MIREL_SMC_RETURN_IS_RPC(a.a[0])) {
			if (a.a[0] == MIREL_SMC_RETURN_RPC_FOREIGN_INTR) {
				r.foreign_intrs++;
				d->ack_irq(core);
				if (on_intr)
					on_intr(r);
				core = resume_core;
				a = d->return_from_rpc(core, a.a[3], {});
				continue;
			}
			a = d->return_from_rpc(core, a.a[3], d->serve_rpc(a, nullptr));
		}
		d->ocall2 = [](uint32_t, uint32_t) { return std::array<uint32_t, 2>{ 0, 0 }; };
		if (!a.ok() || a.a[0] != MIREL_SMC_RETURN_OK ||
		    reports.size() != 2 + TEST_EL0_REPORTS) {
			ADD_FAILURE() << "call " << (int)a.st << " " << a.error << " a0 0x" << std::hex
				      << a.a[0] << std::dec << ", " << reports.size() << " reports"
				      << (reports.empty() ? "" : ", first 0x")
				      << (reports.empty() ? 0 : reports.back()) << "; "
				      << b->halt_reason();
			return r;
		}
		const uint32_t *v = &reports[2];
		r.ret = v[0];
		r.exit0 = v[1];
		r.exit1 = v[2];
		r.noted = v[3];
		r.abort_type = v[4];
		r.abort_va = v[5];
		r.abort_pc = v[6];
		std::memcpy(r.args, v + 7, sizeof(r.args));
		r.done = true;
		return r;
	}

	// The start of the user range, where the test's address space lies.
	uint32_t user_base()
	{
		if (!base_)
			base_ = run(TEST_EL0_PROG_A64, EL0_A64_WEIGH).base;
		return base_;
	}

	void set_flag(const el0_result &r)
	{
		uint32_t one = 1;

		std::memcpy(b->phys(r.flag_pa, 4), &one, 4);
	}

	uint32_t base_ = 0;
};

TEST_F(El0Test, SystemCallAnswersAndTheExitWordsArrive)
{
	el0_result r = run(TEST_EL0_PROG_A64, EL0_A64_WEIGH, 100, 20);

	ASSERT_TRUE(r.done);
	EXPECT_EQ(r.ret, EL0_WEIGH(100u, 20u, 5u));
	EXPECT_EQ(r.exit0, 0u);
	EXPECT_EQ(r.exit1, 0u);

	r = run(TEST_EL0_PROG_A32, EL0_A32_WEIGH, 7, 9);
	ASSERT_TRUE(r.done);
	EXPECT_EQ(r.ret, EL0_WEIGH(7u, 9u, 5u));
	EXPECT_EQ(r.exit0, 0u);
}

// Code the kernel rewrites in place runs anew after the instruction cache's
// invalidation (whole, or by user address), though its mapping did not
// change.
TEST_F(El0Test, RewrittenCodeRunsAfterTheInstructionCacheInvalidation)
{
	for (uint32_t how : { 0u, TEST_EL0_REWRITE_BY_ADDRESS }) {
		el0_result r = run(TEST_EL0_PROG_A64 | TEST_EL0_REWRITE_AND_RERUN | how,
				   EL0_A64_WEIGH, 10, 20);

		ASSERT_TRUE(r.done);
		EXPECT_EQ(r.ret, EL0_WEIGH(10u, 20u, 6u)) << "by address: " << (how != 0);
	}
}

TEST_F(El0Test, PanicSystemCallEndsTheRunWithItsCode)
{
	size_t mark = console_mark();
	el0_result r = run(TEST_EL0_PROG_A64, EL0_A64_PANIC, 0x1234);

	ASSERT_TRUE(r.done);
	EXPECT_EQ(r.ret, target_dead);
	EXPECT_EQ(r.exit0, 1u);
	EXPECT_EQ(r.exit1, 0x1234u);
	// The panicking stack is the TA's last abort.
	EXPECT_EQ(r.abort_type, 3u);
	EXPECT_EQ(r.abort_pc, r.noted);
	auto lines = lines_since(mark);
	EXPECT_NE(std::find_if(lines.begin(), lines.end(),
			       [](const std::string &l) {
				       return l.find(" TA panicked with code 0x1234") != std::string::npos;
			       }),
		  lines.end())
		<< ::testing::PrintToString(lines);
}

TEST_F(El0Test, Aarch32StackedArgumentsArriveInOrder)
{
	el0_result r = run(TEST_EL0_PROG_A32, EL0_A32_STACKED_ARGS);

	ASSERT_TRUE(r.done);
	EXPECT_EQ(r.ret, 0x600du);
	for (uint32_t n = 0; n < 10; n++)
		EXPECT_EQ(r.args[n], n + 1) << "argument " << n;
}

TEST_F(El0Test, Aarch32UnreadableArgumentsFailWithoutTheCall)
{
	el0_result r = run(TEST_EL0_PROG_A32, EL0_A32_UNREADABLE_ARGS,
			   user_base() + TEST_EL0_UNMAPPED_OFFS);

	ASSERT_TRUE(r.done);
	EXPECT_EQ(r.ret, 0xffff0001u);	// TEE_ERROR_ACCESS_DENIED of the copy
	for (uint32_t a : r.args)
		EXPECT_EQ(a, 0u);
}

// Every user fault ends the run as a TA panic, and the report names the
// fault as the core took it.
TEST_F(El0Test, UserFaultsEndTheRunAndAreReported)
{
	struct fault_case {
		uint32_t kase;
		uint32_t a1;
		uint32_t type;		// ABORT_TYPE_*
		uint32_t va;		// 0: the faulting PC
		const char *text;
	};
	const fault_case cases[] = {
		{ EL0_A64_LOAD_UNMAPPED, user_base() + TEST_EL0_UNMAPPED_OFFS, 2,
		  user_base() + TEST_EL0_UNMAPPED_OFFS + 8, "data-abort at address 0x%x (translation fault)" },
		{ EL0_A64_STORE_READ_ONLY, user_base() + TEST_EL0_RO_OFFS, 2,
		  user_base() + TEST_EL0_RO_OFFS + 16, "data-abort at address 0x%x (write permission fault)" },
		{ EL0_A64_EXEC_NO_EXEC, user_base() + TEST_EL0_NX_OFFS, 1, user_base() + TEST_EL0_NX_OFFS,
		  "prefetch-abort at address 0x%x" },
		{ EL0_A64_UNDEFINED, 0, 0, 0, "undef-abort at address 0x%x" },
		{ EL0_A64_PRIVILEGED, 0, 0, 0, "undef-abort at address 0x%x" },
	};

	for (const fault_case &c : cases) {
		SCOPED_TRACE(c.kase);
		size_t mark = console_mark();
		el0_result r = run(TEST_EL0_PROG_A64, c.kase, c.a1);

		ASSERT_TRUE(r.done);
		EXPECT_EQ(r.ret, target_dead);
		EXPECT_EQ(r.exit0, 1u);
		EXPECT_EQ(r.exit1, user_panic_code);
		EXPECT_EQ(r.abort_type, c.type);
		EXPECT_EQ(r.abort_pc, r.noted);
		uint32_t va = c.va ? c.va : r.noted;
		EXPECT_EQ(r.abort_va, va);

		char want[128], elr[64];
		snprintf(want, sizeof(want), c.text, va);
		snprintf(elr, sizeof(elr), "elr %016x", r.noted);
		auto lines = lines_since(mark);
		auto head = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
			return l.find("User mode ") != std::string::npos;
		});
		ASSERT_NE(head, lines.end());
		EXPECT_NE(head->find(std::string("User mode ") + want), std::string::npos) << *head;
		EXPECT_NE(std::find_if(head, lines.end(),
				       [&](const std::string &l) {
					       return l.find(elr) != std::string::npos;
				       }),
			  lines.end());
	}
	// The kernel goes on serving.
	EXPECT_EQ(run(TEST_EL0_PROG_A64, EL0_A64_WEIGH, 1, 2).ret, EL0_WEIGH(1u, 2u, 5u));
}

// In ARM and in Thumb state (the noted address of Thumb code carries bit 0).
TEST_F(El0Test, Aarch32FaultIsReportedAtItsInstruction)
{
	for (uint32_t kase : { EL0_A32_LOAD_UNMAPPED, EL0_A32_THUMB_LOAD_UNMAPPED }) {
		SCOPED_TRACE(kase);
		size_t mark = console_mark();
		uint32_t va = user_base() + TEST_EL0_UNMAPPED_OFFS;
		el0_result r = run(TEST_EL0_PROG_A32, kase, va);

		ASSERT_TRUE(r.done);
		EXPECT_EQ(r.ret, target_dead);
		EXPECT_EQ(r.exit1, user_panic_code);
		EXPECT_EQ(r.abort_type, 2u);
		EXPECT_EQ(r.abort_va, va + 8);
		EXPECT_EQ(r.abort_pc, r.noted & ~1u);
		char want[80];
		snprintf(want, sizeof(want), "User mode data-abort at address 0x%x", va + 8);
		auto lines = lines_since(mark);
		EXPECT_NE(std::find_if(lines.begin(), lines.end(),
				       [&](const std::string &l) {
					       return l.find(want) != std::string::npos;
				       }),
			  lines.end());
	}
}

TEST_F(El0Test, FirstFloatingPointInstructionTrapsOnce)
{
	double x = 1.25, y = 2.5, sum = 0;
	uint64_t xb, yb;
	std::memcpy(&xb, &x, 8);
	std::memcpy(&yb, &y, 8);
	uint64_t traps = sim::el0_get_stats().fp_traps;

	// The program takes the low 32 bits of each: bit patterns of floats
	// with all-zero low words give exact sums.
	el0_result r = run(TEST_EL0_PROG_A64, EL0_A64_FP_ADD, (uint32_t)(xb >> 32),
			   (uint32_t)(yb >> 32));
	ASSERT_TRUE(r.done);
	EXPECT_EQ(sim::el0_get_stats().fp_traps - traps, 1u);
	uint64_t want_bits = 0;
	double a = 0, b2 = 0;
	uint64_t ab = (uint64_t)(xb >> 32), bb = (uint64_t)(yb >> 32);
	std::memcpy(&a, &ab, 8);
	std::memcpy(&b2, &bb, 8);
	sum = a + b2;
	std::memcpy(&want_bits, &sum, 8);
	EXPECT_EQ(r.ret, (uint32_t)want_bits);
}

TEST_F(El0Test, Aarch32FirstFloatingPointInstructionTrapsOnce)
{
	float x = 1.5f, y = 2.25f, sum = x + y;
	uint32_t xb, yb, want;
	std::memcpy(&xb, &x, 4);
	std::memcpy(&yb, &y, 4);
	std::memcpy(&want, &sum, 4);
	uint64_t traps = sim::el0_get_stats().fp_traps;
	el0_result r = run(TEST_EL0_PROG_A32, EL0_A32_FP_ADD, xb, yb);

	ASSERT_TRUE(r.done);
	EXPECT_EQ(r.ret, want);
	EXPECT_EQ(sim::el0_get_stats().fp_traps - traps, 1u);
}

// A program waiting for ever is interrupted by the normal world's
// interrupt; its FP register survives the thread's suspension and its
// resumption on the other core.
TEST_F(El0Test, EndlessLoopIsInterruptedAndResumedOnTheOtherCore)
{
	ASSERT_TRUE(d->cpu_on(1).ok());
	std::thread irq([this] {
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
		d->raise_irq(0);
	});
	el0_result r = run(TEST_EL0_PROG_A64, EL0_A64_FP_WAIT_FLAG, 0x5eed1234, 0, 0,
			   [this](el0_result &p) { set_flag(p); }, 1);
	irq.join();

	ASSERT_TRUE(r.done);
	EXPECT_EQ(r.foreign_intrs, 1u);
	EXPECT_EQ(r.ret, 0x5eed1234u);
	EXPECT_EQ(r.exit0, 0u);
}

// The answer of a test service's operation, its RPCs left unserved.
uint32_t service_op(sim::nw::driver &d, unsigned core, uint32_t service, uint32_t op,
		    uint32_t arg = 0)
{
	return (uint32_t)d.std_call(core, { service, op, arg },
				    [](const sim::nw::answer &) { return std::array<uint32_t, 4>{}; })
		.a[0];
}

// Each core picks its vector table by its MIDR and what the monitor
// offers; user code enters the kernel through whichever it got.
class El0VectorTest : public El0Test {
protected:
	El0VectorTest() { boot_on_setup = false; }

	void boot_with(uint64_t midr0, uint64_t midr1, int32_t workaround)
	{
		sim::board_config cfg = quiet_config();

		cfg.midr[0] = midr0;
		cfg.midr[1] = midr1;
		b = std::make_unique<sim::board>(cfg);
		b->mon().smccc_workaround_1 = workaround;
		d = std::make_unique<sim::nw::driver>(*b);
		ASSERT_TRUE(b->boot().ok()) << b->console();
		ASSERT_TRUE(d->cpu_on(1).ok());
	}
};

constexpr uint32_t vect_plain = 0x000;
constexpr uint32_t vect_wa_v2 = 0x800;
constexpr uint32_t vect_wa_bhb = 0x1000;

TEST_F(El0VectorTest, TableFollowsMidrAndMonitor)
{
	struct vector_case {
		uint64_t midr;
		int32_t workaround;	// the monitor's answer for WORKAROUND_1
		uint32_t table;
		uint32_t loops;
	};
	const vector_case cases[] = {
		{ 0x411fd080, 0, vect_wa_bhb, 8 },	// part 0xd08 r1p0
		{ 0x410fd083, 0, vect_wa_v2, 0 },	// part 0xd08 r0p3, offered
		{ 0x410fd083, -1, vect_plain, 0 },	// not offered
		{ 0x410fd0b0, 0, vect_wa_bhb, 24 },
		{ 0x410fd400, 0, vect_wa_bhb, 32 },
		{ 0x410fd070, 0, vect_wa_v2, 0 },
		{ 0x410fd040, 0, vect_plain, 0 },	// the board's Cortex-A35
		{ 0x510fd080, 0, vect_plain, 0 },	// another implementer
	};

	for (const vector_case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.midr << " " << c.workaround);
		d.reset();
		b.reset();
		boot_with(0x410fd040, c.midr, c.workaround);
		uint32_t v = service_op(*d, 1, TEST_STD_EL0_OP, TEST_EL0_OP_VECTOR);

		EXPECT_EQ(v & 0xffff, c.table);
		EXPECT_EQ((v >> 16) & 0xff, c.loops);
		EXPECT_EQ(v >> 24, c.loops);
		EXPECT_EQ(service_op(*d, 0, TEST_STD_EL0_OP, TEST_EL0_OP_VECTOR), vect_plain);
		el0_result r = run(TEST_EL0_PROG_A64, EL0_A64_WEIGH, 3, 4, 1, {}, 1);
		ASSERT_TRUE(r.done);
		EXPECT_EQ(r.ret, EL0_WEIGH(3u, 4u, 5u));
	}
}

// A secure interrupt while user code runs is handled at once and user code
// goes on; only the normal world's interrupt ends the wait.
TEST_F(El0Test, SecureInterruptInUserModeIsHandledAndUserCodeGoesOn)
{
	ASSERT_EQ(service_op(*d, 0, TEST_STD_ITR_OP, TEST_ITR_HOOK, TEST_ITR_LINE), 0u);
	uint32_t before = service_op(*d, 0, TEST_STD_ITR_OP, TEST_ITR_COUNT);
	std::thread dev([this] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		b->gic().raise_spi(TEST_ITR_LINE);
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		d->raise_irq(0);
	});
	el0_result r = run(TEST_EL0_PROG_A64, EL0_A64_FP_WAIT_FLAG, 77, 0, 0,
			   [this](el0_result &p) { set_flag(p); }, 0);
	dev.join();

	ASSERT_TRUE(r.done);
	EXPECT_EQ(r.ret, 77u);
	EXPECT_EQ(r.foreign_intrs, 1u);
	EXPECT_EQ(service_op(*d, 0, TEST_STD_ITR_OP, TEST_ITR_COUNT), before + 1);
}

// The kernel's own faults: inside a thread, and in an interrupt handler.
TEST_F(El0Test, KernelAbortInsideAThreadPanics)
{
	sim::nw::answer a = d->std_call_raw(0, { TEST_STD_EL0_OP, TEST_EL0_OP_FAULT_IN_THREAD });

	EXPECT_EQ(a.st, sim::call_result::status::stopped);
	ASSERT_TRUE(b->halted());
	EXPECT_NE(b->halt_reason().find("unhandled pageable abort"), std::string::npos)
		<< b->halt_reason();
	auto lines = console_lines();
	EXPECT_NE(std::find_if(lines.begin(), lines.end(),
			       [](const std::string &l) {
				       return l.find("Core data-abort at address 0x") != std::string::npos &&
					      l.find(" (translation fault)") != std::string::npos;
			       }),
		  lines.end());
	// The report's call stack walks the faulting thread's frames.
	auto stack = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
		return l.find("Call stack:") != std::string::npos;
	});
	ASSERT_NE(stack, lines.end());
	auto panic_line = std::find_if(stack, lines.end(), [](const std::string &l) {
		return l.find("Panic 'unhandled pageable abort'") != std::string::npos;
	});
	EXPECT_GE(panic_line - stack, 3) << b->console();
}

TEST_F(El0Test, KernelAbortOutsideAThreadPanics)
{
	ASSERT_EQ(service_op(*d, 0, TEST_STD_EL0_OP, TEST_EL0_OP_HOOK_FAULTING_ITR), 0u);
	b->gic().raise_spi(TEST_EL0_FAULT_LINE);
	// Taken in a call that lets native interrupts in.
	d->std_call_raw(0, { TEST_STD_ITR_OP, TEST_ITR_WAIT, 1000 });
	ASSERT_TRUE(b->halted());
	EXPECT_NE(b->halt_reason().find("abort outside thread context"), std::string::npos)
		<< b->halt_reason();
}

TEST_F(El0Test, CacheOperationsOnAKernelBuffer)
{
	const std::pair<uint32_t, uint32_t> cases[] = {
		{ 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0xffff000a /* TEE_ERROR_NOT_SUPPORTED */ },
	};

	for (auto [op, want] : cases) {
		std::vector<uint32_t> got;

		d->ocall2 = [&](uint32_t w0, uint32_t w1) {
			got.push_back(w1);
			return std::array<uint32_t, 2>{ 0, 0 };
		};
		d->std_call(0, { TEST_STD_EL0_OP, TEST_EL0_OP_CACHE, op },
			    [this](const sim::nw::answer &a) { return d->serve_rpc(a, nullptr); });
		ASSERT_EQ(got.size(), 1u);
		EXPECT_EQ(got[0], want) << "operation " << op;
	}
}

} // namespace
