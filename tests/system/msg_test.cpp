// Message blocks and RPCs, through the normal world's driver and supplicant.
#include "board_fixture.h"

#include <mirel_msg.h>
#include <mirel_smc.h>
#include <std_call_services.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

namespace {

using words = std::array<uint32_t, 4>;
constexpr uint32_t tee_error_generic = 0xFFFF0000;
constexpr uint32_t tee_error_bad_parameters = 0xFFFF0006;

// The fixture brings core 1 up beside core 0, so a test can place a call on either. Most tests go
// through service(), which runs one test service to its end and boils it down to a single number,
// while the driver d answers the requests made on the way. Buffers still in use at the end count
// as a failure of the test that left them.
class MsgTest : public BoardTest {
protected:
	void SetUp() override
	{
		BoardTest::SetUp();
		ASSERT_TRUE(d->cpu_on(1).ok());
		// Taken once core 1 is up, so that buffers held by the start-up itself belong to the
		// baseline TearDown compares with.
		pool_base = d->pool().buffers_in_use();
	}

	void TearDown() override
	{
		// Nothing of the normal world's memory is left with the kernel.
		EXPECT_EQ(d->pool().buffers_in_use(), pool_base);
		// This count is absolute, not relative to SetUp. A test that lets idle threads keep their
		// areas has to drain them before it ends.
		EXPECT_EQ(d->rpc_areas_held(), 0u);
		BoardTest::TearDown();
	}

	// A test service run to completion with the driver answering its RPCs;
	// the result it reports, or else the call's own.
	uint64_t service(unsigned core, uint32_t id, uint32_t a1 = 0, uint32_t a2 = 0)
	{
		std::optional<uint32_t> reported;
		sim::nw::answer a = d->std_call(core, { id, a1, a2 }, [&](const sim::nw::answer &r) {
			// An OCALL2 whose first word is the report magic carries a result: its second word is
			// kept and four zero words go back. Any other request, a different OCALL2 included, is
			// passed to serve_rpc.
			if ((uint32_t)r.a[0] == MIREL_SMC_RETURN_RPC_OCALL2 &&
			    (uint32_t)r.a[1] == TEST_REPORT_MAGIC) {
				// A later report overwrites an earlier one, so the last one counts.
				reported = (uint32_t)r.a[2];
				return words{};
			}
			return d->serve_rpc(r, nullptr);
		});
		EXPECT_TRUE(a.ok()) << a.error;
		return reported ? *reported : a.a[0];
	}

	static sim::nw::message msg_of(uint32_t num_params)
	{
		sim::nw::message m;

		m.hdr.cmd = 0x99;
		m.hdr.num_params = num_params;
		// The header keeps the claimed count while the vector stops at 127. A count of 0xffffffff
		// therefore tests the kernel's bound without the test allocating that many parameters.
		m.params.resize(num_params > 127 ? 127 : num_params);
		return m;
	}

	size_t pool_base = 0;
};

} // namespace

TEST_F(MsgTest, MessageBounds)
{
	// With 32 bytes for the header and for each parameter, 32 + 127 * 32 = 4096 fills the page.
	// After 122 parameters 4096 - 32 - 122 * 32 = 160 bytes are left and the RPC area fits; after
	// 123 there are 128, which is 32 short.
	const struct {
		const char *name;
		uint32_t num_params;
		// The flag asks for an RPC area with the message, the number moves the message off its
		// page boundary.
		sim::nw::msg_options opt;
		uint64_t result;
		const char *log;
	} cases[] = {
		// Command 0x99 is none the dispatcher knows: accepted
		// messages answer EBADCMD, rejected ones EBADADDR.
		{ "127 parameters fill the page", 127, {}, MIREL_SMC_RETURN_EBADCMD, "Unknown cmd 0x99" },
		{ "128 parameters", 128, {}, MIREL_SMC_RETURN_EBADADDR, nullptr },
		{ "huge count", 0xffffffff, {}, MIREL_SMC_RETURN_EBADADDR, nullptr },
		{ "not page aligned", 1, { false, 8 }, MIREL_SMC_RETURN_EBADADDR, "Bad arg address 0x" },
		{ "RPC area fits", 122, { true, 0 }, MIREL_SMC_RETURN_EBADCMD, nullptr },
		{ "RPC area 32 bytes short", 123, { true, 0 }, MIREL_SMC_RETURN_EBADADDR, nullptr },
	};

	for (const auto &c : cases) {
		sim::nw::message m = msg_of(c.num_params);
		// Marked anew for each case, so a line logged by an earlier one cannot satisfy the search.
		size_t mark = console_mark();
		sim::nw::answer a = d->call_msg(0, m, c.opt);

		ASSERT_TRUE(a.ok()) << c.name << ": " << a.error;
		EXPECT_EQ(a.a[0], c.result) << c.name;
		if (c.log)
			EXPECT_NE(b->console().find(c.log, mark), std::string::npos) << c.name;
	}

	size_t mark = console_mark();
	// The cookie travels as two halves, high word first: 0x1234 and 0x5678 are logged as
	// 0x123400005678.
	sim::nw::answer a = d->std_call_raw(0, { MIREL_SMC_CALL_WITH_REGD_ARG, 0x1234, 0x5678, 0 });
	EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_EBADADDR);
	EXPECT_NE(b->console().find("Bad arg cookie 0x123400005678", mark), std::string::npos);

	a = d->std_call_raw(1, { 0x32000077 });
	EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_EBADCMD);
	EXPECT_NE(b->console().find("Unknown SMC 0x32000077", mark), std::string::npos);
}

