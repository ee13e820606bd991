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

	// A call that should complete gets seconds (a loaded host is slow); one
	// that should still wait is looked at for a moment.
	static bool finished(std::future<uint64_t> &f)
	{
		return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
	}

	static bool still_waiting(std::future<uint64_t> &f)
	{
		return f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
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
	EXPECT_TRUE(still_waiting(w2));
	// Two readers hold it; the last read unlock lets the writer in.
	op(0, TEST_LOCK_READ_UNLOCK);
	EXPECT_TRUE(still_waiting(w2));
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
	EXPECT_TRUE(still_waiting(c2));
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

namespace {

class NotifTest : public LockTest {
protected:
	uint64_t notif(uint32_t what, uint32_t arg = 0)
	{
		sim::nw::answer a = d->std_call(0, { TEST_STD_NOTIF_OP, what, arg },
						[this](const sim::nw::answer &r) { return d->serve_rpc(r, nullptr); });
		EXPECT_TRUE(a.ok()) << a.error;
		return a.a[0];
	}

	// a1 and a2 of a fetch fast call.
	std::pair<uint64_t, uint64_t> fetch(uint32_t fid)
	{
		sim::nw::answer a = fast(1, { fid });
		EXPECT_EQ(a.a[0], 0u);
		return { a.a[1], a.a[2] };
	}
};

constexpr uint64_t valid = MIREL_SMC_ASYNC_NOTIF_VALID;
constexpr uint64_t pending = MIREL_SMC_ASYNC_NOTIF_PENDING;

} // namespace

TEST_F(NotifTest, AsynchronousValues)
{
	EXPECT_EQ(notif(TEST_NOTIF_ALLOC), 2u);
	for (uint32_t v = 3; v <= 63; v++)
		ASSERT_EQ(notif(TEST_NOTIF_ALLOC), v);
	EXPECT_EQ(notif(TEST_NOTIF_ALLOC), 0xffffu);

	notif(TEST_NOTIF_SEND_ASYNC, 5);
	notif(TEST_NOTIF_SEND_ASYNC, 3);
	EXPECT_EQ(fetch(MIREL_SMC_GET_ASYNC_NOTIF_VALUE), std::make_pair(uint64_t(3), valid | pending));
	EXPECT_EQ(fetch(MIREL_SMC_GET_ASYNC_NOTIF_VALUE), std::make_pair(uint64_t(5), valid));
	EXPECT_EQ(fetch(MIREL_SMC_GET_ASYNC_NOTIF_VALUE).second, 0u);
}

TEST_F(NotifTest, InterruptNotificationsAndTheirMasks)
{
	// Registering a driver masks every number; a masked one raises nothing.
	notif(TEST_NOTIF_REGISTER);
	notif(TEST_NOTIF_SEND_IT, 4);
	EXPECT_EQ(fetch(MIREL_SMC_GET_ASYNC_NOTIF_VALUE).second, 0u);
	EXPECT_EQ(fetch(MIREL_SMC_GET_IT_NOTIF_VALUE), std::make_pair(uint64_t(32), uint64_t(0)));

	// Unmasking it tells the normal world (value 1), and the fetch finds 4.
	fast(0, { MIREL_SMC_SET_IT_NOTIF_MASK, 4, 0 });
	EXPECT_EQ(fetch(MIREL_SMC_GET_ASYNC_NOTIF_VALUE), std::make_pair(uint64_t(1), valid));
	EXPECT_EQ(fetch(MIREL_SMC_GET_IT_NOTIF_VALUE), std::make_pair(uint64_t(4), valid));

	// A second driver does not mask again what the normal world unmasked.
	fast(0, { MIREL_SMC_SET_IT_NOTIF_MASK, 31, 0 });
	notif(TEST_NOTIF_REGISTER);
	notif(TEST_NOTIF_SEND_IT, 31);
	EXPECT_EQ(fetch(MIREL_SMC_GET_IT_NOTIF_VALUE), std::make_pair(uint64_t(31), valid));
}

TEST_F(NotifTest, StartRunsTheAtomicCallbacksOnce)
{
	notif(TEST_NOTIF_REGISTER);
	fast(0, { MIREL_SMC_ENABLE_ASYNC_NOTIF });
	fast(1, { MIREL_SMC_ENABLE_ASYNC_NOTIF });
	EXPECT_EQ(notif(TEST_NOTIF_ATOMIC_CALLS), 1u);
	// The driver asked for a bottom half: value 0 is pending.
	EXPECT_EQ(fetch(MIREL_SMC_GET_ASYNC_NOTIF_VALUE), std::make_pair(uint64_t(0), valid));
}

TEST_F(LockTest, ScratchPoolBelongsToOneThreadUntilItIsIdle)
{
	sim::nw::answer holder = d->std_call_raw(0, { TEST_STD_MEMPOOL_HOLD });
	ASSERT_EQ((uint32_t)holder.a[0], MIREL_SMC_RETURN_RPC_OCALL2);

	// A second thread's allocation waits for the holder's last release.
	auto taker = std::async(std::launch::async, [this] {
		return d->std_call(1, { TEST_STD_MEMPOOL_TAKE },
				   [this](const sim::nw::answer &r) { return d->serve_rpc(r, nullptr); }).a[0];
	});
	wait_for([&] { return d->supp().waiting() == 1; });
	EXPECT_TRUE(still_waiting(taker));
	// Its release wakes the taker by an RPC, which the driver serves.
	sim::nw::answer a = d->return_from_rpc(0, holder.a[3], {});
	while (MIREL_SMC_RETURN_IS_RPC((uint32_t)a.a[0]))
		a = d->return_from_rpc(0, a.a[3], d->serve_rpc(a, nullptr));
	EXPECT_EQ(a.a[0], 0u);
	EXPECT_TRUE(finished(taker));
	EXPECT_EQ(taker.get(), 0u);
}
