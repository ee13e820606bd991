// Boot of the primary core and bring-up of the secondary cores.
#include "board_fixture.h"

#include <mirel_smc.h>

#include <cstring>

extern "C" {
extern uint8_t __end[];
extern uint8_t __heap1_start[];
extern uint8_t __heap1_end[];
// The dimensions must agree with the kernel's definition, since the canary test computes an
// address from them: five stacks of 16384 + 32 bytes, counted in 4-byte words.
extern uint32_t stack_thread[5][(16384 + 32) / 4];
}

namespace {

// Each expected line must follow the previous one.
void expect_in_order(const std::vector<std::string> &lines,
		     const std::vector<std::string> &expected)
{
	// The position carries over from one expected line to the next and moves past each match.
	// Other lines may stand in between, but an entry listed twice needs two separate console
	// lines.
	size_t at = 0;

	for (const std::string &e : expected) {
		while (at < lines.size() && lines[at] != e)
			at++;
		ASSERT_LT(at, lines.size()) << "missing or out of order: \"" << e << "\"";
		at++;
	}
}

} // namespace

TEST_F(BoardTest, PrimaryBootLogsInOrder)
{
	std::vector<std::string> lines = console_lines();

	expect_in_order(lines, { "I/TC: Early console on UART#2", "I/TC: ",
				 "I/TC: WARNING: This Mirel configuration might be insecure!",
				 "I/TC: Primary CPU initializing",
				 "I/TC: Primary CPU switching to normal world boot" });
	bool version = false;
	// rfind with position 0 matches only at the start of the line, so the compiler details after
	// the prefix are left open.
	for (const std::string &l : lines)
		version |= l.rfind("I/TC: Mirel version: 4.0.0 (gcc version ", 0) == 0;
	EXPECT_TRUE(version);
	// No hardware random source yet: the fixed canaries and their warning.
	EXPECT_NE(b->console().find("WARNING: Using fixed value for stack canary"),
		  std::string::npos);
}

TEST_F(BoardTest, SecondaryCoreStartsOnCpuOnAndCanRestart)
{
	for (int round = 0; round < 2; round++) {
		// Taken anew in each round, so the exact comparison below sees only this start's output.
		// The second round begins from the state cpu_off left, which is what shows that the core
		// can restart.
		size_t mark = console_mark();
		sim::nw::answer a = d->cpu_on(1);

		ASSERT_TRUE(a.ok()) << a.error;
		EXPECT_EQ(a.a[0], 0u);
		EXPECT_EQ(lines_since(mark),
			  (std::vector<std::string>{ "I/TC: Secondary CPU 1 initializing",
						     "I/TC: Secondary CPU 1 switching to normal world boot" }));
		EXPECT_TRUE(fast(1, { MIREL_SMC_CALLS_COUNT }).ok());
		ASSERT_TRUE(d->cpu_off(1).ok());
		EXPECT_FALSE(fast(1, { MIREL_SMC_CALLS_COUNT }).ok());
	}
}

TEST_F(BoardTest, CallsOnACoreThatIsOffAreRefused)
{
	sim::nw::answer a = fast(1, { MIREL_SMC_CALLS_COUNT });

	// A refused call differs from a stopped one: the board isn't halted and core 0 goes on
	// answering.
	EXPECT_EQ(a.st, sim::call_result::status::refused);
	EXPECT_NE(a.error.find("core 1 is off"), std::string::npos);
	EXPECT_FALSE(b->halted());
	EXPECT_TRUE(fast(0, { MIREL_SMC_CALLS_COUNT }).ok());
}

TEST_F(BoardTest, BootDataBlockMovesToImageEnd)
{
	const std::vector<uint8_t> &blk = b->boot_data();
	uint8_t *moved = b->phys((uint64_t)__end, blk.size());

	ASSERT_NE(moved, nullptr);
	EXPECT_EQ(0, memcmp(moved, blk.data(), blk.size()));
}

TEST_F(BoardTest, HeapPoolEndsAtThePageBoundary)
{
	// 396480 bytes are 96 pages of 4096 plus 3264, so with the end on a page boundary the pool
	// starts 832 bytes into a page.
	EXPECT_EQ((uintptr_t)__heap1_end - (uintptr_t)__heap1_start, 396480u);
	EXPECT_EQ((uintptr_t)__heap1_end % 4096, 0u);
}

TEST_F(BoardTest, DeadCanaryIsFoundOnFastCallEntry)
{
	// The last word of the fourth stack: (16384 + 32) / 4 - 1 = 4103. Flipping one bit of it below
	// makes it differ from the canary, whatever value that has.
	uint32_t *end_canary = &stack_thread[3][(16384 + 32) / 4 - 1];

	*(uint32_t *)b->phys((uint64_t)end_canary, 4) ^= 1;
	sim::nw::answer a = fast(0, { MIREL_SMC_CALLS_COUNT });

	EXPECT_EQ(a.st, sim::call_result::status::stopped);
	ASSERT_TRUE(b->halted());
	char expected[128];
	snprintf(expected, sizeof(expected), "Dead canary at end of 'stack_thread[3]' (%p)",
		 (void *)end_canary);
	EXPECT_NE(b->console().find(expected), std::string::npos) << b->console();
	// Outside a thread the thread number is a blank.
	EXPECT_EQ(b->halt_reason().rfind("E/TC:0   Panic at core/arch/arm/kernel/thread.cpp:", 0), 0u)
		<< b->halt_reason();
	EXPECT_NE(b->halt_reason().find("<thread_check_canaries>"), std::string::npos);
	// A halted board serves nothing more.
	EXPECT_FALSE(fast(0, { MIREL_SMC_CALLS_COUNT }).ok());
}

class ThreeCoreBoardTest : public BoardTest {
protected:
	void SetUp() override
	{
		// The base SetUp isn't called, so the board boots just once, with this configuration.
		sim::board_config cfg = quiet_config();

		cfg.cores = 3;
		boot(cfg);
	}
};

TEST_F(ThreeCoreBoardTest, ThirdCoreParks)
{
	size_t mark = console_mark();
	sim::nw::answer a = d->cpu_on(2);

	// The call ends as stopped although the board isn't halted: only core 2 is lost, silently,
	// while core 0 still serves and core 1 can still be started.
	EXPECT_EQ(a.st, sim::call_result::status::stopped);
	EXPECT_TRUE(lines_since(mark).empty());
	EXPECT_FALSE(b->halted());
	EXPECT_TRUE(fast(0, { MIREL_SMC_CALLS_COUNT }).ok());
	EXPECT_TRUE(d->cpu_on(1).ok());
}

// Cores numbered by Aff1 with the MT bit set take their position from it.
class MultiThreadedMpidrBoardTest : public BoardTest {
protected:
	void SetUp() override
	{
		sim::board_config cfg = quiet_config();

		// Bit 24 is MT and bits 15:8 are Aff1. The two values have Aff1 0 and 1 but the same Aff0,
		// 0, so a position taken from Aff0 would make both cores 0 and the expected "CPU 1" line
		// would not appear.
		cfg.mpidr[0] = 0x81000000;
		cfg.mpidr[1] = 0x81000100;
		boot(cfg);
	}
};

TEST_F(MultiThreadedMpidrBoardTest, PositionsComeFromAff1)
{
	size_t mark = console_mark();

	ASSERT_TRUE(d->cpu_on(1).ok());
	EXPECT_EQ(lines_since(mark)[0], "I/TC: Secondary CPU 1 initializing");
}
