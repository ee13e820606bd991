// Sleeping locks on kernel threads of both cores: a waiter sleeps in the
// normal world on 64 + its thread id and is woken by a send of that value.
#include "board_fixture.h"

#include <mirel_smc.h>
#include <std_call_services.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using words = std::array<uint32_t, 4>;

class LockTest : public BoardTest {
protected:
	void SetUp() override
	{
		BoardTest::SetUp();
		ASSERT_TRUE(d->cpu_on(1).ok());
	}

	uint64_t op(unsigned core, uint32_t what, bool must_complete = true)
	{
		sim::nw::answer a = d->std_call(core, { TEST_STD_LOCK_OP, what },
						[this](const sim::nw::answer &r) { return d->serve_rpc(r, nullptr); });
		if (must_complete)
			EXPECT_TRUE(a.ok()) << a.error;
		return a.a[0];
	}

	// Starts an operation that will sleep, and returns once it sleeps.
	std::future<uint64_t> start_sleeping(unsigned core, uint32_t what, bool must_complete = true)
	{
		unsigned before = d->supp().waiting();
		auto f = std::async(std::launch::async,
				    [=, this] { return op(core, what, must_complete); });
		wait_for([&] { return d->supp().waiting() == before + 1; });
		return f;
	}

	template <typename F>
	static void wait_for(F cond)
	{
		for (int n = 0; n < 2000 && !cond(); n++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		ASSERT_TRUE(cond());
	}

	static bool finished(std::future<uint64_t> &f)
	{
		return f.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
	}
};

} // namespace

TEST_F(LockTest, WriterUnlockWakesEveryWaitingReaderButNotTheWriterBetween)
{
	ASSERT_EQ(op(0, TEST_LOCK_LOCK), 0u);
	auto r1 = start_sleeping(0, TEST_LOCK_READ_LOCK);
	auto w2 = start_sleeping(1, TEST_LOCK_LOCK);
	auto r3 = start_sleeping(0, TEST_LOCK_READ_LOCK);

	op(1, TEST_LOCK_UNLOCK);
	EXPECT_TRUE(finished(r1));
	EXPECT_TRUE(finished(r3));
	EXPECT_FALSE(finished(w2));
	// Two readers hold it; the last read unlock lets the writer in.
	op(0, TEST_LOCK_READ_UNLOCK);
	EXPECT_FALSE(finished(w2));
	op(1, TEST_LOCK_READ_UNLOCK);
	EXPECT_TRUE(finished(w2));
	EXPECT_EQ(op(0, TEST_LOCK_TRYLOCK), 0u);
	op(0, TEST_LOCK_UNLOCK);

	// Every sleep waited on 64 + a thread id, every wake sent one.
	for (auto [what, value] : d->supp().notif_trace()) {
		EXPECT_GE(value, 64u);
		EXPECT_LT(value, 69u);
	}
}

TEST_F(LockTest, ReadersGetInWhileAWriterWaitsOnlyIfNoWriterHolds)
{
	op(0, TEST_LOCK_READ_LOCK);
	op(1, TEST_LOCK_READ_LOCK);
	auto w = start_sleeping(0, TEST_LOCK_LOCK);
	// A third reader enters: readers wait only while a writer holds it.
	EXPECT_EQ(op(1, TEST_LOCK_READ_LOCK), 0u);
	EXPECT_EQ(op(1, TEST_LOCK_TRYLOCK), 0u);
	for (int n = 0; n < 3; n++)
		op(n % 2, TEST_LOCK_READ_UNLOCK);
	EXPECT_TRUE(finished(w));
	op(0, TEST_LOCK_UNLOCK);
}

