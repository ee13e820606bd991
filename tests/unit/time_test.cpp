// Time on a fake generic counter: the system time over counter values and
// frequencies, the delays' tick counts, the time-out helpers and the poll's
// read after the deadline, and the two time RPCs against a fake normal world.
#include <kernel/delay.h>
#include <kernel/tee_time.h>
#include <kernel/thread_rpc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "fake_counter.h"

namespace {

using host_clock = std::chrono::steady_clock;

// Host time against counter time: the counter's start is truncated to a
// tick, so allow one microsecond.
constexpr double kSlackMs = 0.001;

double ms_since(host_clock::time_point t0)
{
	return std::chrono::duration<double, std::milli>(host_clock::now() - t0).count();
}

class time_test : public ::testing::Test {
protected:
	void SetUp() override { fake_counter::reset(); }
	void TearDown() override { fake_counter::reset(); }
};

struct sys_time_case {
	uint64_t cnt;
	uint64_t cntfrq;
	uint32_t seconds;
	uint32_t millis;
};

TEST_F(time_test, SystemTimeFromCounterAndFrequency)
{
	const sys_time_case cases[] = {
		{ 96000000, 64000000, 1, 500 },
		{ 0, 24000000, 0, 0 },
		{ 23999999, 24000000, 0, 999 },
		{ 24000000, 24000000, 1, 0 },
		{ (1ull << 40), 24000000, 45812, 984 },
		{ 3 * 19200000ull + 19199999, 19200000, 3, 999 },
		// Frequencies that are not multiples of 1000 stay below 1000 ms.
		{ 1000, 1001, 0, 999 },
		{ 32767, 32768, 0, 999 },
		{ 16384, 32768, 0, 500 },
		// Only the low 32 bits of CNTFRQ count.
		{ 96000000, (1ull << 32) | 64000000, 1, 500 },
	};

	ASSERT_EQ(register_time_source(), TEE_SUCCESS);
	EXPECT_STREQ(_time_source.name, "arm cntpct");
	EXPECT_EQ(tee_time_get_sys_time_protection_level(), 1000u);
	for (const sys_time_case &c : cases) {
		TEE_Time t = { 0xdead, 0xbeef };

		SCOPED_TRACE(testing::Message() << c.cnt << " @ " << c.cntfrq);
		fake_counter::use_fixed(c.cnt);
		fake_counter::set_frequency(c.cntfrq);
		EXPECT_EQ(tee_time_get_sys_time(&t), TEE_SUCCESS);
		EXPECT_EQ(t.seconds, c.seconds);
		EXPECT_EQ(t.millis, c.millis);
	}
	EXPECT_EQ(fake_counter::isb_count(), std::size(cases));
}

// Over whole seconds of small odd frequencies: milliseconds stay below 1000
// and never step back within a second.
TEST_F(time_test, MillisecondsStayInRangeForAnyFrequency)
{
	for (uint64_t f : { 1001ull, 1999ull, 2001ull, 3277ull }) {
		uint32_t prev = 0;

		fake_counter::set_frequency(f);
		for (uint64_t cnt = 0; cnt < 3 * f; cnt++) {
			TEE_Time t;

			fake_counter::use_fixed(cnt);
			arm_cntpct_get_sys_time(&t);
			ASSERT_LT(t.millis, 1000u) << cnt << " @ " << f;
			ASSERT_EQ(t.seconds, cnt / f);
			if (cnt % f)
				ASSERT_GE(t.millis, prev) << cnt << " @ " << f;
			prev = t.millis;
		}
	}
}

TEST_F(time_test, UdelayZeroReturnsAtTheFirstComparison)
{
	// A counter that never moves: any wait beyond the first comparison
	// would show as a third read (the script jumps then, to end it).
	fake_counter::use_script([](uint64_t n) { return n < 2 ? 1000 : 1ull << 40; });
	udelay(0);
	EXPECT_EQ(fake_counter::cnt_reads(), 2u);
	EXPECT_EQ(fake_counter::isb_count(), 2u);
}

struct delay_case {
	bool in_ms;
	uint32_t amount;
	uint64_t cntfrq;
	uint64_t ticks;		// the wait, in counter ticks
};

// With a counter that advances one tick per read, the number of reads tells
// the target: the start, then one per tick until the target is reached (at
// least one comparison).
TEST_F(time_test, DelaysWaitAtLeastTheAskedTicks)
{
	const delay_case cases[] = {
		{ false, 1, 24000000, 24 },
		{ false, 10, 1000000, 10 },
		{ false, 1, 19200000, 20 },	// 19.2 ticks: rounded up, never short
		{ false, 1000000, 32768, 32768 },
		{ true, 1, 24000000, 24000 },
		{ true, 3, 32768, 99 },		// 98.3 ticks
		{ true, 0, 24000000, 0 },
	};

	for (const delay_case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.amount << (c.in_ms ? " ms @ " : " us @ ")
						<< c.cntfrq);
		fake_counter::reset();
		fake_counter::set_frequency(c.cntfrq);
		fake_counter::use_script([](uint64_t n) { return 5000 + n; });
		if (c.in_ms)
			mdelay(c.amount);
		else
			udelay(c.amount);
		EXPECT_EQ(fake_counter::cnt_reads(), std::max<uint64_t>(c.ticks, 1) + 1);
		EXPECT_EQ(fake_counter::isb_count(), fake_counter::cnt_reads());
	}
}

