// Panics and assertions: their lines, the stack dump, halting, nesting.
#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>
#include <assert.h>
#include <kernel/panic.h>
#include <trace.h>

#include "fake_thread.h"

extern "C" const uint8_t __text_start[];

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t pos = 0;

	for (size_t nl; (nl = text.find("\r\n", pos)) != std::string::npos; pos = nl + 2)
		lines.push_back(text.substr(pos, nl - pos));
	if (pos < text.size())
		lines.push_back(text.substr(pos));
	return lines;
}

std::string hex(uintptr_t v)
{
	char buf[32];

	snprintf(buf, sizeof(buf), "%#" PRIxPTR, v);
	return buf;
}

// The lines of the two panics below.
constexpr int panic_msg_line = __LINE__ + 6;
constexpr int panic_line = panic_msg_line + 1;

__attribute__((noinline)) void panicking_function(const char *msg)
{
	if (msg)
		panic(msg);
	panic();
}

void (*volatile panicking_ptr)(const char *) = panicking_function;

__attribute__((noinline)) void calls_panicking_function(const char *msg)
{
	panicking_ptr(msg);
	// Keeps the call above from becoming a jump, so this frame stays.
	__asm__ volatile("" ::: "memory");
}

constexpr int assert_line = __LINE__ + 4;

__attribute__((noinline)) void failing_assertion(int v)
{
	assert(v + 1 == 3);
}

class PanicTest : public testing::Test {
protected:
	void SetUp() override { fake::reset(); }

	// Runs fn on "core 0, thread 0" in a child with the whole host stack
	// below the caller's frame as the stack limits.
	static fake::child_result panic_in_child(const std::function<void()> &fn)
	{
		fake::capture_console console;

		return fake::run_in_child([&] {
			pthread_attr_t attr;
			void *addr = nullptr;
			size_t size = 0;

			pthread_getattr_np(pthread_self(), &attr);
			pthread_attr_getstack(&attr, &addr, &size);
			pthread_attr_destroy(&attr);
			fake::board().stack_start = (uintptr_t)addr;
			fake::board().stack_end = (uintptr_t)__builtin_frame_address(0);
			fn();
		});
	}
};

const std::string file = __FILE__;

TEST_F(PanicTest, WithoutMessage)
{
	fake::child_result r = panic_in_child([] { calls_panicking_function(nullptr); });
	std::vector<std::string> l = lines_of(r.console);

	ASSERT_TRUE(r.idled);
	ASSERT_GE(l.size(), 5u);
	EXPECT_EQ(l[0], "E/TC:0 0 Panic at " + file + ":" + std::to_string(panic_line) +
				" <panicking_function>");
	EXPECT_EQ(l[1], "E/TC:0 0 TEE load address @ " + hex((uintptr_t)__text_start));
	EXPECT_EQ(l[2], "E/TC:0 0 Call stack:");
	EXPECT_TRUE(std::regex_match(l.back(), std::regex("E/TC:0 0 halt_other_cores:[0-9]+ "
							  "Can't notify other cores, main "
							  "interrupt chip not set")))
		<< l.back();
}

TEST_F(PanicTest, WithMessage)
{
	fake::child_result r = panic_in_child([] { calls_panicking_function("x"); });
	std::vector<std::string> l = lines_of(r.console);

	ASSERT_TRUE(r.idled);
	ASSERT_FALSE(l.empty());
	EXPECT_EQ(l[0], "E/TC:0 0 Panic 'x' at " + file + ":" + std::to_string(panic_msg_line) +
				" <panicking_function>");
}

struct line_case {
	const char *file;
	int line;
	const char *func;
	const char *msg;
	const char *text;
};

TEST_F(PanicTest, LineForms)
{
	const line_case cases[] = {
		{ nullptr, 7, nullptr, nullptr, "E/TC:0 0 Panic" },
		{ nullptr, 7, "f", nullptr, "E/TC:0 0 Panic at ?:0 <f>" },
		{ "x.c", 12, nullptr, "m", "E/TC:0 0 Panic 'm' at x.c:12 " },
		{ nullptr, 7, nullptr, "m", "E/TC:0 0 Panic 'm' at ?:0 " },
	};

	for (const line_case &c : cases) {
		fake::child_result r = panic_in_child([&] { __do_panic(c.file, c.line, c.func, c.msg); });

		ASSERT_TRUE(r.idled);
		EXPECT_EQ(lines_of(r.console).at(0), c.text);
	}
}