TEST_F(LockTest, SignalPromotesOneWaiterWhichRunsAtTheUnlock)
{
	auto c1 = start_sleeping(0, TEST_LOCK_CV_WAIT);
	auto c2 = start_sleeping(1, TEST_LOCK_CV_WAIT);

	op(0, TEST_LOCK_CV_SIGNAL);
	EXPECT_TRUE(finished(c1));
	EXPECT_FALSE(finished(c2));
	op(1, TEST_LOCK_CV_BROADCAST);
	EXPECT_TRUE(finished(c2));

	// A reader waiting on the condition variable comes back a reader.
	op(0, TEST_LOCK_READ_LOCK);
	auto r = start_sleeping(1, TEST_LOCK_CV_READ_WAIT);
	op(0, TEST_LOCK_READ_UNLOCK);
	op(0, TEST_LOCK_CV_SIGNAL);
	EXPECT_TRUE(finished(r));
	EXPECT_EQ(r.get(), 1u);
}

TEST_F(LockTest, RecursiveMutexCountsItsDepth)
{
	EXPECT_EQ(op(0, TEST_LOCK_RECURSIVE_3), 31u);
	EXPECT_EQ(op(1, TEST_LOCK_RECURSIVE_3), 31u);
}

TEST_F(LockTest, SleepingLeavesTheCoreFreeForOtherCalls)
{
	op(0, TEST_LOCK_LOCK);
	auto w = start_sleeping(0, TEST_LOCK_LOCK);
	EXPECT_TRUE(fast(0, { MIREL_SMC_CALLS_COUNT }).ok());
	EXPECT_EQ(op(0, TEST_LOCK_COUNTER), 0u);
	op(0, TEST_LOCK_UNLOCK);
	EXPECT_TRUE(finished(w));
	op(1, TEST_LOCK_UNLOCK);
}

TEST_F(LockTest, MisuseIsFatal)
{
	const struct {
		const char *name;
		std::vector<uint32_t> ops;
	} cases[] = {
		{ "unlock of a free mutex", { TEST_LOCK_UNLOCK } },
		{ "read unlock of a free mutex", { TEST_LOCK_READ_UNLOCK } },
		{ "destroy while held", { TEST_LOCK_LOCK, TEST_LOCK_DESTROY } },
		{ "condvar with another mutex", { TEST_LOCK_CV_WAIT, TEST_LOCK_CV_OTHER_MUTEX } },
	};

	for (const auto &c : cases) {
		d.reset();
		b.reset();
		boot();
		ASSERT_TRUE(d->cpu_on(1).ok());
		std::vector<std::future<uint64_t>> sleepers;
		for (size_t n = 0; n + 1 < c.ops.size(); n++) {
			if (c.ops[n] == TEST_LOCK_CV_WAIT)
				sleepers.push_back(start_sleeping(1, c.ops[n], false));
			else
				op(0, c.ops[n]);
		}
		sim::nw::answer a = d->std_call(0, { TEST_STD_LOCK_OP, c.ops.back() },
						[this](const sim::nw::answer &r) { return d->serve_rpc(r, nullptr); });
		EXPECT_EQ(a.st, sim::call_result::status::stopped) << c.name;
		EXPECT_TRUE(b->halted()) << c.name;
		EXPECT_NE(b->halt_reason().find("Panic"), std::string::npos) << c.name;
		// A sleeper of a halted board is never woken: let it go.
		d->supp().notif_release_all();
		for (auto &s : sleepers)
			s.wait();
	}
}

TEST_F(LockTest, FourThreadsOnTwoCoresContend)
{
	constexpr int rounds = 10000;
	std::atomic<int> bad{ 0 };
	std::vector<std::thread> workers;

	for (unsigned w = 0; w < 4; w++)
		workers.emplace_back([&, w] {
			for (int n = 0; n < rounds; n++)
				bad += op(w % 2, TEST_LOCK_INCREMENT) != 0;
		});
	for (auto &t : workers)
		t.join();
	EXPECT_EQ(bad.load(), 0);
	EXPECT_EQ(op(0, TEST_LOCK_COUNTER), 4u * rounds);
	EXPECT_EQ(d->supp().waiting(), 0u);
	EXPECT_FALSE(b->halted()) << b->halt_reason();
}