TEST_F(MsgTest, RpcRequestsTheKernelCannotBuildOrTheNormalWorldLeavesUnanswered)
{
	EXPECT_EQ(service(0, TEST_STD_RPC_TOO_MANY), tee_error_bad_parameters);
	// No time request reached the supplicant, so the refusal came from the kernel before anything
	// was sent.
	EXPECT_EQ(d->supp().served(MIREL_RPC_CMD_GET_TIME), 0u);

	// The fault is keyed on command 3, the same number the service is then told to send. With the
	// result field left as it was, the service must see an error and not success.
	d->supp().inject({ 3, sim::nw::rpc_fault::leave_ret });
	EXPECT_EQ(service(0, TEST_STD_RPC_VALUE_CMD, 3), tee_error_generic);
	// An unknown command is the normal world's to refuse.
	EXPECT_EQ(service(1, TEST_STD_RPC_VALUE_CMD, 0x77), 0xFFFF000Au);
}

TEST_F(MsgTest, PayloadsOfEveryKind)
{
	const struct {
		uint32_t type;
		uint32_t size;
	} cases[] = {
		{ 0, 1 }, { 0, 100 }, { 0, 4096 }, { 0, 3 * 4096 + 5 }, { 0, 600 * 4096 },
		{ 1, 4096 }, { 2, 5000 },
	};

	// The parity of the size picks the core: 1 and 3 * 4096 + 5 = 12293 bytes run on core 1, the
	// even sizes on core 0.
	for (const auto &c : cases)
		EXPECT_EQ(service(c.size % 2, TEST_STD_PAYLOAD, c.type, c.size), TEST_PAYLOAD_OK)
			<< "kind " << c.type << ", " << c.size << " bytes";
}

TEST_F(MsgTest, BadPayloadAnswersAreRefusedAndGivenBack)
{
	unsigned allocs = d->supp().served(MIREL_RPC_CMD_SHM_ALLOC);

	// One byte more than the 4096 that pass for kind 1 above. The unchanged allocation count shows
	// that it is refused without asking the normal world.
	EXPECT_EQ(service(0, TEST_STD_PAYLOAD, 1, 4097), TEST_PAYLOAD_NO_BUFFER);
	EXPECT_EQ(d->supp().served(MIREL_RPC_CMD_SHM_ALLOC), allocs);

	for (sim::nw::rpc_fault f : { sim::nw::rpc_fault::oversize_contig, sim::nw::rpc_fault::misaligned,
				      sim::nw::rpc_fault::too_small, sim::nw::rpc_fault::refuse }) {
		size_t mark = console_mark();
		unsigned frees = d->supp().served(MIREL_RPC_CMD_SHM_FREE);

		d->supp().inject({ MIREL_RPC_CMD_SHM_ALLOC, f });
		EXPECT_EQ(service(0, TEST_STD_PAYLOAD, 0, 100), TEST_PAYLOAD_NO_BUFFER);
		EXPECT_NE(b->console().find("RPC allocation failed. Non-secure world result", mark),
			  std::string::npos);
		// A buffer that came back is freed again.
		if (f != sim::nw::rpc_fault::refuse)
			EXPECT_EQ(d->supp().served(MIREL_RPC_CMD_SHM_FREE), frees + 1);
	}
}

TEST_F(MsgTest, PayloadCacheReusesABufferThatFits)
{
	unsigned allocs = d->supp().served(MIREL_RPC_CMD_SHM_ALLOC);

	// The second size, 4000, is served from the buffer obtained for 100 bytes, with one allocation
	// request in total; 5000 no longer fits.
	EXPECT_EQ(service(0, TEST_STD_SHM_CACHE, 100, 4000), TEST_CACHE_REUSED);
	EXPECT_EQ(d->supp().served(MIREL_RPC_CMD_SHM_ALLOC), allocs + 1);
	EXPECT_EQ(service(0, TEST_STD_SHM_CACHE, 100, 5000), TEST_CACHE_NEW_BUFFER);
}

