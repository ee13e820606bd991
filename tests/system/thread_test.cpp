// Standard calls on the kernel's five threads: suspension in RPCs, resumption
// on either core, foreign interrupts, and many calls from both cores at once.
#include "board_fixture.h"

#include <mirel_smc.h>
#include <std_call_services.h>

#include <set>
#include <thread>

namespace {

constexpr uint64_t ocall2 = MIREL_SMC_RETURN_RPC_OCALL2;
using words = std::array<uint32_t, 4>;

class ThreadTest : public BoardTest {
protected:
	void SetUp() override
	{
		BoardTest::SetUp();
		ASSERT_TRUE(d->cpu_on(1).ok());
	}

	// Starts a call that suspends in its first RPC; answers its thread id.
	uint64_t start_suspended(unsigned core, uint32_t rpcs)
	{
		sim::nw::answer a = d->std_call_raw(core, { TEST_STD_RPC_LOOP, rpcs, 7 });

		EXPECT_TRUE(a.ok()) << a.error;
		EXPECT_EQ(a.a[0], ocall2);
		return a.a[3];
	}

	// Every thread is free again: five calls get five threads.
	void expect_all_threads_free()
	{
		std::set<uint64_t> ids;

		for (int n = 0; n < 5; n++)
			ids.insert(start_suspended(n % 2, 1));
		EXPECT_EQ(ids.size(), 5u);
		for (uint64_t id : ids) {
			sim::nw::answer a = d->return_from_rpc(0, id, { 1 });
			EXPECT_EQ(a.a[0], 1u) << "thread " << id;
		}
	}
};

} // namespace

TEST_F(ThreadTest, SixthCallFindsNoThreadUntilOneIsFreed)
{
	std::set<uint64_t> ids;

	for (int n = 0; n < 5; n++)
		ids.insert(start_suspended(n % 2, 1));
	EXPECT_EQ(ids, (std::set<uint64_t>{ 0, 1, 2, 3, 4 }));

	sim::nw::answer a = d->std_call_raw(0, { TEST_STD_RPC_LOOP, 1 });
	ASSERT_TRUE(a.ok());
	EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_ETHREAD_LIMIT);

	// Thread 2 completes (its one RPC answered with 40): the next call gets it.
	a = d->return_from_rpc(1, 2, { 40 });
	ASSERT_TRUE(a.ok());
	EXPECT_EQ(a.a[0], 40u);
	EXPECT_EQ(start_suspended(0, 1), 2u);

	for (uint64_t id : ids)
		EXPECT_EQ(d->return_from_rpc(id % 2, id, { 0 }).a[0], 0u);
	expect_all_threads_free();
}

TEST_F(ThreadTest, ResumingWhatIsNotSuspendedChangesNothing)
{
	uint64_t id = start_suspended(0, 1);

	for (uint64_t bad : { uint64_t(5), uint64_t(6), uint64_t(0xffffffff),
			      uint64_t(0x100000000) + id, (id + 1) % 5 }) {
		sim::nw::answer a = d->return_from_rpc(0, bad, { 9 });

		ASSERT_TRUE(a.ok());
		EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_ERESUME) << "thread id " << bad;
	}
	// The suspended call is untouched and completes.
	EXPECT_EQ(d->return_from_rpc(1, id, { 3 }).a[0], 3u);
	EXPECT_EQ(d->return_from_rpc(0, id, { 3 }).a[0], MIREL_SMC_RETURN_ERESUME);
	EXPECT_FALSE(b->halted());
}

TEST_F(ThreadTest, RpcAnswerWordsReachTheThreadOnEitherCore)
{
	sim::nw::answer a = d->std_call_raw(0, { TEST_STD_RPC_WORDS, 0x11, 0x22 });

	ASSERT_EQ(a.a[0], ocall2);
	EXPECT_EQ(a.a[1], 0x11u);
	EXPECT_EQ(a.a[2], 0x22u);
	uint64_t id = a.a[3];

	// a1, a2, a4 and a5 of return-from-RPC, resumed on the other core.
	a = d->return_from_rpc(1, id, { 0xa1a1a1a1, 0xa2a2a2a2, 0xa4a4a4a4, 0xa5a5a5a5 });
	ASSERT_EQ(a.a[0], ocall2);
	EXPECT_EQ(a.a[1], 0xa1a1a1a1u);
	EXPECT_EQ(a.a[2], 0xa2a2a2a2u);
	EXPECT_EQ(a.a[3], id);

	a = d->return_from_rpc(0, id, {});
	ASSERT_EQ(a.a[0], ocall2);
	EXPECT_EQ(a.a[1], 0xa4a4a4a4u);
	EXPECT_EQ(a.a[2], 0xa5a5a5a5u);

	a = d->return_from_rpc(1, id, {});
	EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_OK);
}