// The dump walks the real frames: the call sites of the functions that led
// to the panic are in it.
TEST_F(PanicTest, CallStackHasThePanickingFunction)
{
	fake::child_result r = panic_in_child([] { calls_panicking_function(nullptr); });
	std::vector<std::string> l = lines_of(r.console);
	std::vector<uintptr_t> pcs;

	ASSERT_TRUE(r.idled);
	for (const std::string &s : l) {
		unsigned long pc;

		if (sscanf(s.c_str(), "E/TC:0 0  0x%lx", &pc) == 1)
			pcs.push_back(pc);
	}
	ASSERT_GE(pcs.size(), 3u);

	// Small bodies: a call site lies within their first bytes.
	auto has_site_in = [&](void (*fn)(const char *)) {
		for (uintptr_t pc : pcs)
			if (pc > (uintptr_t)fn && pc < (uintptr_t)fn + 512)
				return true;
		return false;
	};

	EXPECT_TRUE(has_site_in(panicking_function));
	EXPECT_TRUE(has_site_in(calls_panicking_function));
}

TEST_F(PanicTest, AssertionThenPanicFromAssertModule)
{
	fake::child_result r = panic_in_child([] { failing_assertion(1); });
	std::vector<std::string> l = lines_of(r.console);

	ASSERT_TRUE(r.idled);
	ASSERT_GE(l.size(), 4u);
	EXPECT_EQ(l[0], "E/TC:0 0 assertion 'v + 1 == 3' failed at " + file + ":" +
				std::to_string(assert_line) + " <failing_assertion>");
	EXPECT_TRUE(std::regex_match(l[1], std::regex("E/TC:0 0 Panic at .*core/kernel/assert\\.cpp:"
						      "[0-9]+ <_assert_break>")))
		<< l[1];
	EXPECT_EQ(l[2], "E/TC:0 0 TEE load address @ " + hex((uintptr_t)__text_start));
	EXPECT_EQ(l[3], "E/TC:0 0 Call stack:");
}

TEST_F(PanicTest, HaltsOtherCoreBySgi)
{
	fake::board().main_chip = (struct itr_chip *)0x1;
	fake::child_result r = panic_in_child([] { panic(); });

	ASSERT_TRUE(r.idled);
	EXPECT_NE(r.console.find("[sgi 15 mask 1073741824]"), std::string::npos);
	EXPECT_EQ(r.console.find("Can't notify"), std::string::npos);
}

// A fault in the panic path (here: a chip that cannot raise SGIs) enters
// the panic again: it logs, skips the dump and halts.
TEST_F(PanicTest, SecondPanicSkipsDump)
{
	fake::board().main_chip = (struct itr_chip *)0x1;
	fake::board().chip_can_raise_sgi = false;
	fake::child_result r = panic_in_child([] { panic("first"); });
	std::vector<std::string> l = lines_of(r.console);

	ASSERT_TRUE(r.idled);
	ASSERT_GE(l.size(), 3u);
	EXPECT_NE(l[0].find("Panic 'first' at"), std::string::npos);
	EXPECT_TRUE(std::regex_match(l[l.size() - 2],
				     std::regex("E/TC:0 0 assertion 'interrupt_can_raise_sgi\\(chip\\)' "
						"failed at .*panic\\.cpp:[0-9]+ <halt_other_cores>")))
		<< l[l.size() - 2];
	EXPECT_TRUE(std::regex_match(l.back(), std::regex("E/TC:0 0 Panic at .*assert\\.cpp:[0-9]+ "
							  "<_assert_break>")))
		<< l.back();
	int dumps = 0;

	for (const std::string &s : l)
		dumps += s == "E/TC:0 0 Call stack:";
	EXPECT_EQ(dumps, 1);
}

// A panic inside putc, while this core holds the console lock, still prints
// (the fake spin lock aborts the child on a self-deadlock).
TEST_F(PanicTest, PanicWhileHoldingConsoleLock)
{
	fake::child_result r = panic_in_child([] {
		bool fired = false;

		fake::capture_console console;
		console.on_putc = [&](int) {
			if (!fired) {
				fired = true;
				panic("in putc");
			}
		};
		IMSG("hello");
	});
	std::vector<std::string> l = lines_of(r.console);

	ASSERT_TRUE(r.idled);
	ASSERT_GE(l.size(), 3u);
	EXPECT_NE(l[0].find("E/TC:0 0 Panic 'in putc' at"), std::string::npos) << l[0];
	EXPECT_EQ(l[2], "E/TC:0 0 Call stack:");
	EXPECT_NE(l.back().find("Can't notify other cores"), std::string::npos);
}

// A console that panics on every character cannot make the panic path
// recurse without end: the core halts.
TEST_F(PanicTest, ConsoleThatAlwaysPanicsStillHalts)
{
	fake::child_result r = panic_in_child([] {
		fake::capture_console console;

		console.on_putc = [](int) { panic("again"); };
		IMSG("hello");
	});

	EXPECT_TRUE(r.idled);
	EXPECT_EQ(r.console, "");
}

}  // namespace