TEST_F(MsgTest, Ocall2CarriesTwoWordsEachWay)
{
	d->ocall2 = [](uint32_t w0, uint32_t w1) { return std::array<uint32_t, 2>{ 0, w0 + w1 }; };
	EXPECT_EQ(service(1, TEST_STD_OCALL2, 40, 2), 42u);
}

TEST_F(MsgTest, ArgumentAreasStayWithIdleThreadsWhileTheCacheIsOn)
{
	ASSERT_EQ(fast(0, { MIREL_SMC_ENABLE_SHM_CACHE }).a[0], MIREL_SMC_RETURN_OK);

	// Three calls suspended at once, each holding an area of its own.
	std::vector<uint64_t> ids;
	for (int n = 0; n < 3; n++) {
		// The raw call returns at the first RPC instead of serving it, which lets the test stop a
		// call halfway.
		sim::nw::answer a = d->std_call_raw(0, { TEST_STD_CMD_THEN_OCALL });
		// Requests that come before the OCALL2 are served as usual. At the OCALL2 the loop stops
		// and the thread stays suspended; a[3] is what later resumes it.
		while ((uint32_t)a.a[0] != MIREL_SMC_RETURN_RPC_OCALL2)
			a = d->return_from_rpc(0, a.a[3], d->serve_rpc(a, nullptr));
		ids.push_back(a.a[3]);
	}
	// Areas of suspended calls are in use, so the cache cannot be switched off yet.
	EXPECT_EQ(fast(0, { MIREL_SMC_DISABLE_SHM_CACHE }).a[0], MIREL_SMC_RETURN_EBUSY);
	for (uint64_t id : ids)
		EXPECT_EQ(d->return_from_rpc(1, id, {}).a[0], MIREL_SMC_RETURN_OK);
	EXPECT_EQ(d->rpc_areas_held(), 3u);

	// Each disable call hands back one area, then the cache is off.
	for (int n = 0; n < 3; n++) {
		sim::nw::answer a = fast(0, { MIREL_SMC_DISABLE_SHM_CACHE });
		uint64_t cookie = (a.a[1] << 32) | a.a[2];

		ASSERT_EQ(a.a[0], MIREL_SMC_RETURN_OK);
		// The cookie is wrapped in a made-up RPC_FREE answer, so that the driver frees the area as
		// if the kernel had requested it.
		d->serve_rpc({ sim::call_result::status::done,
			       { MIREL_SMC_RETURN_RPC_FREE, cookie >> 32, cookie & 0xffffffff } },
			     nullptr);
	}
	EXPECT_EQ(fast(0, { MIREL_SMC_DISABLE_SHM_CACHE }).a[0], MIREL_SMC_RETURN_ENOTAVAIL);

	// Without the cache a call gives its area back at its end.
	EXPECT_NE(service(0, TEST_STD_RPC_GET_TIME), 0u);
	EXPECT_EQ(d->rpc_areas_held(), 0u);
}

TEST_F(MsgTest, TimeSleepAndNotifications)
{
	uint64_t secs = service(0, TEST_STD_RPC_GET_TIME);
	EXPECT_LE(std::labs((long)((uint32_t)time(nullptr) - (uint32_t)secs)), 2);

	auto t0 = std::chrono::steady_clock::now();
	EXPECT_EQ(service(1, TEST_STD_RPC_SUSPEND, 50), 0u);
	EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));

	// A wait on core 0 is released by a send from another thread on core 1.
	uint64_t waited = 1;
	std::thread waiter([&] { waited = service(0, TEST_STD_RPC_NOTIF, MIREL_RPC_NOTIFICATION_WAIT, 7); });
	// Gives the waiter time to get its wait under way before the send.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(service(1, TEST_STD_RPC_NOTIF, MIREL_RPC_NOTIFICATION_SEND, 7), 0u);
	waiter.join();
	EXPECT_EQ(waited, 0u);
}

TEST_F(MsgTest, KernelTimeOnBothCores)
{
	for (unsigned core : { 0u, 1u }) {
		uint64_t ree = service(core, TEST_STD_TIME, TEST_TIME_REE_SECONDS);
		EXPECT_LE(std::labs((long)((uint32_t)time(nullptr) - (uint32_t)ree)), 2) << core;

		uint64_t before = service(core, TEST_STD_TIME, TEST_TIME_SYS_MILLIS);
		auto t0 = std::chrono::steady_clock::now();
		EXPECT_EQ(service(core, TEST_STD_TIME, TEST_TIME_WAIT, 50), 0u);
		EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
		uint64_t after = service(1 - core, TEST_STD_TIME, TEST_TIME_SYS_MILLIS);
		// One counter for both cores: the other core sees the time go on.
		EXPECT_GE(after - before, 50u) << core;
		// Also catches a clock that runs backwards: the unsigned difference would wrap to a huge
		// number, which the lower bound alone would accept.
		EXPECT_LT(after - before, 5000u) << core;
	}
}