TEST_F(ThreadTest, ForeignInterruptSuspendsAndResumesTheCall)
{
	unsigned intrs = 0;
	auto no_rpc = [](const sim::nw::answer &) { return words{}; };

	// Pending before the call: taken once the service lets it in.
	d->raise_irq(0);
	sim::nw::answer a = d->std_call(0, { TEST_STD_FOREIGN_INTR_WAIT, 2, 41 }, no_rpc, &intrs);
	ASSERT_TRUE(a.ok()) << a.error;
	EXPECT_EQ(a.a[0], 42u);
	EXPECT_EQ(intrs, 1u);

	// Raised while the call waits, on core 1.
	intrs = 0;
	std::thread irq([this] {
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		d->raise_irq(1);
	});
	a = d->std_call(1, { TEST_STD_FOREIGN_INTR_WAIT, 200, 99 }, no_rpc, &intrs);
	irq.join();
	EXPECT_EQ(a.a[0], 100u);
	EXPECT_EQ(intrs, 1u);
}

TEST_F(ThreadTest, ForeignInterruptExitResumesOnTheOtherCore)
{
	d->raise_irq(0);
	sim::nw::answer a = d->std_call_raw(0, { TEST_STD_FOREIGN_INTR_WAIT, 1, 7 });

	ASSERT_EQ(a.a[0], MIREL_SMC_RETURN_RPC_FOREIGN_INTR);
	d->ack_irq(0);
	a = d->return_from_rpc(1, a.a[3], {});
	EXPECT_EQ(a.a[0], 8u);
}

TEST_F(ThreadTest, BothCoresInALoop)
{
	constexpr int calls = 10000;
	auto loop = [this](unsigned core, int *bad) {
		auto answer = [](const sim::nw::answer &rpc) {
			return words{ (uint32_t)rpc.a[1] + 1 };
		};
		for (int n = 0; n < calls; n++) {
			// Two RPCs carrying 0 and 1: the answers sum to 3.
			sim::nw::answer a = d->std_call(core, { TEST_STD_RPC_LOOP, 2 }, answer);
			*bad += !a.ok() || a.a[0] != 3;
		}
	};
	int bad0 = 0, bad1 = 0;
	std::thread t([&] { loop(1, &bad1); });
	loop(0, &bad0);
	t.join();
	EXPECT_EQ(bad0 + bad1, 0);
	EXPECT_FALSE(b->halted()) << b->halt_reason();
	expect_all_threads_free();
}

TEST_F(ThreadTest, UnknownStandardCallIsRefused)
{
	size_t mark = console_mark();
	sim::nw::answer a = d->std_call_raw(0, { 0x32000099 });

	ASSERT_TRUE(a.ok());
	EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_EBADCMD);
	EXPECT_EQ(lines_since(mark).at(0).find("Unknown SMC 0x32000099"),
		  lines_since(mark).at(0).size() - strlen("Unknown SMC 0x32000099"));
}

// The host maps kernel pages as the kernel's own tables do: a write to its
// read-only code is a permission fault of the kernel inside a thread, which
// panics after the abort report.
TEST_F(ThreadTest, WriteToReadOnlyKernelCodeAborts)
{
	size_t mark = console_mark();
	sim::nw::answer a = d->std_call_raw(0, { TEST_STD_WRITE_TEXT });

	EXPECT_EQ(a.st, sim::call_result::status::stopped);
	ASSERT_TRUE(b->halted());
	EXPECT_NE(b->halt_reason().find("unhandled pageable abort"), std::string::npos)
		<< b->halt_reason();
	std::vector<std::string> lines = lines_since(mark);
	ASSERT_GE(lines.size(), 2u);
	EXPECT_NE(lines[1].find("Core data-abort at address 0x"), std::string::npos) << lines[1];
	EXPECT_NE(lines[1].find(" (write permission fault)"), std::string::npos) << lines[1];
	EXPECT_FALSE(fast(1, { MIREL_SMC_CALLS_COUNT }).ok());
}
