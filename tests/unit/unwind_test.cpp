// Frame-record walks over synthetic stacks, including corrupted chains.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unwind.h>

#include "fake_thread.h"

namespace {

#if defined(__x86_64__)
// The walk reports a saved return address less this amount, which falls inside the call and not
// after it: 0x1000 becomes 0xfff here and 0xffc in the other branch.
constexpr uint64_t ret_adjust = 1;
#else
constexpr uint64_t ret_adjust = 4;
#endif

// 64 words of 8 bytes, so a stack of 512 bytes.
constexpr size_t stack_words = 64;
constexpr uint64_t start_pc = 0xaaaa;

// Where a record's saved frame pointer points.
enum class link { zero, word, outside_above, below, misaligned };

// Fills two words of the stack: the saved frame pointer at index "at" and the return address right
// after it.
struct record {
	size_t at;	// word index of the record
	link to;
	size_t word;	// target word for link::word
	uint64_t lr;
};

struct walk_case {
	const char *name;
	size_t first;		// word index of the starting frame pointer
	std::vector<record> records;
	std::vector<uint64_t> pcs;	// every pc the walk yields, the start included
};

// A step is refused if its record does not fit, is misaligned, or links to zero or to an address
// not above itself. The third record of "chain_to_zero" thus never yields 0x3000. A bad link
// upwards still yields its own record's pc and stops the walk one step later. A record at word 62
// would end exactly at the stack's end and is refused, so word 61 is the last that works.
const walk_case walk_cases[] = {
	{ "chain_to_zero", 8,
	  { { 8, link::word, 16, 0x1000 }, { 16, link::word, 24, 0x2000 }, { 24, link::zero, 0, 0x3000 } },
	  { start_pc, 0x1000 - ret_adjust, 0x2000 - ret_adjust } },
	{ "second_record_outside", 8, { { 8, link::outside_above, 0, 0x1000 } },
	  { start_pc, 0x1000 - ret_adjust } },
	{ "start_below_stack", stack_words + 100, {}, { start_pc } },
	{ "record_past_end", stack_words - 2, { { stack_words - 2, link::word, 0, 0x1000 } },
	  { start_pc } },
	{ "last_fitting_record", stack_words - 3,
	  { { stack_words - 3, link::outside_above, 0, 0x1000 } }, { start_pc, 0x1000 - ret_adjust } },
	{ "self_loop", 8, { { 8, link::word, 8, 0x1000 } }, { start_pc } },
	{ "loop_back_down", 8, { { 8, link::word, 16, 0x1000 }, { 16, link::word, 8, 0x2000 } },
	  { start_pc, 0x1000 - ret_adjust } },
	{ "points_below", 8, { { 8, link::below, 0, 0x1000 } }, { start_pc } },
	{ "misaligned_link", 8, { { 8, link::misaligned, 16, 0x1000 } },
	  { start_pc, 0x1000 - ret_adjust } },
};

void PrintTo(const walk_case &c, std::ostream *os) { *os << c.name; }

class Unwind : public testing::TestWithParam<walk_case> {};

TEST_P(Unwind, Walk)
{
	const walk_case &c = GetParam();
	alignas(16) uint64_t stack[stack_words] = {};
	uintptr_t base = (uintptr_t)stack;

	for (const record &r : c.records) {
		uint64_t fp = 0;

		switch (r.to) {
		case link::zero:
			fp = 0;
			break;
		case link::word:
			fp = base + r.word * 8;
			break;
		case link::outside_above:
			fp = base + stack_words * 8 + 64;
			break;
		case link::below:
			fp = base - 64;
			break;
		case link::misaligned:
			// Still inside the stack, but 4 bytes off the 8-byte alignment, so only the alignment
			// can stop the walk.
			fp = base + r.word * 8 + 4;
			break;
		}
		stack[r.at] = fp;
		stack[r.at + 1] = r.lr;
	}

	struct unwind_state_arm64 st = { };
	std::vector<uint64_t> pcs;

	// A start index past the array stands for a frame pointer below it.
	st.fp = c.first < stack_words ? base + c.first * 8 : base - 16;
	st.pc = start_pc;
	pcs.push_back(st.pc);
	// The limit turns a walk that never ends into a mismatch of the pc lists instead of a hang.
	for (int guard = 0; guard < 100 && unwind_stack_arm64(&st, base, sizeof(stack)); guard++) {
		pcs.push_back(st.pc);
		EXPECT_EQ(st.sp % 8, 0u);
	}
	EXPECT_EQ(pcs, c.pcs);
}

INSTANTIATE_TEST_SUITE_P(Chains, Unwind, testing::ValuesIn(walk_cases),
			 [](const testing::TestParamInfo<walk_case> &i) { return i.param.name; });

TEST(UnwindState, StepSetsStackPointerAboveRecord)
{
	alignas(16) uint64_t stack[stack_words] = {};
	uintptr_t base = (uintptr_t)stack;

	stack[8] = base + 16 * 8;
	stack[9] = 0x1234;
	struct unwind_state_arm64 st = { base + 8 * 8, 0, start_pc };

	ASSERT_TRUE(unwind_stack_arm64(&st, base, sizeof(stack)));
	EXPECT_EQ(st.fp, base + 16 * 8);
	// The record takes 16 bytes, so the caller's stack pointer is base + 64 + 16 = base + 80.
	EXPECT_EQ(st.sp, base + 8 * 8 + 16);
	EXPECT_EQ(st.pc, 0x1234 - ret_adjust);
}

TEST(PrintStack, LogsEachPc)
{
	fake::reset();
	fake::capture_console console;
	alignas(16) uint64_t stack[stack_words] = {};
	uintptr_t base = (uintptr_t)stack;

	stack[8] = base + 16 * 8;
	stack[9] = 0x12345679;
	// The zero link ends the walk here, which leaves two addresses to print: the starting pc and
	// the one from word 9.
	stack[16] = 0;
	struct unwind_state_arm64 st = { base + 8 * 8, 0, 0x42 };

	print_stack_arm64(&st, base, sizeof(stack));
	// 0x12345679 less 1 or 4 gives the two endings, and short addresses are padded to eight
	// digits.
	std::string expected = "E/TC:0 0 Call stack:\r\n"
			       "E/TC:0 0  0x00000042\r\n"
			       "E/TC:0 0  0x" + std::string(ret_adjust == 1 ? "12345678" : "12345675") +
			       "\r\n";

	EXPECT_EQ(console.text, expected);
}

}  // namespace
