// Interrupts through the board's GIC: secure lines reach their handler on
// a thread or from the normal world, the notification line and the panic's
// SGI, and the power entries' callbacks.
#include "board_fixture.h"

#include <devices/gic.h>
#include <itr_services.h>
#include <mirel_smc.h>
#include <std_call_services.h>

#include <chrono>
#include <thread>

namespace {

class InterruptTest : public BoardTest {
protected:
	void SetUp() override
	{
		BoardTest::SetUp();
		ASSERT_TRUE(d->cpu_on(1).ok());
	}

	// Sends one request to the interrupt test service and returns its a0. Every RPC on the way is
	// answered with zero registers, which is enough to resume the thread.
	uint64_t op(unsigned core, uint32_t what, uint32_t arg = 0)
	{
		sim::nw::answer a = d->std_call(core, { TEST_STD_ITR_OP, what, arg },
						[](const sim::nw::answer &) {
							return std::array<uint32_t, 4>{};
						});
		EXPECT_TRUE(a.ok()) << a.error;
		return a.a[0];
	}

	// Polls about once a millisecond, because the text may come from another core after the call
	// has returned. It searches the whole console, not just new output.
	bool console_has(const std::string &text, int ms)
	{
		for (int n = 0; n < ms; n++) {
			if (b->console().find(text) != std::string::npos)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return false;
	}
};

} // namespace

TEST_F(InterruptTest, DeviceLineReachesItsHandlerDuringACall)
{
	ASSERT_EQ(op(0, TEST_ITR_HOOK, TEST_ITR_LINE), 0u);
	for (unsigned core : { 0u, 1u }) {
		// The handler is hooked once for both passes, so each pass compares with the count it
		// started from.
		uint64_t before = op(core, TEST_ITR_COUNT);
		std::thread dev([this] {
			// The delay gives the waiting call below time to enter the secure world, so that the
			// line arrives while a thread is running.
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
			b->gic().raise_spi(TEST_ITR_LINE);
		});
		uint64_t after = op(core, TEST_ITR_WAIT, 2000);
		dev.join();
		EXPECT_EQ(after, before + 1) << "core " << core;
	}
	EXPECT_FALSE(b->gic().pending(0, TEST_ITR_LINE));
}

TEST_F(InterruptTest, DeviceLineWhileTheNormalWorldRunsEntersTheFiqSlot)
{
	ASSERT_EQ(op(0, TEST_ITR_HOOK, TEST_ITR_LINE), 0u);
	// Routed to core 1 only, which sits in the normal world.
	b->gic().dist_write(0, sim::gic::GICD_ITARGETSR + TEST_ITR_LINE, 1, 0x2);
	b->gic().raise_spi(TEST_ITR_LINE);
	// Waits up to about two seconds for core 1 to take the interrupt. No call is made there, since
	// the point is that it arrives without one.
	for (int n = 0; n < 2000 && b->gic().pending(1, TEST_ITR_LINE); n++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(op(0, TEST_ITR_COUNT), 1u);
	// The queries run on core 0, so the recorded core must come from the interrupt and not from
	// the query.
	EXPECT_EQ(op(0, TEST_ITR_LAST_CORE), 1u);
	EXPECT_EQ(b->gic().eoir_writes(1), 1u);
}

TEST_F(InterruptTest, NormalWorldLineStillSuspendsTheThread)
{
	unsigned intrs = 0;
	auto no_rpc = [](const sim::nw::answer &) { return std::array<uint32_t, 4>{}; };

	// Raised before the call, so the interrupt is already pending when the thread starts.
	d->raise_irq(1);
	EXPECT_TRUE(b->gic().pending(1, sim::nw::driver::irq_line));
	sim::nw::answer a = d->std_call(1, { TEST_STD_FOREIGN_INTR_WAIT, 2, 5 }, no_rpc, &intrs);
	EXPECT_EQ(a.a[0], 6u);
	// Exactly one suspension: the normal world handled the line, and the resumed thread was not
	// interrupted by it again.
	EXPECT_EQ(intrs, 1u);
	EXPECT_FALSE(b->gic().pending(1, sim::nw::driver::irq_line));
}

TEST_F(InterruptTest, NotificationRaisesPpi31OnTheSendingCore)
{
	// Private interrupts are banked per core, so the same number has to be checked on each of
	// them.
	EXPECT_FALSE(b->gic().pending(0, 31));
	EXPECT_FALSE(b->gic().pending(1, 31));
	ASSERT_EQ(op(1, TEST_ITR_SEND_NOTIF, 5), 0u);
	EXPECT_TRUE(b->gic().pending(1, 31));
	EXPECT_FALSE(b->gic().pending(0, 31));
}

TEST_F(InterruptTest, PanicHaltsTheOtherCoreBySgi15)
{
	size_t mark = console_mark();
	// Only the difference counts, since earlier SGIs may already have been sent.
	unsigned sgirs = b->gic().sgir_writes();

	// op() expects a call that completes, and a panicking one does not, so the raw call is used
	// here.
	sim::nw::answer a = d->std_call_raw(0, { TEST_STD_ITR_OP, TEST_ITR_PANIC });
	EXPECT_FALSE(a.ok());
	EXPECT_TRUE(b->halted());
	EXPECT_EQ(b->gic().sgir_writes(), sgirs + 1);
	// In the GIC's register, bit 24 selects all cores but the sender, and the low four bits give
	// SGI 15.
	EXPECT_EQ(b->gic().last_sgir(), 0x0100000fu);
	EXPECT_TRUE(console_has("Halting CPU 1", 2000)) << b->console().substr(mark);
}

TEST_F(InterruptTest, FailingSuspendCallbackReachesTheMonitor)
{
	size_t mark = console_mark();

	// A first round without the failing callback shows that suspend and resume both report 0 in
	// x1.
	sim::call_result r = b->mon().cpu_suspend(0, 4);
	ASSERT_TRUE(r.ok()) << r.error;
	EXPECT_EQ(r.x[1], 0u);
	r = b->mon().cpu_resume(0, 4);
	ASSERT_TRUE(r.ok());
	EXPECT_EQ(r.x[1], 0u);

	ASSERT_EQ(op(0, TEST_ITR_PM_FAIL), 0u);
	r = b->mon().cpu_suspend(0, 4);
	// The call itself still succeeds; the callback's failure shows only in x1.
	ASSERT_TRUE(r.ok()) << r.error;
	EXPECT_EQ(r.x[1], 1u);
	bool logged = false;
	// The line is matched in two pieces because the address between them is not fixed.
	for (const std::string &l : lines_since(mark))
		if (l.find("Suspend test-failing (0x") != std::string::npos &&
		    l.find(") failed: 0xffff000d") != std::string::npos)
			logged = true;
	EXPECT_TRUE(logged) << b->console().substr(mark);
	// The GIC's own callback (a core service) was never reached.
	r = b->mon().cpu_resume(0, 4);
	EXPECT_EQ(r.x[1], 0u);
}
