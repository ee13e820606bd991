// Every fast call of the kernel, as the normal world's driver issues them.
#include "board_fixture.h"

#include <mirel_smc.h>

namespace {

// Registers left out of an initializer are zero, so a short row also fixes the arguments the
// kernel sees.
struct fast_case {
	const char *name;
	sim::nw::regs8 in;
	// Expected a0..a3 of the answer.
	std::array<uint64_t, 4> out;
};

constexpr uint64_t unknown = MIREL_SMC_RETURN_UNKNOWN_FUNCTION;

// Refused calls change only a0. Registers a call does not use come back as they were sent, which
// the second row shows with 1, 2, 3. The 64-bit rows are known ids with bit 30 set, such as
// 0xbf00ff00 becoming 0xff00ff00, and must not be served as their 32-bit twins. The row with upper
// bits set has the OS UUID call in its low 32 bits, so an id cut to 32 bits would be answered by
// mistake.
const fast_case fast_cases[] = {
	{ "calls count", { 0xbf00ff00 }, { 12, 0, 0, 0 } },
	{ "calls count ignores other registers", { 0xbf00ff00, 1, 2, 3 }, { 12, 1, 2, 3 } },
	{ "API UID", { 0xbf00ff01 }, { 0x384fb3e0, 0xe7f811e3, 0xaf630002, 0xa5d5c51b } },
	{ "API revision", { 0xbf00ff03 }, { 2, 0, 0, 0 } },
	{ "OS UUID", { 0xb2000000 }, { 0x486178e0, 0xe7f811e3, 0xbc5e0002, 0xa5d5c51b } },
	{ "OS revision", { 0xb2000001 }, { 4, 0, 0x2a5b1d12, 0 } },
	{ "thread count", { 0xb200000f }, { 0, 5, 0, 0 } },
	{ "boot secondary is refused", { 0xb200000c }, { MIREL_SMC_RETURN_ENOTAVAIL, 0, 0, 0 } },
	{ "enable async notif", { 0xb2000010 }, { 0, 0, 0, 0 } },
	{ "async notif value, none pending", { 0xb2000011 }, { 0, 0, 0, 0 } },
	{ "it notif value, none pending", { 0xb2000035 }, { 0, 32, 0, 0 } },
	{ "it notif mask", { 0xb2000036, 3, 1 }, { 0, 3, 1, 0 } },
	{ "enable shm cache", { 0xb200000b }, { 0, 0, 0, 0 } },
	{ "disable shm cache, nothing cached", { 0xb200000a }, { MIREL_SMC_RETURN_ENOTAVAIL, 0, 0, 0 } },
	{ "function 2", { 0xb2000002 }, { unknown, 0, 0, 0 } },
	{ "function 3", { 0xb2000003 }, { unknown, 0, 0, 0 } },
	{ "function 4", { 0xb2000004 }, { unknown, 0, 0, 0 } },
	{ "function 5", { 0xb2000005 }, { unknown, 0, 0, 0 } },
	{ "function 6", { 0xb2000006 }, { unknown, 0, 0, 0 } },
	{ "function 7 (no reserved shared memory)", { 0xb2000007 }, { unknown, 0, 0, 0 } },
	{ "function 8", { 0xb2000008 }, { unknown, 0, 0, 0 } },
	{ "function 13", { 0xb200000d }, { unknown, 0, 0, 0 } },
	{ "function 14", { 0xb200000e }, { unknown, 0, 0, 0 } },
	{ "watchdog before its driver", { 0xb200005a }, { unknown, 0, 0, 0 } },
	{ "watchdog handler id before its driver", { 0xbc000000 }, { unknown, 0, 0, 0 } },
	{ "64-bit calls count", { 0xff00ff00 }, { unknown, 0, 0, 0 } },
	{ "64-bit OS UUID", { 0xf2000000 }, { unknown, 0, 0, 0 } },
	{ "64-bit thread count", { 0xf200000f }, { unknown, 0, 0, 0 } },
	{ "64-bit capabilities", { 0xf2000009 }, { unknown, 0, 0, 0 } },
	{ "upper bits set", { 0x1b2000000 }, { unknown, 0, 0, 0 } },
};

} // namespace

