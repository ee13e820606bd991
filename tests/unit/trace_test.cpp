// Log lines as they reach the console: prefixes, filtering, cutting, locking.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <console.h>
#include <trace.h>

#include "fake_thread.h"

namespace {

// trace_level is a global the code under test reads, so a case that changes it would affect later
// tests. SetUp() saves it after the fakes are reset and TearDown() puts it back.
class TraceTest : public testing::Test {
protected:
	void SetUp() override
	{
		fake::reset();
		saved_level = trace_level;
	}
	void TearDown() override { trace_level = saved_level; }

	int saved_level = 0;
};

struct log_case {
	const char *name;
	int trace_level;
	int level;
	// False stands for a line without a level. The row "no_level_always" expects such a line even
	// at trace level 0, with the letter M.
	bool level_ok;
	const char *func;
	size_t core;
	int thread;
	// Selects the fake exception mask, 0x2 or 0. With 0, a long prefix is expected to show "?" in
	// place of the core number.
	bool foreign_masked;
	std::string msg;
	// The exact bytes expected on the console; empty means the line is filtered out.
	std::string wire;
};

// Longer than any line can be, to force a cut. It has to stay above log_cases, which copies it
// while the file's globals are initialised in order of definition.
const std::string x300(300, 'x');

// Prefix and text together stop at 254 characters, and the line end comes on top. The short prefix
// takes 6 and leaves 248, the long one "E/TC:1 3 f:12 " takes 14 and leaves 240.
const log_case log_cases[] = {
	{ "info_short", 2, 2, true, "f", 1, 3, true, "hello", "I/TC: hello\r\n" },
	{ "error_long", 2, 1, true, "f", 1, 3, true, "hello", "E/TC:1 3 f:12 hello\r\n" },
	{ "error_core_unknown", 2, 1, true, "f", 1, 3, false, "hello", "E/TC:? 3 f:12 hello\r\n" },
	{ "error_outside_thread", 2, 1, true, "f", 0, -1, true, "hello", "E/TC:0   f:12 hello\r\n" },
	{ "error_raw", 2, 1, true, nullptr, 1, 3, true, "hello", "E/TC:1 3 hello\r\n" },
	{ "info_raw", 2, 2, true, nullptr, 1, 3, true, "hello", "I/TC: hello\r\n" },
	{ "no_level_always", 0, 0, false, "f", 1, 3, true, "hello", "M/TC: hello\r\n" },
	{ "level0_short", 2, 0, true, "f", 1, 3, true, "hello", "U/TC: hello\r\n" },
	{ "debug_filtered", 2, 3, true, "f", 1, 3, true, "hello", "" },
	{ "error_filtered_at_0", 0, 1, true, "f", 1, 3, true, "hello", "" },
	{ "flow_long", 4, 4, true, "f", 1, 3, true, "hello", "F/TC:1 3 f:12 hello\r\n" },
	{ "high_level_letter", 9, 6, true, "f", 1, 3, true, "hello", "U/TC: hello\r\n" },
	{ "negative_level", 2, -1, true, "f", 1, 3, true, "hello", "U/TC: hello\r\n" },
	{ "one_newline_kept", 2, 2, true, "f", 1, 3, true, "hello\n", "I/TC: hello\r\n" },
	{ "newlines_collapse", 2, 2, true, "f", 1, 3, true, "hello\n\n\n", "I/TC: hello\r\n" },
	{ "inner_newline_stays", 2, 2, true, "f", 1, 3, true, "a\nb\n\n", "I/TC: a\r\nb\r\n" },
	{ "empty", 2, 2, true, "f", 1, 3, true, "", "I/TC: \r\n" },
	{ "only_newlines", 2, 2, true, "f", 1, 3, true, "\n\n", "I/TC: \r\n" },
	{ "cut_short_form", 2, 2, true, "f", 1, 3, true, x300,
	  "I/TC: " + std::string(248, 'x') + "\r\n" },
	{ "cut_long_form", 2, 1, true, "f", 1, 3, true, x300,
	  "E/TC:1 3 f:12 " + std::string(240, 'x') + "\r\n" },
	{ "cut_newlines_past_limit", 2, 2, true, "f", 1, 3, true, std::string(247, 'x') + "\n\n\n",
	  "I/TC: " + std::string(247, 'x') + "\r\n" },
};

// GoogleTest finds this by argument type and prints the row's name in a failure instead of the
// struct's bytes.
void PrintTo(const log_case &c, std::ostream *os) { *os << c.name; }

class LogLine : public TraceTest, public testing::WithParamInterface<log_case> {};

TEST_P(LogLine, Wire)
{
	const log_case &c = GetParam();
	fake::capture_console console;

	trace_level = c.trace_level;
	fake::core().core_pos = c.core;
	fake::core().thread_id = c.thread;
	fake::core().exceptions = c.foreign_masked ? 0x2 : 0x0;

	// 12 is the source line that long prefixes show as "f:12". The text goes through "%s", so its
	// characters are not read as a format.
	trace_printf(c.func, 12, c.level, c.level_ok, "%s", c.msg.c_str());

	EXPECT_EQ(console.text, c.wire);
	// The line's own masking is undone.
	EXPECT_EQ(fake::core().exceptions, c.foreign_masked ? 0x2u : 0x0u);
}

INSTANTIATE_TEST_SUITE_P(Table, LogLine, testing::ValuesIn(log_cases),
			 [](const testing::TestParamInfo<log_case> &i) { return i.param.name; });

TEST_F(TraceTest, MacrosPassFunctionExceptRawForms)
{
	fake::capture_console console;

	fake::core().thread_id = 2;
	// The expected text finds this line's number through __LINE__ - 4 below, so nothing may be
	// inserted between here and there.
	EMSG("a%d", 1);
	EMSG_RAW("b");
	IMSG("c");
	MSG_RAW("d");
	int line = __LINE__ - 4;

	// TestBody is the function GoogleTest generates around the test. The raw error form drops
	// function and line but keeps core and thread.
	EXPECT_EQ(console.text, "E/TC:0 2 TestBody:" + std::to_string(line) + " a1\r\n"
				"E/TC:0 2 b\r\nI/TC: c\r\nM/TC: d\r\n");
	EXPECT_EQ(console.flushes, 8);
}

// There is nothing to compare: the test passes if all three calls return with no console
// registered.
TEST_F(TraceTest, NoConsoleDropsLines)
{
	register_serial_console(nullptr);
	IMSG("nowhere");
	console_putc('x');
	console_flush();
}

// A line that another core is writing makes the next one wait and carry "*".
TEST_F(TraceTest, WaitingLineIsMarked)
{
	fake::capture_console console;
	std::atomic<bool> core0_in_line{false};

	// The first character of core 0 holds its line open until another core spins on the lock. The
	// overlap is therefore forced and does not depend on timing.
	console.on_putc = [&](int) {
		if (fake::core().core_pos == 0 && !core0_in_line.exchange(true)) {
			while (fake::spin_waiters() == 0)
				std::this_thread::yield();
		}
	};
	std::thread core0([] { fake::core().core_pos = 0; IMSG("first"); });
	// Core 1 may start only once core 0 is inside its line, or it could print first.
	while (!core0_in_line)
		std::this_thread::yield();
	std::thread core1([] { fake::core().core_pos = 1; IMSG("second"); });
	core0.join();
	core1.join();

	EXPECT_EQ(console.text, "I/TC: first\r\n*I/TC: second\r\n");
}

// Before the MMU is on there is no lock: a line goes out even while the
// other core is inside one.
TEST_F(TraceTest, NoLockBeforeMmu)
{
	fake::capture_console console;
	std::atomic<bool> core0_in_line{false};
	std::atomic<bool> release{false};

	fake::board().mmu_enabled = false;
	console.on_putc = [&](int) {
		if (fake::core().core_pos == 0 && !core0_in_line.exchange(true)) {
			while (!release)
				std::this_thread::yield();
		}
	};
	std::thread core0([] { fake::core().core_pos = 0; IMSG("a"); });
	while (!core0_in_line)
		std::this_thread::yield();
	std::thread core1([] { fake::core().core_pos = 1; IMSG("b"); });
	// Core 0 is still parked here, so this join returns only if core 1 got through without waiting
	// for it.
	core1.join();
	EXPECT_EQ(console.text, "I/TC: b\r\n");
	release = true;
	core0.join();
	EXPECT_EQ(console.text, "I/TC: b\r\nI/TC: a\r\n");
}

// A line started from inside the console path (a panic in putc, say) goes
// out without the lock this core holds; one more level is dropped.
TEST_F(TraceTest, NestedLineDoesNotWaitForItself)
{
	fake::capture_console console;
	int calls = 0;

	// Call 1 is the first character of "outer" and logs "inner"; call 2 is the first character of
	// "inner" and tries a third level. "inner" comes out first because the callback runs before
	// its character is recorded.
	console.on_putc = [&](int) {
		calls++;
		if (calls == 1)
			IMSG_RAW("inner");
		else if (calls == 2)
			IMSG_RAW("dropped");
	};
	IMSG_RAW("outer");

	EXPECT_EQ(console.text, "I/TC: inner\r\nI/TC: outer\r\n");
}

}  // namespace
