// The EL0 executor's decoding: the access each load or store makes from
// given registers, which instructions need the FP unit, and which
// instruction of a block made a faulting access.
#include <el0/decode.h>

#include <gtest/gtest.h>

namespace {

struct a64_case {
	const char *text;
	uint32_t insn;
	bool access;
	uint64_t addr;
	uint64_t len;
	bool load;
	bool store;
};

// x2 0x1000, x3 0x10, x4 0x2000, sp 0x8000; the instruction at pc 0x100.
using sim::a64_regs;

const a64_case a64_cases[] = {
	{ "ldr x1, [x2, #16]", 0xf9400841, true, 0x1010, 8, true, false },
	{ "ldur w1, [x2, #-3]", 0xb85fd041, true, 0x0ffd, 4, true, false },
	{ "ldr x1, [x2], #8", 0xf8408441, true, 0x1000, 8, true, false },
	{ "str x1, [x2, #-16]!", 0xf81f0c41, true, 0x0ff0, 8, false, true },
	{ "ldr w1, [x2, x3, lsl #2]", 0xb8637841, true, 0x1040, 4, true, false },
	{ "ldr x1, [x2, w3, sxtw]", 0xf863c841, true, 0x1010, 8, true, false },
	{ "stp x1, x2, [sp, #-32]!", 0xa9be0be1, true, 0x7fe0, 16, false, true },
	{ "ldp q0, q1, [x3, #32]", 0xad410460, true, 0x0030, 32, true, false },
	{ "ldxr x1, [x2]", 0xc85f7c41, true, 0x1000, 8, true, false },
	{ "stlr w1, [x2]", 0x889ffc41, true, 0x1000, 4, false, true },
	{ "ldadd x1, x2, [x3]", 0xf8220061, true, 0x0010, 8, true, true },
	{ "ld1 {v0.16b}, [x4]", 0x4c407080, true, 0x2000, 64, true, false },
	{ "ldr x1, <pc + 36>", 0x58000121, true, 0x0124, 8, true, false },
	{ "str q0, [x2, #32]", 0x3d800840, true, 0x1020, 16, false, true },
	{ "prfm pldl1keep, [x2]", 0xf9800040, false, 0, 0, false, false },
	{ "add x1, x2, x3", 0x8b030041, false, 0, 0, false, false },
};

a64_regs a64_state()
{
	a64_regs r = {};

	r.x[2] = 0x1000;
	r.x[3] = 0x10;
	r.x[4] = 0x2000;
	r.x[31] = 0x8000;
	return r;
}

TEST(El0Decode, Aarch64Accesses)
{
	a64_regs r = a64_state();

	for (const a64_case &c : a64_cases) {
		sim::mem_access a = {};

		SCOPED_TRACE(c.text);
		ASSERT_EQ(sim::a64_decode_access(c.insn, 0x100, r, &a), c.access);
		if (!c.access)
			continue;
		EXPECT_EQ(a.addr, c.addr);
		EXPECT_EQ(a.len, c.len);
		EXPECT_EQ(a.load, c.load);
		EXPECT_EQ(a.store, c.store);
	}
}

TEST(El0Decode, Aarch64FloatingPoint)
{
	const std::pair<uint32_t, bool> cases[] = {
		{ 0x1e622820, true },	// fadd d0, d1, d2
		{ 0x9e670020, true },	// fmov d0, x1
		{ 0xad410460, true },	// ldp q0, q1, [x3, #32]
		{ 0x3d800840, true },	// str q0, [x2, #32]
		{ 0x4c407080, true },	// ld1 {v0.16b}, [x4]
		{ 0xd53b4401, true },	// mrs x1, fpcr
		{ 0xd51b4421, true },	// msr fpsr, x1
		{ 0xd5381001, false },	// mrs x1, sctlr_el1
		{ 0xf9400841, false },	// ldr x1, [x2, #16]
		{ 0x8b030041, false },	// add x1, x2, x3
	};

	for (auto [insn, fp] : cases)
		EXPECT_EQ(sim::a64_uses_fp(insn), fp) << std::hex << insn;
}

// The block's registers are those the faulting instruction ran with: an
// earlier access that succeeded does not match, a later one is not reached.
TEST(El0Decode, Aarch64FaultingInstructionOfABlock)
{
	a64_regs r = a64_state();
	const uint32_t block[] = {
		0x8b030041,	// add x1, x2, x3
		0xf9400841,	// ldr x1, [x2, #16]: 0x1010
		0xf81f0c41,	// str x1, [x2, #-16]!: 0x0ff0
		0xb8637841,	// ldr w1, [x2, x3, lsl #2]: 0x1040
	};

	EXPECT_EQ(sim::a64_find_faulting(block, 4, 0x100, r, 0x1042, false), 3);
	EXPECT_EQ(sim::a64_find_faulting(block, 4, 0x100, r, 0x0ff4, true), 2);
	// A read of 0x1010 is the first load; a write there is none of them.
	EXPECT_EQ(sim::a64_find_faulting(block, 4, 0x100, r, 0x1010, false), 1);
	EXPECT_EQ(sim::a64_find_faulting(block, 4, 0x100, r, 0x1010, true), -1);
}

struct a32_case {
	const char *text;
	uint32_t insn;
	bool thumb;
	uint64_t addr;
	uint64_t len;
	bool load;
};

// r2 0x1000, r3 4, sp 0x8000; the instruction at 0x100.
const a32_case a32_cases[] = {
	{ "ldr r1, [r2, #8]", 0xe5921008, false, 0x1008, 4, true },
	{ "strb r1, [r2, #-1]!", 0xe5621001, false, 0x0fff, 1, false },
	{ "ldr r1, [r2, r3, lsl #2]", 0xe7921103, false, 0x1010, 4, true },
	{ "ldrh r1, [r2, #6]", 0xe1d210b6, false, 0x1006, 2, true },
	{ "ldrd r4, r5, [r2, #8]", 0xe1c240d8, false, 0x1008, 8, true },
	{ "strd r4, r5, [r2]", 0xe1c240f0, false, 0x1000, 8, false },
	{ "push {r4-r7}", 0xe92d00f0, false, 0x7ff0, 16, false },
	{ "ldm r2, {r0-r3}", 0xe892000f, false, 0x1000, 16, true },
	{ "ldrex r1, [r2]", 0xe1921f9f, false, 0x1000, 8, true },
	{ "ldr r1, [r2, #8] (T16)", 0x6891, true, 0x1008, 4, true },
	{ "str r1, [sp, #4] (T16)", 0x9101, true, 0x8004, 4, false },
	{ "push {r4, r5, lr} (T16)", 0xb530, true, 0x7ff4, 12, false },
	{ "ldr.w r1, [r2, #-4]", 0xf8521c04, true, 0x0ffc, 4, true },
	{ "ldr.w r1, [r2, #100]", 0xf8d21064, true, 0x1064, 4, true },
	{ "ldrd r4, r5, [r2, #8] (T32)", 0xe9d24502, true, 0x1008, 8, true },
};

TEST(El0Decode, Aarch32Accesses)
{
	sim::a32_regs r = {};

	r.r[2] = 0x1000;
	r.r[3] = 4;
	r.r[13] = 0x8000;
	r.r[15] = 0x100;
	for (const a32_case &c : a32_cases) {
		sim::mem_access a = {};
		unsigned len = c.thumb ? sim::t32_insn_len(c.insn > 0xffff ? c.insn >> 16 : c.insn) : 4;

		SCOPED_TRACE(c.text);
		ASSERT_TRUE(sim::a32_decode_access(c.insn, c.thumb, len, r, &a));
		EXPECT_EQ(a.addr, c.addr);
		EXPECT_EQ(a.len, c.len);
		EXPECT_EQ(a.load, c.load);
		EXPECT_EQ(a.store, !c.load);
	}
	EXPECT_TRUE(sim::a32_uses_fp(0xee300a81, true, 4));	// vadd.f32 s0, s1, s2
	EXPECT_FALSE(sim::a32_uses_fp(0xe5921008, false, 4));
}

} // namespace