TEST_F(BoardTest, FastCallTable)
{
	// The table runs in full on core 0 and then again on core 1, on the same board. State set by a
	// row, such as enabled notifications, stays for the second pass, so an expected answer must
	// also hold when the call is repeated.
	for (unsigned core : { 0u, 1u }) {
		if (core == 1)
			ASSERT_TRUE(d->cpu_on(1).ok());
		for (const fast_case &c : fast_cases) {
			sim::nw::answer a = fast(core, c.in);

			ASSERT_TRUE(a.ok()) << c.name << ": " << a.error;
			for (unsigned n = 0; n < 4; n++)
				EXPECT_EQ(a.a[n], c.out[n]) << c.name << " on core " << core
							    << ", a" << n;
		}
	}
}

TEST_F(BoardTest, CapabilityExchange)
{
	// Compared as a whole, so the order matters and an extra line fails the test as well.
	const std::vector<std::string> logged = {
		"I/TC: Reserved shared memory is disabled",
		"I/TC: Dynamic shared memory is enabled",
		"I/TC: Normal World virtualization support is disabled",
		"I/TC: Asynchronous notifications are enabled",
	};

	// Both accepted values must give the same answer, and the lines are logged again on every
	// exchange.
	for (uint64_t nsec_caps : { 0ull, 1ull }) {
		size_t mark = console_mark();
		sim::nw::answer a = fast(0, { MIREL_SMC_EXCHANGE_CAPABILITIES, nsec_caps });

		ASSERT_TRUE(a.ok());
		EXPECT_EQ(a.a[0], 0u);
		EXPECT_EQ(a.a[1], 0x74u);
		EXPECT_EQ(a.a[2], 69u);
		EXPECT_EQ(a.a[3], 4u);
		EXPECT_EQ(lines_since(mark), logged);
	}

	// A capability value of 2 is refused: only a0 changes, the three arguments come back as sent,
	// and nothing is logged.
	size_t mark = console_mark();
	sim::nw::answer a = fast(0, { MIREL_SMC_EXCHANGE_CAPABILITIES, 2, 0x11, 0x22 });
	EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_ENOTAVAIL);
	EXPECT_EQ(a.a[1], 2u);
	EXPECT_EQ(a.a[2], 0x11u);
	EXPECT_EQ(a.a[3], 0x22u);
	EXPECT_TRUE(lines_since(mark).empty());
}

TEST_F(BoardTest, StandardCallsLeaveThroughTheStandardEntry)
{
	// Resuming a thread that is not suspended changes nothing.
	sim::nw::answer a = fast(0, { MIREL_SMC_CALL_RETURN_FROM_RPC, 0, 0, 0 });
	ASSERT_TRUE(a.ok());
	EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_ERESUME);
}

TEST_F(BoardTest, BothCoresServeFastCallsAtOnce)
{
	ASSERT_TRUE(d->cpu_on(1).ok());
	// Each thread counts into its own int, so no atomic is needed. The UID is constant, so
	// registers mixed up between the cores would show as a wrong word.
	auto hammer = [this](unsigned core, int *bad) {
		for (int n = 0; n < 2000; n++) {
			sim::nw::answer a = fast(core, { MIREL_SMC_CALLS_UID });
			*bad += !a.ok() || a.a[0] != 0x384fb3e0 || a.a[3] != 0xa5d5c51b;
		}
	};
	int bad0 = 0, bad1 = 0;
	std::thread t([&] { hammer(1, &bad1); });
	// Core 0 is driven from this thread while the other drives core 1. bad1 may be read only after
	// the join.
	hammer(0, &bad0);
	t.join();
	EXPECT_EQ(bad0 + bad1, 0);
}

TEST_F(BoardTest, SystemOffPowersTheBoardDown)
{
	ASSERT_TRUE(d->system_off(0).ok());
	sim::nw::answer a = fast(0, { MIREL_SMC_CALLS_COUNT });
	// The call is turned away before the kernel can answer, so the status is checked and not a
	// register.
	EXPECT_EQ(a.st, sim::call_result::status::refused);
}