// 4,294,968 ms is past where ms × 1000 wraps in 32 bits (to 704 us).
TEST_F(time_test, LongMdelayDoesNotWrap)
{
	fake_counter::use_script([](uint64_t n) { return n * 1000000000ull; });
	mdelay(4294968);
	// 4,294,968 × 24,000 ticks are first reached by the 104th step.
	EXPECT_EQ(fake_counter::cnt_reads(), 105u);
}

TEST_F(time_test, DelaysTakeHostTimeOnTwoCoresAtOnce)
{
	auto t0 = host_clock::now();

	udelay(2000);
	EXPECT_GE(ms_since(t0), 2.0 - kSlackMs);

	std::vector<double> took(2);
	auto core = [&](int i) {
		auto start = host_clock::now();

		mdelay(20);
		took[i] = ms_since(start);
	};
	std::thread c0(core, 0);
	std::thread c1(core, 1);

	c0.join();
	c1.join();
	EXPECT_GE(took[0], 20.0 - kSlackMs);
	EXPECT_GE(took[1], 20.0 - kSlackMs);
}

TEST_F(time_test, TimeoutDeadlineAndElapsed)
{
	fake_counter::use_fixed(1000);
	uint64_t deadline = timeout_init_us(10);

	EXPECT_EQ(deadline, 1000u + 240u);
	fake_counter::use_fixed(1240);
	EXPECT_FALSE(timeout_elapsed(deadline));
	fake_counter::use_fixed(1241);
	EXPECT_TRUE(timeout_elapsed(deadline));

	fake_counter::set_frequency(19200000);
	fake_counter::use_fixed(0);
	EXPECT_EQ(timeout_init_us(1), 20u);
	EXPECT_EQ(timeout_init_us(0), 0u);
}

constexpr vaddr_t kReg = 0x4400a000;
constexpr uint32_t kReady = BIT32(3);

TEST_F(time_test, PollSeesABitSetAfter2msWithin10ms)
{
	const uint64_t set_at = 2 * 24000;	// 2 ms of the 24 MHz counter
	uint32_t v = 0;

	fake_counter::set_register([=](uintptr_t va, uint64_t cnt) -> uint32_t {
		return va == kReg && cnt >= set_at ? kReady | 0x100 : 0x100;
	});
	auto t0 = host_clock::now();

	fake_counter::use_host_time();	// the counter starts after t0

	EXPECT_EQ(io_poll32_timeout_us(kReg, kReady, kReady, 10000, &v), TEE_SUCCESS);
	EXPECT_GE(ms_since(t0), 2.0 - kSlackMs);
	EXPECT_EQ(v, kReady | 0x100);
	EXPECT_GT(fake_counter::register_reads(), 1u);
}

TEST_F(time_test, PollOfABitNeverSetTimesOut)
{
	uint32_t v = 0xffffffff;

	fake_counter::set_register([](uintptr_t, uint64_t) -> uint32_t { return 0x100; });
	auto t0 = host_clock::now();

	EXPECT_EQ(io_poll32_timeout_us(kReg, kReady, kReady, 10000, &v), TEE_ERROR_TIMEOUT);
	EXPECT_GE(ms_since(t0), 10.0 - kSlackMs);
	EXPECT_EQ(v, 0x100u);
}

// The caller sleeps between a read that found the bit clear and its look at
// the counter; the deadline has passed by then, and the bit was set
// meanwhile. The read after the deadline finds it: no false time-out.
TEST_F(time_test, PollReadsOnceMoreAfterALateWakeUp)
{
	fake_counter::use_script([](uint64_t n) { return n == 0 ? 0 : 1000000; });
	fake_counter::set_register([](uintptr_t, uint64_t cnt) -> uint32_t {
		return cnt >= 500 ? kReady : 0;
	});

	EXPECT_EQ(io_poll32_timeout_us(kReg, kReady, kReady, 10), TEE_SUCCESS);
	EXPECT_EQ(fake_counter::register_reads(), 2u);
	EXPECT_EQ(fake_counter::cnt_reads(), 2u);
}

struct poll_case {
	uint32_t reg;
	uint32_t mask;
	uint32_t expected;
	TEE_Result res;
	uint64_t reg_reads;
};

TEST_F(time_test, PollComparesMaskedBitsWithExpected)
{
	const poll_case cases[] = {
		{ 0xf0, 0x0f, 0x00, TEE_SUCCESS, 1 },		// waiting for bits to clear
		{ 0xf0, 0x30, 0x30, TEE_SUCCESS, 1 },
		{ 0xf0, 0x30, 0x10, TEE_ERROR_TIMEOUT, 2 },	// one bit must stay clear
		{ 0x00, 0x01, 0x01, TEE_ERROR_TIMEOUT, 2 },
		{ 0x12345678, 0, 0, TEE_SUCCESS, 1 },
	};

	for (const poll_case &c : cases) {
		uint32_t v = 0;

		SCOPED_TRACE(testing::Message() << std::hex << c.reg << " & " << c.mask);
		fake_counter::reset();
		// The second look at the counter is long past any deadline.
		fake_counter::use_script([](uint64_t n) { return n == 0 ? 0 : 1ull << 40; });
		fake_counter::set_register([&](uintptr_t, uint64_t) { return c.reg; });
		EXPECT_EQ(io_poll32_timeout_us(kReg, c.mask, c.expected, 1000, &v), c.res);
		EXPECT_EQ(v, c.reg);
		EXPECT_EQ(fake_counter::register_reads(), c.reg_reads);
	}
}

// The normal world as the time RPCs see it.
struct fake_rpc {
	uint32_t cmd = UINT32_MAX;
	size_t num_params = 0;
	struct thread_param param = {};
	int calls = 0;
	// The answer.
	TEE_Result res = TEE_SUCCESS;
	uint64_t a = 0;
	uint64_t b = 0;
} rpc;

} // namespace

extern "C" TEE_Result thread_rpc_cmd(uint32_t cmd, size_t num_params, struct thread_param *params)
{
	rpc.calls++;
	rpc.cmd = cmd;
	rpc.num_params = num_params;
	rpc.param = params[0];
	if (params[0].attr == THREAD_PARAM_ATTR_VALUE_OUT) {
		params[0].u.value.a = rpc.a;
		params[0].u.value.b = rpc.b;
	}
	return rpc.res;
}

namespace {

struct ree_case {
	TEE_Result rpc_res;
	uint64_t a;
	uint64_t b;
	TEE_Result res;
	uint32_t seconds;	// when res is TEE_SUCCESS
	uint32_t millis;
};

TEST(ree_time, FromTheNormalWorldsAnswer)
{
	const ree_case cases[] = {
		{ TEE_SUCCESS, 1700000000, 999999999, TEE_SUCCESS, 1700000000, 999 },
		{ TEE_SUCCESS, 0, 0, TEE_SUCCESS, 0, 0 },
		{ TEE_SUCCESS, 7, 1999999, TEE_SUCCESS, 7, 1 },
		{ TEE_SUCCESS, UINT32_MAX, 0, TEE_SUCCESS, UINT32_MAX, 0 },
		{ TEE_ERROR_COMMUNICATION, 5, 5, TEE_ERROR_COMMUNICATION, 0, 0 },
		{ TEE_ERROR_GENERIC, 5, 5, TEE_ERROR_GENERIC, 0, 0 },
		// Answers that no TEE_Time can hold.
		{ TEE_SUCCESS, 5, 1000000000, TEE_ERROR_BAD_FORMAT, 0, 0 },
		{ TEE_SUCCESS, 1ull << 32, 0, TEE_ERROR_BAD_FORMAT, 0, 0 },
	};

	for (const ree_case &c : cases) {
		TEE_Time t = { 0xdead, 0xbeef };

		SCOPED_TRACE(testing::Message() << std::hex << c.rpc_res << " " << c.a << " " << c.b);
		rpc = {};
		rpc.res = c.rpc_res;
		rpc.a = c.a;
		rpc.b = c.b;
		EXPECT_EQ(tee_time_get_ree_time(&t), c.res);
		EXPECT_EQ(rpc.calls, 1);
		EXPECT_EQ(rpc.cmd, uint32_t(MIREL_RPC_CMD_GET_TIME));
		EXPECT_EQ(rpc.num_params, 1u);
		EXPECT_EQ(rpc.param.attr, THREAD_PARAM_ATTR_VALUE_OUT);
		if (c.res == TEE_SUCCESS) {
			EXPECT_EQ(t.seconds, c.seconds);
			EXPECT_EQ(t.millis, c.millis);
		} else {
			EXPECT_EQ(t.seconds, 0xdeadu);
			EXPECT_EQ(t.millis, 0xbeefu);
		}
	}
}

TEST(ree_time, NullTimeIsRefusedWithoutAnRpc)
{
	rpc = {};
	EXPECT_EQ(tee_time_get_ree_time(nullptr), TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(rpc.calls, 0);
}

TEST(ree_time, WaitSuspendsInTheNormalWorldAndIgnoresItsAnswer)
{
	rpc = {};
	rpc.res = TEE_ERROR_GENERIC;
	tee_time_wait(50);
	EXPECT_EQ(rpc.calls, 1);
	EXPECT_EQ(rpc.cmd, uint32_t(MIREL_RPC_CMD_SUSPEND));
	EXPECT_EQ(rpc.num_params, 1u);
	EXPECT_EQ(rpc.param.attr, THREAD_PARAM_ATTR_VALUE_IN);
	EXPECT_EQ(rpc.param.u.value.a, 50u);
}

} // namespace
