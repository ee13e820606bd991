// Sessions to the built-in pseudo-TAs and to the test build's services,
// driven from the normal world through the client library.
#include "board_fixture.h"

#include <mirel_msg.h>
#include <mirel_smc.h>
#include <nw/tee_client_api.h>
#include <pta_device.h>
#include <pta_invoke_tests.h>
#include <pta_stats.h>
#include <session_services.h>
#include <std_call_services.h>
#include <test_tas.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

namespace {

const TEEC_UUID invoke_tests_uuid = PTA_INVOKE_TESTS_UUID;
const TEEC_UUID device_uuid = PTA_DEVICE_UUID;
const TEEC_UUID stats_uuid = STATS_UUID;

TEEC_UUID test_ta(uint8_t n)
{
	return TEEC_UUID TEST_TA_UUID(n);
}

// The operation's types and values; memory parameters are set by the test.
TEEC_Operation values(uint32_t types, std::initializer_list<std::pair<uint32_t, uint32_t>> v = {})
{
	TEEC_Operation op = {};
	size_t n = 0;

	op.paramTypes = types;
	// Pairs go to parameters 0, 1 and so on, whatever the types say, so a value behind a memory
	// parameter needs a filler pair before it. An operation has room for four.
	for (const auto &p : v)
		op.params[n++].value = { p.first, p.second };
	return op;
}

// Tests reach the kernel in two ways. open(), invoke() and relay() go through the client library
// on one of two contexts, one for each core. reports(), state() and heap() bypass the library with
// a direct call on core 0 and read the kernel's own counts, which tests compare before and after
// their work to find sessions, contexts or heap left behind.
class SessionTest : public BoardTest {
protected:
	void SetUp() override
	{
		BoardTest::SetUp();
		ASSERT_TRUE(d->cpu_on(1).ok());
		// The library needs its device before a context can be opened on it. It gets a bare
		// pointer, so d has to outlive the attachment.
		sim::nw::teec_attach_device(d.get());
		ASSERT_EQ(TEEC_InitializeContext("mirel@0", &ctx[0]), TEEC_SUCCESS);
		ASSERT_EQ(TEEC_InitializeContext("mirel@1", &ctx[1]), TEEC_SUCCESS);
	}

	void TearDown() override
	{
		TEEC_FinalizeContext(&ctx[1]);
		TEEC_FinalizeContext(&ctx[0]);
		// Detached after the contexts are finalized, which may still need the device, and before
		// the base class tears down, so the library keeps no pointer to the driver.
		sim::nw::teec_attach_device(nullptr);
		BoardTest::TearDown();
	}

	// Every value a test service reported.
	std::vector<uint32_t> reports(uint32_t id, uint32_t a1 = 0, uint32_t a2 = 0,
				      uint32_t a3 = 0)
	{
		std::vector<uint32_t> v;
		sim::nw::answer a = d->std_call(0, { id, a1, a2, a3 }, [&](const sim::nw::answer &r) {
			// Reports are collected in the order they arrive and answered with zero words. Other
			// requests go to the driver, so a service may mix the two.
			if ((uint32_t)r.a[0] == MIREL_SMC_RETURN_RPC_OCALL2 &&
			    (uint32_t)r.a[1] == TEST_REPORT_MAGIC) {
				v.push_back((uint32_t)r.a[2]);
				return std::array<uint32_t, 4>{};
			}
			return d->serve_rpc(r, nullptr);
		});
		EXPECT_TRUE(a.ok()) << a.error;
		return v;
	}
	uint32_t state(uint32_t op)
	{
		std::vector<uint32_t> v = reports(TEST_STD_SESSION_STATE, op);
		// The odd value stands for a missing report. It keeps an empty vector from being indexed
		// and will not match a count a test expects.
		return v.empty() ? 0xdeadbeef : v[0];
	}
	uint32_t heap()
	{
		std::vector<uint32_t> v = reports(TEST_STD_SHM, TEST_SHM_OP(TEST_SHM_HEAP, 0, 0));
		return v.empty() ? 0xdeadbeef : v[0];
	}

	TEEC_Result open(TEEC_Session *s, const TEEC_UUID &uuid, TEEC_Operation *op = nullptr,
			 uint32_t *origin = nullptr, unsigned core = 0)
	{
		// Stands in when the caller does not care about the origin, so the library has a place to
		// write it.
		uint32_t o = 0;

		return TEEC_OpenSession(&ctx[core], s, &uuid, TEEC_LOGIN_PUBLIC, nullptr, op,
					origin ? origin : &o);
	}
	TEEC_Result invoke(TEEC_Session *s, uint32_t cmd, TEEC_Operation *op,
			   uint32_t *origin = nullptr)
	{
		uint32_t o = 0;

		return TEEC_InvokeCommand(s, cmd, op, origin ? origin : &o);
	}
	// Invokes cmd on s with the value (a, b) in; the two results the TA
	// gives back in its value out.
	std::pair<uint32_t, uint32_t> relay(TEEC_Session *s, uint32_t cmd, uint32_t a,
					    uint32_t b = 0)
	{
		// Parameter 0 takes the pair in, parameter 1 brings two results out. For an open by the TA
		// these are the result and its origin. For an invoke on its kept session they are the
		// result of that invoke and the first value the inner TA gave back.
		TEEC_Operation op = values(TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, 0, 0),
					   { { a, b } });
		TEEC_Result res = invoke(s, cmd, &op);

		EXPECT_EQ(res, TEEC_SUCCESS) << "command " << cmd;
		// After a failed invoke the outputs mean nothing, so a pair that matches no real result is
		// returned instead.
		if (res)
			return { 0xdeadbeef, 0xdeadbeef };
		return { op.params[1].value.a, op.params[1].value.b };
	}
	bool console_has(const std::string &text, size_t mark = 0)
	{
		return b->console().find(text, mark) != std::string::npos;
	}
	bool wait_console(const std::string &text, size_t mark, int ms)
	{
		// Polls about once a millisecond. The sleeps may run longer than asked, so ms is a lower
		// limit on the waiting time and not an exact one.
		for (int n = 0; n < ms && !console_has(text, mark); n++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		// One more look, for text that arrived during the last sleep.
		return console_has(text, mark);
	}

	// The index is the core whose device the context was opened on.
	TEEC_Context ctx[2];
};

} // namespace

TEST_F(SessionTest, IdsFollowTheNewestSessionAndWrapPastZero)
{
	TEEC_Session s[3];

	ASSERT_EQ(open(&s[0], invoke_tests_uuid), TEEC_SUCCESS);
	ASSERT_EQ(open(&s[1], invoke_tests_uuid, nullptr, nullptr, 1), TEEC_SUCCESS);
	EXPECT_EQ(s[0].imp_session_id, 1u);
	EXPECT_EQ(s[1].imp_session_id, 2u);
	TEEC_CloseSession(&s[0]);
	ASSERT_EQ(open(&s[2], invoke_tests_uuid), TEEC_SUCCESS);
	// Id 1 is free again by now, yet the new session gets 3: the id follows the newest session
	// still open, which is 2, and gaps are not filled.
	EXPECT_EQ(s[2].imp_session_id, 3u);
	TEEC_CloseSession(&s[1]);
	TEEC_CloseSession(&s[2]);

	// A kernel-side list: 1, 2, close 1, 3; the newest renamed
	// 0xfffffffe: then 0xffffffff and 1, never 0.
	EXPECT_EQ(reports(TEST_STD_SESSION_IDS),
		  (std::vector<uint32_t>{ 1, 2, 3, 0xffffffff, 1 }));
	EXPECT_EQ(state(TEST_SESSION_ATTACHED), 0u);
}

TEST_F(SessionTest, InvokeTestsParameterArithmetic)
{
	TEEC_Session s;
	uint32_t origin = 0;
	size_t mark = console_mark();

	ASSERT_EQ(open(&s, invoke_tests_uuid), TEEC_SUCCESS);
	ASSERT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_TRACE, nullptr, &origin), TEEC_SUCCESS);
	EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
	EXPECT_TRUE(console_has("pseudo TA \"invoke_tests.pta\" says \"Hello world !\"", mark));

	for (unsigned n = 0; n < 4; n++) {
		TEEC_Operation op = {};

		// Each parameter type takes four bits, so n = 2 shifts the type by 8 and leaves the other
		// three parameters as none.
		op.paramTypes = TEEC_VALUE_INOUT << (4 * n);
		op.params[n].value = { 40, 2 };
		ASSERT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_PARAMS, &op), TEEC_SUCCESS) << n;
		// The service adds b into a, 40 + 2 = 42, and leaves b as it was.
		EXPECT_EQ(op.params[n].value.a, 42u) << n;
		EXPECT_EQ(op.params[n].value.b, 2u) << n;

		// Larger than one page, so the sum is right only if memory beyond the first page is mapped
		// properly too.
		uint8_t buf[5000];
		for (size_t i = 0; i < sizeof(buf); i++)
			buf[i] = (uint8_t)(i * 7 + 3);
		// Eight bits wide on purpose: the service stores its sum in a byte, so both wrap modulo
		// 256. It includes the old first byte, which the service then overwrites.
		uint8_t sum = 0;
		for (uint8_t c : buf)
			sum += c;
		op.paramTypes = TEEC_MEMREF_TEMP_INOUT << (4 * n);
		op.params[n].tmpref = { buf, sizeof(buf) };
		ASSERT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_PARAMS, &op), TEEC_SUCCESS) << n;
		EXPECT_EQ(buf[0], sum) << n;
		// 1 * 7 + 3 = 10, the pattern's own value: bytes after the first stay as they were.
		EXPECT_EQ(buf[1], 10) << n;

		// The sums of the three inputs, wherever the output is.
		op.paramTypes = 0;
		for (unsigned i = 0; i < 4; i++) {
			op.paramTypes |= (i == n ? TEEC_VALUE_OUTPUT : TEEC_VALUE_INPUT) << (4 * i);
			// The output parameter is given numbers as well, which must not enter the sum.
			op.params[i].value = { 10u * i + 1, 100u * i + 2 };
		}
		ASSERT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_PARAMS, &op), TEEC_SUCCESS) << n;
		// Over all four positions the a values add up to 1 + 11 + 21 + 31 = 64 and the b values to
		// 608. Leaving out position n takes away 10n + 1 and 100n + 2. For n = 1 the results are
		// 53 and 506.
		EXPECT_EQ(op.params[n].value.a, 63u - 10 * n) << n;
		EXPECT_EQ(op.params[n].value.b, 606u - 100 * n) << n;
	}

	// A null in-out buffer of size 0 passes untouched.
	TEEC_Operation op = {};
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INOUT, 0, 0, 0);
	op.params[0].tmpref = { nullptr, 0 };
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_PARAMS, &op), TEEC_SUCCESS);
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_MEMREF_NULL, &op), TEEC_SUCCESS);
	char one = 1;
	op.params[0].tmpref = { &one, 1 };
	// A real buffer of one byte is what this command refuses; it accepts the null one above.
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_MEMREF_NULL, &op), TEEC_ERROR_BAD_PARAMETERS);

	// Type sets the service does not take: an input buffer beside a value, two in-out values, two
	// outputs, and no parameters at all.
	const uint32_t refused[] = {
		TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_MEMREF_TEMP_INPUT, 0),
		TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_VALUE_INOUT, 0, 0),
		TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT,
				 TEEC_VALUE_OUTPUT),
		0,
	};
	for (uint32_t types : refused) {
		TEEC_Operation r = values(types);
		char tmp[4] = {};

		// Gives the buffer type real memory, so that the refusal is about the types and not about
		// a missing buffer.
		for (unsigned i = 0; i < 4; i++)
			if (TEEC_PARAM_TYPE_GET(types, i) == TEEC_MEMREF_TEMP_INPUT)
				r.params[i].tmpref = { tmp, sizeof(tmp) };
		mark = console_mark();
		EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_PARAMS, &r, &origin),
			  TEEC_ERROR_BAD_PARAMETERS) << std::hex << types;
		// The service itself refuses: its types were accepted on the way in, and the origin is the
		// TA and not the TEE.
		EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
		EXPECT_TRUE(console_has("unexpected parameters", mark)) << std::hex << types;
	}
	EXPECT_EQ(invoke(&s, 12345, nullptr, &origin), TEEC_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_LOCKDEP, nullptr), TEEC_ERROR_NOT_SUPPORTED);
	// Measured with the session already open, so that the session's own memory is in both figures
	// and a difference would come from the self tests.
	uint32_t heap_base = heap();
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_SELF_TESTS, nullptr), TEEC_SUCCESS);
	EXPECT_EQ(heap(), heap_base);
	mark = console_mark();
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_DT_DRIVER_TESTS, nullptr), TEEC_SUCCESS);
	EXPECT_TRUE(console_has("dt_driver tests are not embedded", mark));
	TEEC_CloseSession(&s);
}

// The live-session half of the dispatcher's copy-back rules: output values
// zero-extended, value.c never written, sizes of memory outputs (short
// buffers included) written back, inputs left alone.
TEST_F(SessionTest, CopyBackOnALiveSession)
{
	TEEC_Session s;
	// Built by hand instead of through the library, whose values are 32 bits wide. Here the upper
	// halves and the c field can be set and looked at.
	sim::nw::message m;
	uint32_t origin = 0;

	ASSERT_EQ(open(&s, invoke_tests_uuid), TEEC_SUCCESS);
	m.hdr.cmd = MIREL_MSG_CMD_INVOKE_COMMAND;
	m.hdr.func = PTA_INVOKE_TESTS_CMD_PARAMS;
	m.hdr.session = s.imp_session_id;
	m.hdr.num_params = 4;
	m.params.resize(4);
	m.params[0].attr = MIREL_MSG_ATTR_TYPE_VALUE_INPUT;
	// The service sees the low 32 bits, so this counts as 5 and 6. The upper halves must neither
	// reach the sum nor be cleared in the message.
	m.params[0].u.value = { 0x100000005, 0x200000006, 0x77 };
	m.params[1].attr = MIREL_MSG_ATTR_TYPE_VALUE_INPUT;
	m.params[1].u.value = { 1, 2, 3 };
	m.params[2].attr = MIREL_MSG_ATTR_TYPE_VALUE_OUTPUT;
	// All ones beforehand, so a copy-back that wrote just the low half would leave the upper half
	// set and fail the comparison.
	m.params[2].u.value = { 0xffffffffffffffff, 0xffffffffffffffff, 0x1234 };
	m.params[3].attr = MIREL_MSG_ATTR_TYPE_VALUE_INPUT;
	m.params[3].u.value = { 0xffffffff00000010, 0x20, 0x99 };
	// Sent on core 1, though the session was opened through core 0: a session is not tied to a
	// core.
	ASSERT_TRUE(d->call_msg(1, m).ok());
	EXPECT_EQ(m.hdr.ret, TEEC_SUCCESS);
	EXPECT_EQ(m.hdr.ret_origin, TEEC_ORIGIN_TRUSTED_APP);
	// 5 + 1 + 0x10 = 22, with the upper half zero.
	EXPECT_EQ(m.params[2].u.value.a, 5u + 1 + 0x10);
	EXPECT_EQ(m.params[2].u.value.b, 6u + 2 + 0x20);
	EXPECT_EQ(m.params[2].u.value.c, 0x1234u);
	EXPECT_EQ(m.params[0].u.value.a, 0x100000005u);
	EXPECT_EQ(m.params[3].u.value.a, 0xffffffff00000010u);

	// A short buffer on a live session: the size needed comes back.
	TEEC_Session dev;
	// One byte less than a single 16-byte entry, so nothing fits.
	uint8_t list[15];
	TEEC_Operation op = {};
	ASSERT_EQ(open(&dev, device_uuid), TEEC_SUCCESS);
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, 0, 0, 0);
	op.params[0].tmpref = { list, sizeof(list) };
	EXPECT_EQ(invoke(&dev, PTA_CMD_GET_DEVICES, &op, &origin), TEEC_ERROR_SHORT_BUFFER);
	EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
	EXPECT_GT(op.params[0].tmpref.size, sizeof(list));

	// Registered memory: the whole buffer and a part of it.
	TEEC_SharedMemory shm = {};
	shm.size = 2 * 4096;
	shm.flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;
	ASSERT_EQ(TEEC_AllocateSharedMemory(&ctx[0], &shm), TEEC_SUCCESS);
	memset(shm.buffer, 0, shm.size);
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_OUTPUT, 0, 0, 0);
	// Offset 4080 and size 4112 end exactly at 8192. The first entry fills the last 16 bytes of
	// the first page and the next one starts the second page, so both the offset and the page
	// crossing are exercised.
	op.params[0].memref = { &shm, 4096 + 16, 4096 - 16 };
	ASSERT_EQ(invoke(&dev, PTA_CMD_GET_DEVICES, &op), TEEC_SUCCESS);
	EXPECT_GE(op.params[0].memref.size, 32u);
	const uint8_t octets[16] = { 0xd9, 0x6a, 0x5b, 0x40, 0xc3, 0xe5, 0x21, 0xe3,
				     0x87, 0x94, 0x10, 0x02, 0xa5, 0xd5, 0xc6, 0x1b };
	// Compared as octets, because the list holds UUIDs in big-endian order while the fields of a
	// TEEC_UUID are in the host's.
	EXPECT_EQ(memcmp((uint8_t *)shm.buffer + 4096 - 16, octets, 16), 0);
	TEEC_ReleaseSharedMemory(&shm);
	TEEC_CloseSession(&dev);
	TEEC_CloseSession(&s);
}

// The UUIDs of a device list, in the order given.
std::vector<TEEC_UUID> device_list(const uint8_t *buf, size_t size)
{
	std::vector<TEEC_UUID> v;

	// A tail of fewer than 16 bytes is dropped: 40 bytes give two UUIDs.
	for (size_t n = 0; n + 16 <= size; n += 16) {
		const uint8_t *o = buf + n;
		// Put together byte by byte, most significant first, so the result does not depend on the
		// host's byte order. The cast keeps a first byte of 0x80 or more from being shifted into
		// the sign bit.
		TEEC_UUID u = { (uint32_t)o[0] << 24 | o[1] << 16 | o[2] << 8 | o[3],
				(uint16_t)(o[4] << 8 | o[5]), (uint16_t)(o[6] << 8 | o[7]), {} };

		memcpy(u.clockSeqAndNode, o + 8, 8);
		v.push_back(u);
	}
	return v;
}

bool has_uuid(const std::vector<TEEC_UUID> &v, const TEEC_UUID &u)
{
	// Comparing raw bytes works because the fields of a TEEC_UUID, 4 + 2 + 2 + 8 bytes, leave no
	// padding between them.
	for (const TEEC_UUID &x : v)
		if (!memcmp(&x, &u, sizeof(u)))
			return true;
	return false;
}

// The pseudo-TAs come first, then the early TAs of the test build, each
// under the flag it carries; one with both flags is left out and logged.
TEST_F(SessionTest, DeviceEnumeration)
{
	const TEEC_UUID enum_ta = TEST_EARLY_ENUM_UUID;
	const TEEC_UUID supp_ta = TEST_EARLY_ENUM_SUPP_UUID;
	const TEEC_UUID both_ta = TEST_EARLY_ENUM_BOTH_UUID;
	TEEC_Session s;
	uint8_t buf[64 * 16];
	uint32_t origin = 0;
	TEEC_Operation op = {};
	size_t mark = console_mark();

	ASSERT_EQ(open(&s, device_uuid), TEEC_SUCCESS);
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, 0, 0, 0);
	// The size query: a null buffer of size 0.
	op.params[0].tmpref = { nullptr, 0 };
	// Even the size query walks the TAs, so the line about inconsistent flags is already on the
	// console after it.
	EXPECT_EQ(invoke(&s, PTA_CMD_GET_DEVICES, &op, &origin), TEEC_ERROR_SHORT_BUFFER);
	EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
	size_t needed = op.params[0].tmpref.size;
	ASSERT_GE(needed, 32u);
	ASSERT_EQ(needed % 16, 0u);
	EXPECT_TRUE(console_has("device.pta: skipping TA d96a5b40-0000-0000-0000-00000000ee03, "
				"inconsistent flags", mark)) << b->console().substr(mark);

	memset(buf, 0xee, sizeof(buf));
	// Exactly the size the query asked for must be enough.
	op.params[0].tmpref = { buf, needed };
	ASSERT_EQ(invoke(&s, PTA_CMD_GET_DEVICES, &op), TEEC_SUCCESS);
	ASSERT_EQ(op.params[0].tmpref.size, needed);
	std::vector<TEEC_UUID> list = device_list(buf, needed);
	EXPECT_EQ(memcmp(&list[0], &invoke_tests_uuid, sizeof(TEEC_UUID)), 0);
	EXPECT_TRUE(has_uuid(list, enum_ta));
	EXPECT_FALSE(has_uuid(list, supp_ta));
	EXPECT_FALSE(has_uuid(list, both_ta));

	// A buffer one byte short holds the entries that fit, and says what is
	// needed (shared memory: the library copies no short output back).
	TEEC_SharedMemory shm = {};
	shm.size = needed;
	shm.flags = TEEC_MEM_OUTPUT;
	ASSERT_EQ(TEEC_AllocateSharedMemory(&ctx[0], &shm), TEEC_SUCCESS);
	memset(shm.buffer, 0xee, needed);
	TEEC_Operation part = {};
	part.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_OUTPUT, 0, 0, 0);
	// With three entries, for example, 47 of the 48 bytes are offered: two entries are written and
	// the third does not fit.
	part.params[0].memref = { &shm, needed - 1, 0 };
	EXPECT_EQ(invoke(&s, PTA_CMD_GET_DEVICES, &part), TEEC_ERROR_SHORT_BUFFER);
	EXPECT_EQ(part.params[0].memref.size, needed);
	EXPECT_EQ(memcmp(shm.buffer, buf, needed - 16), 0);
	// The slot of the last entry is untouched: an entry is written whole or not at all.
	EXPECT_EQ(((uint8_t *)shm.buffer)[needed - 16], 0xee);
	TEEC_ReleaseSharedMemory(&shm);

	op.params[0].tmpref = { buf, sizeof(buf) };
	ASSERT_EQ(invoke(&s, PTA_CMD_GET_DEVICES_SUPP, &op), TEEC_SUCCESS);
	list = device_list(buf, op.params[0].tmpref.size);
	EXPECT_TRUE(has_uuid(list, supp_ta));
	EXPECT_FALSE(has_uuid(list, enum_ta));
	EXPECT_FALSE(has_uuid(list, invoke_tests_uuid));

	TEEC_Operation wrong = values(TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, 0, 0, 0));
	EXPECT_EQ(invoke(&s, PTA_CMD_GET_DEVICES, &wrong), TEEC_ERROR_BAD_PARAMETERS);
	// op still has the right types, so it is the command number that is refused.
	EXPECT_EQ(invoke(&s, 2, &op), TEEC_ERROR_NOT_IMPLEMENTED);
	TEEC_CloseSession(&s);
}

TEST_F(SessionTest, StatisticsCommands)
{
	// Must match the layout the service writes: 32 bytes of text and six words, 56 bytes together.
	// The assertion below ties it to the interface's own size.
	struct record {
		char desc[32];
		uint32_t allocated, max_allocated, size, num_alloc_fail, biggest_alloc_fail,
			biggest_alloc_fail_used;
	};
	static_assert(sizeof(record) == STATS_ALLOC_RECORD_SIZE);
	TEEC_Session s;
	TEEC_SharedMemory shm = {};
	TEEC_Operation op = {};
	size_t mark = console_mark();

	// Shared memory, so that what the service leaves alone shows.
	shm.size = sizeof(record) * (STATS_NB_POOLS + 1);
	shm.flags = TEEC_MEM_OUTPUT;
	ASSERT_EQ(TEEC_AllocateSharedMemory(&ctx[0], &shm), TEEC_SUCCESS);
	record *recs = (record *)shm.buffer;

	ASSERT_EQ(open(&s, stats_uuid), TEEC_SUCCESS);
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_PARTIAL_OUTPUT, 0, 0);
	op.params[0].value = { ALLOC_ID_ALL, 0 };
	op.params[1].memref = { &shm, 100, 0 };
	EXPECT_EQ(invoke(&s, STATS_CMD_ALLOC_STATS, &op), TEEC_ERROR_SHORT_BUFFER);
	// Five records of 56 bytes. The size needed is reported even though 100 bytes would have held
	// one record.
	EXPECT_EQ(op.params[1].memref.size, 280u);

	memset(recs, 0xee, shm.size);
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_WHOLE, 0, 0);
	// A whole reference takes its size from the shared memory, so the zeros here do not limit it.
	// What comes back is the 280 bytes used, not the 336 allocated.
	op.params[1].memref = { &shm, 0, 0 };
	ASSERT_EQ(invoke(&s, STATS_CMD_ALLOC_STATS, &op), TEEC_SUCCESS);
	EXPECT_EQ(op.params[1].memref.size, 280u);
	// A record's place in the array follows its pool and gaps are not closed up: the secure DDR
	// stays at index 2 although index 1 is not written.
	EXPECT_STREQ(recs[0].desc, "Heap");
	EXPECT_EQ(recs[0].size, 396480u);
	EXPECT_GT(recs[0].allocated, 0u);
	EXPECT_GE(recs[0].max_allocated, recs[0].allocated);
	EXPECT_EQ((uint8_t)recs[1].desc[0], 0xee);	// only logged
	EXPECT_STREQ(recs[2].desc, "Secure DDR");
	EXPECT_EQ((uint8_t)recs[3].desc[0], 0xee);
	EXPECT_EQ((uint8_t)recs[4].desc[0], 0xee);
	EXPECT_EQ((uint8_t)recs[5].desc[0], 0xee);	// past the five records
	EXPECT_TRUE(console_has("public DDR not managed by secure side anymore", mark));
	EXPECT_TRUE(console_has("Wrong pool id", mark));

	// One pool, with the reset: the peak falls back to the current use.
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_PARTIAL_OUTPUT, 0, 0);
	op.params[0].value = { ALLOC_ID_HEAP, 1 };
	op.params[1].memref = { &shm, sizeof(record), 0 };
	ASSERT_EQ(invoke(&s, STATS_CMD_ALLOC_STATS, &op), TEEC_SUCCESS);
	// Asked twice, so that the figures read below surely come after at least one reset.
	ASSERT_EQ(invoke(&s, STATS_CMD_ALLOC_STATS, &op), TEEC_SUCCESS);
	// Some slack, because serving the command may itself use heap between the reset and the
	// reading.
	EXPECT_LE(recs[0].max_allocated, recs[0].allocated + 4096);
	op.params[0].value = { STATS_NB_POOLS + 1, 0 };
	EXPECT_EQ(invoke(&s, STATS_CMD_ALLOC_STATS, &op), TEEC_ERROR_BAD_PARAMETERS);

	// Non-zero beforehand, so the zeros checked below must have been written by the service.
	TEEC_Operation pager = values(TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_VALUE_OUTPUT,
						       TEEC_VALUE_OUTPUT, 0),
				      { { 1, 1 }, { 2, 2 }, { 3, 3 } });
	ASSERT_EQ(invoke(&s, STATS_CMD_PAGER_STATS, &pager), TEEC_SUCCESS);
	for (int n = 0; n < 3; n++)
		EXPECT_EQ(pager.params[n].value.a | pager.params[n].value.b, 0u);
	mark = console_mark();
	pager.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, 0, 0, 0);
	EXPECT_EQ(invoke(&s, STATS_CMD_PAGER_STATS, &pager), TEEC_ERROR_BAD_PARAMETERS);
	EXPECT_TRUE(console_has("expect 3 output values as argument", mark));

	EXPECT_EQ(invoke(&s, STATS_CMD_MEMLEAK_STATS, nullptr), TEEC_SUCCESS);
	TEEC_Operation ta = {};
	ta.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_WHOLE, 0, 0, 0);
	ta.params[0].memref = { &shm, 0, 0 };
	EXPECT_EQ(invoke(&s, STATS_CMD_TA_STATS, &ta), TEEC_ERROR_NOT_SUPPORTED);

	TEEC_Operation t = values(TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_VALUE_OUTPUT, 0, 0));
	ASSERT_EQ(invoke(&s, STATS_CMD_GET_TIME, &t), TEEC_SUCCESS);
	EXPECT_NEAR((double)t.params[0].value.a, (double)time(nullptr), 5);
	// The b values are milliseconds within a second, so they stay below 1000.
	EXPECT_LT(t.params[0].value.b, 1000u);
	EXPECT_LT(t.params[1].value.b, 1000u);

	TEEC_Operation drv = values(TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, 0, 0, 0), { { 2, 0 } });
	EXPECT_EQ(invoke(&s, STATS_CMD_PRINT_DRIVER_INFO, &drv), TEEC_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(invoke(&s, 6, nullptr), TEEC_ERROR_BAD_PARAMETERS);
	TEEC_CloseSession(&s);
	TEEC_ReleaseSharedMemory(&shm);
}

TEST_F(SessionTest, SingleInstanceMultiSessionAndKeepAlive)
{
	TEEC_Session s[3];
	uint32_t origin = 0;
	uint32_t contexts = state(TEST_SESSION_CONTEXTS);
	TEEC_Operation info[3];

	// Parameter 0 goes in as the way to open and comes back as the instance number and the count
	// of sessions on it. An open overwrites it, so it is set again before it is reused.
	for (auto &i : info)
		i = values(TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, 0, 0, 0), { { TEST_OPEN_PLAIN, 0 } });

	// One session at a time, the context kept between them.
	ASSERT_EQ(open(&s[0], test_ta(TEST_TA_SINGLE), &info[0]), TEEC_SUCCESS);
	EXPECT_EQ(open(&s[1], test_ta(TEST_TA_SINGLE), &info[1], &origin, 1), TEEC_ERROR_BUSY);
	// The TEE refuses on its own; the TA's open entry does not decide this.
	EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
	TEEC_CloseSession(&s[0]);
	EXPECT_EQ(state(TEST_SESSION_CONTEXTS), contexts + 1);
	ASSERT_EQ(open(&s[1], test_ta(TEST_TA_SINGLE), &info[1], nullptr, 1), TEEC_SUCCESS);
	// The same instance number shows that the second client got the kept context and not a fresh
	// one.
	EXPECT_EQ(info[1].params[0].value.a, info[0].params[0].value.a);
	TEEC_CloseSession(&s[1]);

	// A context for each session, gone with it.
	for (int n = 0; n < 2; n++)
		info[n].params[0].value = { TEST_OPEN_PLAIN, 0 };
	for (int n = 0; n < 2; n++)
		ASSERT_EQ(open(&s[n], test_ta(TEST_TA_MULTI), &info[n]), TEEC_SUCCESS);
	EXPECT_NE(info[0].params[0].value.a, info[1].params[0].value.a);
	// The kept context of the first part and one for each of the two sessions here.
	EXPECT_EQ(state(TEST_SESSION_CONTEXTS), contexts + 3);
	for (int n = 0; n < 2; n++)
		TEEC_CloseSession(&s[n]);

	// Multi-session: one context, counted by its sessions; not kept.
	for (int n = 0; n < 3; n++)
		info[n].params[0].value = { TEST_OPEN_PLAIN, 0 };
	for (int n = 0; n < 3; n++)
		ASSERT_EQ(open(&s[n], test_ta(TEST_TA_CHAIN_A), &info[n], nullptr, n % 2),
			  TEEC_SUCCESS);
	EXPECT_EQ(info[2].params[0].value.a, info[0].params[0].value.a);
	// The third open sees all three sessions on the one context, though they came in through
	// different cores.
	EXPECT_EQ(info[2].params[0].value.b, 3u);
	for (int n = 0; n < 3; n++)
		TEEC_CloseSession(&s[n]);
	// Back to the one kept context, so the shared one went away with its last session.
	EXPECT_EQ(state(TEST_SESSION_CONTEXTS), contexts + 1);
	EXPECT_EQ(state(TEST_SESSION_ATTACHED), 0u);
}

// A single-instance TA that calls back into itself, directly or through
// another, is answered busy at once; the kernel does not wait for itself.
TEST_F(SessionTest, CallsBackIntoABusyContextAnswerBusy)
{
	using Results = std::pair<uint32_t, uint32_t>;
	TEEC_Session a, b2;
	uint32_t heap_base = heap();
	uint32_t contexts = state(TEST_SESSION_CONTEXTS);

	ASSERT_EQ(open(&a, test_ta(TEST_TA_CHAIN_A)), TEEC_SUCCESS);
	EXPECT_EQ(relay(&a, TEST_CMD_OPEN, TEST_TA_CHAIN_A), Results(TEEC_ERROR_BUSY, TEEC_ORIGIN_TEE));

	// A -> B -> A: B's open of A is refused.
	ASSERT_EQ(relay(&a, TEST_CMD_OPEN, TEST_TA_CHAIN_B).first, TEEC_SUCCESS);
	// A passes the open on to B through its kept session. The first result is A's invoke of B,
	// which succeeds; the second is what B got when it tried to open A, and that is the busy one.
	EXPECT_EQ(relay(&a, TEST_CMD_INVOKE_KEPT, TEST_CMD_OPEN, TEST_TA_CHAIN_A),
		  Results(TEEC_SUCCESS, TEEC_ERROR_BUSY));

	// B keeps a session to A, opened while A was idle; A then calls B,
	// which invokes A through it: busy, not a wait or a panic.
	ASSERT_EQ(open(&b2, test_ta(TEST_TA_CHAIN_B)), TEEC_SUCCESS);
	// B's sessions share one context, so the session to A that B keeps for this client is the one
	// it also finds when A calls it.
	ASSERT_EQ(relay(&b2, TEST_CMD_OPEN, TEST_TA_CHAIN_A).first, TEEC_SUCCESS);
	// The path is A to B to A: the outer command reaches B, the inner one makes B use its kept
	// session to A, and TEST_CMD_INFO would run in A if A were not busy.
	EXPECT_EQ(relay(&a, TEST_CMD_INVOKE_KEPT, TEST_CMD_INVOKE_KEPT, TEST_CMD_INFO),
		  Results(TEEC_SUCCESS, TEEC_ERROR_BUSY));

	// B closing that session from inside A's call: busy as well, and the
	// session stays for a later close.
	EXPECT_EQ(relay(&a, TEST_CMD_INVOKE_KEPT, TEST_CMD_CLOSE_KEPT),
		  Results(TEEC_SUCCESS, TEEC_ERROR_BUSY));

	// Each side lets go of its kept session, then everything is gone.
	for (TEEC_Session *s : { &a, &b2 })
		EXPECT_EQ(relay(s, TEST_CMD_CLOSE_KEPT, 0).first, TEEC_SUCCESS);
	// The kept sessions are closed by now. Closing these two lets both contexts go, and the counts
	// return to where they began.
	TEEC_CloseSession(&a);
	TEEC_CloseSession(&b2);
	EXPECT_EQ(state(TEST_SESSION_CONTEXTS), contexts);
	EXPECT_EQ(state(TEST_SESSION_ATTACHED), 0u);
	EXPECT_EQ(heap(), heap_base);
	EXPECT_FALSE(b->halted());
}

TEST_F(SessionTest, PanickedTaAnswersTargetDeadAndIsReplaced)
{
	TEEC_Session s[2];
	uint32_t origin = 0;
	uint32_t contexts = state(TEST_SESSION_CONTEXTS);
	TEEC_Operation op = values(TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, 0, 0, 0),
				   { { TEST_OPEN_PANIC, 0 } });

	// A panic inside the open entry: the client gets no session, and the context is gone at once,
	// as the count below shows.
	EXPECT_EQ(open(&s[0], test_ta(TEST_TA_PANIC), &op, &origin), TEEC_ERROR_TARGET_DEAD);
	EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
	EXPECT_EQ(state(TEST_SESSION_CONTEXTS), contexts);

	uint32_t instance[2];
	for (int n = 0; n < 2; n++) {
		op.params[0].value = { TEST_OPEN_PLAIN, 0 };
		ASSERT_EQ(open(&s[n], test_ta(TEST_TA_PANIC), &op), TEEC_SUCCESS);
		instance[n] = op.params[0].value.a;
	}
	// Both sessions must share one context, or the check on the second one after the panic would
	// prove nothing.
	EXPECT_EQ(instance[0], instance[1]);
	EXPECT_EQ(invoke(&s[0], TEST_CMD_PANIC, nullptr, &origin), TEEC_ERROR_TARGET_DEAD);
	EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
	// The other session of that context is dead too, until closed.
	TEEC_Operation info = values(TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, 0, 0, 0));
	EXPECT_EQ(invoke(&s[1], TEST_CMD_INFO, &info, &origin), TEEC_ERROR_TARGET_DEAD);
	EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
	// This variant is used because TEEC_CloseSession returns nothing. Closing a session of a dead
	// context still succeeds, and the context goes once both are closed.
	EXPECT_EQ(teec_close_session_result(&s[0]), TEEC_SUCCESS);
	EXPECT_EQ(teec_close_session_result(&s[1]), TEEC_SUCCESS);
	EXPECT_EQ(state(TEST_SESSION_CONTEXTS), contexts);

	op.params[0].value = { TEST_OPEN_PLAIN, 0 };
	ASSERT_EQ(open(&s[0], test_ta(TEST_TA_PANIC), &op), TEEC_SUCCESS);
	// A new instance number: the open loaded a fresh context and did not revive the dead one.
	EXPECT_NE(op.params[0].value.a, instance[0]);
	TEEC_CloseSession(&s[0]);
}

// An open that finds the context of its UUID still loading waits for it,
// then shares it; a context that fails to load is not found by the waiter,
// which loads its own.
TEST_F(SessionTest, OpensWaitForAContextThatIsLoading)
{
	for (uint8_t ta : { TEST_TA_SLOW_LOAD, TEST_TA_LOAD_FAIL }) {
		TEEC_Session s[2];
		TEEC_Result res[2];
		TEEC_Operation op[2];
		size_t mark = console_mark();
		std::vector<std::thread> t;

		for (int n = 0; n < 2; n++)
			op[n] = values(TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, 0, 0, 0),
				       { { TEST_OPEN_PLAIN, 0 } });
		auto start = std::chrono::steady_clock::now();
		t.emplace_back([&] { res[0] = open(&s[0], test_ta(ta), &op[0], nullptr, 0); });
		// The line shows that the first open is inside the load. Starting the second open earlier
		// could let it get there first, and the wait would not be tested.
		ASSERT_TRUE(wait_console(TEST_LOAD_LINE, mark, 5000));
		t.emplace_back([&] { res[1] = open(&s[1], test_ta(ta), &op[1], nullptr, 1); });
		for (std::thread &th : t)
			th.join();
		auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
			std::chrono::steady_clock::now() - start).count();
		size_t loads = 0;
		// Counts the load lines written since the mark; stepping on from p + 1 keeps a line from
		// being counted twice.
		for (size_t p = b->console().find(TEST_LOAD_LINE, mark); p != std::string::npos;
		     p = b->console().find(TEST_LOAD_LINE, p + 1))
			loads++;
		if (ta == TEST_TA_SLOW_LOAD) {
			ASSERT_EQ(res[0], TEEC_SUCCESS);
			ASSERT_EQ(res[1], TEEC_SUCCESS);
			EXPECT_EQ(op[0].params[0].value.a, op[1].params[0].value.a);
			// The second open shares the context and counts as its second session.
			EXPECT_EQ(op[1].params[0].value.b, 2u);
			EXPECT_EQ(loads, 1u);
			// Mainly a guard against an endless wait. The count of loads above is what tells one
			// load from two.
			EXPECT_LT(ms, 2 * TEST_LOAD_MS + 1000);
			TEEC_CloseSession(&s[0]);
			TEEC_CloseSession(&s[1]);
		} else {
			EXPECT_EQ(res[0], TEEC_ERROR_ITEM_NOT_FOUND);
			EXPECT_EQ(res[1], TEEC_ERROR_ITEM_NOT_FOUND);
			// The second open does not inherit the first one's failure: it wakes, finds no context
			// and tries a load itself.
			EXPECT_EQ(loads, 2u);
		}
		EXPECT_EQ(state(TEST_SESSION_ATTACHED), 0u);
	}
}

// While an open runs its session is on the list, holding its id, but no
// lookup hands it out: a guessed id is unknown until the open completes.
TEST_F(SessionTest, OpeningSessionIsNotFoundByItsId)
{
	TEEC_Session s;
	TEEC_Result opened = TEEC_ERROR_GENERIC;
	size_t mark = console_mark();
	TEEC_Operation op = values(TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, 0, 0, 0),
				   { { TEST_OPEN_SLOW, 300 } });
	// The open entry lingers for 300 ms, which is the window in which the id is guessed.
	std::thread t([&] { opened = open(&s, test_ta(TEST_TA_MULTI), &op, nullptr, 1); });

	ASSERT_TRUE(wait_console(TEST_OPEN_SLOW_LINE, mark, 5000));
	// The first session on a fresh board gets id 1, which the check after the join confirms, so
	// the guess names the session being opened.
	TEEC_Session guess = { &ctx[0], 1 };
	uint32_t origin = 0;
	TEEC_Operation info = values(TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, 0, 0, 0));
	EXPECT_EQ(invoke(&guess, TEST_CMD_INFO, &info, &origin), TEEC_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
	EXPECT_EQ(teec_cancel_result(&guess, 0, &origin), TEEC_ERROR_BAD_PARAMETERS);
	// Invoke and cancel report an unknown id as bad parameters, close reports it as not found.
	EXPECT_EQ(teec_close_session_result(&guess), TEEC_ERROR_ITEM_NOT_FOUND);
	t.join();

	ASSERT_EQ(opened, TEEC_SUCCESS);
	EXPECT_EQ(s.imp_session_id, 1u);
	EXPECT_EQ(invoke(&s, TEST_CMD_INFO, &info), TEEC_SUCCESS);
	// The session that could not be found a moment ago now answers, as the only one on its
	// context.
	EXPECT_EQ(info.params[0].value.b, 1u);
	EXPECT_EQ(teec_close_session_result(&s), TEEC_SUCCESS);
}

// A parameter that cannot be mapped (a page list larger than the whole
// shared-memory window) fails before the service runs; the thread's
// session stack is empty again afterwards.
TEST_F(SessionTest, TranslationFailureLeavesNoSessionOnTheThread)
{
	TEEC_Session s;
	// 32 MiB and one page, so the mapping cannot succeed however empty the window is.
	constexpr size_t big = (32u << 20) + 4096;
	std::optional<sim::nw::shm_buffer> list = d->pool().alloc_pagelist(big);
	ASSERT_TRUE(list);

	ASSERT_EQ(open(&s, invoke_tests_uuid), TEEC_SUCCESS);
	sim::nw::message m;
	m.hdr.cmd = MIREL_MSG_CMD_INVOKE_COMMAND;
	m.hdr.func = PTA_INVOKE_TESTS_CMD_PARAMS;
	m.hdr.session = s.imp_session_id;
	m.hdr.num_params = 1;
	m.params.resize(1);
	m.params[0].attr = MIREL_MSG_ATTR_TYPE_TMEM_INOUT | MIREL_MSG_ATTR_NONCONTIG;
	// With the non-contiguous flag set, the address is that of the page list and not of the data.
	m.params[0].u.tmem = { list->pa, big, list->cookie };
	for (unsigned core = 0; core < 2; core++) {
		// The call as such succeeds; the failure is in the message's own result, with the TEE as
		// origin because the service never ran.
		ASSERT_TRUE(d->call_msg(core, m).ok());
		EXPECT_NE(m.hdr.ret, TEEC_SUCCESS);
		EXPECT_EQ(m.hdr.ret_origin, TEEC_ORIGIN_TEE);
		EXPECT_EQ(state(TEST_SESSION_STACKS), 0u);
	}
	d->pool().free(list->cookie);
	// The session survives the failed calls and still adds: 1 + 2 = 3.
	TEEC_Operation op = values(TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, 0, 0, 0), { { 1, 2 } });
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_PARAMS, &op), TEEC_SUCCESS);
	EXPECT_EQ(op.params[0].value.a, 3u);
	TEEC_CloseSession(&s);
	EXPECT_EQ(state(TEST_SESSION_STACKS), 0u);
}

TEST_F(SessionTest, CancelReachesARunningInvokeOnlyWhenUnmasked)
{
	TEEC_Session s;

	ASSERT_EQ(open(&s, test_ta(TEST_TA_MULTI)), TEEC_SUCCESS);
	for (uint32_t unmask : { 0u, 1u }) {
		// Masked, the TA waits 300 ms and ends normally. Unmasked, it would wait 10 seconds, so
		// coming back early shows that the cancel got through.
		TEEC_Operation op = values(TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, 0, 0),
					   { { unmask, unmask ? 10000u : 300u } });
		TEEC_Result res = TEEC_ERROR_GENERIC;
		uint32_t origin = 0;
		auto start = std::chrono::steady_clock::now();
		std::thread t([&] { res = invoke(&s, TEST_CMD_WAIT_CANCEL, &op, &origin); });

		// Nothing tells the test when the invoke is under way, and a cancel sent too early finds
		// nothing to cancel. It is therefore repeated for at least 100 ms.
		for (int n = 0; n < 50; n++) {
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
			TEEC_RequestCancellation(&op);
		}
		t.join();
		auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
			std::chrono::steady_clock::now() - start).count();
		EXPECT_EQ(op.params[1].value.a, unmask) << unmask;
		EXPECT_EQ(res, unmask ? TEEC_ERROR_CANCEL : TEEC_SUCCESS);
		// Either way the TA returned by itself; a cancel does not make the TEE end the invoke for
		// it.
		EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
		if (unmask)
			EXPECT_LT(ms, 5000);
		else
			EXPECT_GE(ms, 299);	// the TA counts whole milliseconds
	}
	TEEC_CloseSession(&s);

	// A pseudo-TA never unmasks: the cancel is taken and has no effect.
	uint32_t origin = 0;
	ASSERT_EQ(open(&s, invoke_tests_uuid), TEEC_SUCCESS);
	EXPECT_EQ(teec_cancel_result(&s, 0, &origin), TEEC_SUCCESS);
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_TRACE, nullptr), TEEC_SUCCESS);
	TEEC_CloseSession(&s);
}

TEST_F(SessionTest, DeadlinesOfInvokeTimeouts)
{
	const struct {
		// The time of the call in seconds and milliseconds, then the timeout in milliseconds. For
		// 10.600 and 5500 the parts add up to 15 seconds and 1100 ms, which carries to 16 and 100.
		uint32_t s, ms, timeout;
		// False when no deadline results: the timeout is infinite, or the seconds would reach or
		// pass 0xffffffff.
		bool set;
		uint32_t ds, dms;
	} cases[] = {
		{ 10, 600, 5500, true, 16, 100 },
		{ 10, 500, 500, true, 10, 1000 },	// exactly 1000 stays
		{ 10, 999, 2, true, 11, 1 },
		{ 10, 600, 0xffffffff, false, 0, 0 },	// infinite
		{ 0xffffffff, 0, 1000, false, 0, 0 },
		{ 0xfffffffe, 999, 999, false, 0, 0 },	// the carry overflows
		{ 0xfffffffe, 999, 1, true, 0xfffffffe, 1000 },
	};
	for (const auto &c : cases) {
		std::vector<uint32_t> v = reports(TEST_STD_SESSION_DEADLINE, c.s, c.ms, c.timeout);

		// Three values are reported even when there is no deadline; the last two are compared just
		// when one is set.
		ASSERT_EQ(v.size(), 3u);
		EXPECT_EQ(v[0], c.set) << c.s << "." << c.ms << " + " << c.timeout;
		if (c.set) {
			EXPECT_EQ(v[1], c.ds) << c.s << "." << c.ms << " + " << c.timeout;
			EXPECT_EQ(v[2], c.dms) << c.s << "." << c.ms << " + " << c.timeout;
		}
	}
}

// Create and destroy bracket each period with at least one session; a
// memory reference of size 0 reaches the service as a null buffer.
TEST_F(SessionTest, PseudoTaEntriesAroundTheService)
{
	const TEEC_UUID uuid = TEST_PTA_UUID;
	TEEC_Session s[2];
	TEEC_Operation counts = values(TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, 0, 0, 0));

	for (int period = 1; period <= 2; period++) {
		ASSERT_EQ(open(&s[0], uuid), TEEC_SUCCESS);
		ASSERT_EQ(open(&s[1], uuid, nullptr, nullptr, 1), TEEC_SUCCESS);
		ASSERT_EQ(invoke(&s[1], TEST_PTA_CMD_COUNTS, &counts), TEEC_SUCCESS);
		// a counts the creates, b the destroys. In the second period that is 2 and 1: the second
		// open of a period adds no create.
		EXPECT_EQ(counts.params[0].value.a, (uint32_t)period);
		EXPECT_EQ(counts.params[0].value.b, (uint32_t)period - 1);
		TEEC_CloseSession(&s[0]);
		ASSERT_EQ(invoke(&s[1], TEST_PTA_CMD_COUNTS, &counts), TEEC_SUCCESS);
		// One session is still open, so closing the other has not run destroy.
		EXPECT_EQ(counts.params[0].value.b, (uint32_t)period - 1);
		TEEC_CloseSession(&s[1]);
	}

	TEEC_SharedMemory shm = {};
	shm.size = 4096;
	shm.flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;
	ASSERT_EQ(TEEC_AllocateSharedMemory(&ctx[0], &shm), TEEC_SUCCESS);
	ASSERT_EQ(open(&s[0], uuid), TEEC_SUCCESS);
	const struct {
		size_t size;
		uint32_t is_null;
	} cases[] = { { 0, 1 }, { 1, 0 }, { 4096, 0 } };
	for (const auto &c : cases) {
		TEEC_Operation op = {};

		op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INOUT, TEEC_VALUE_OUTPUT, 0, 0);
		// The reference of size 0 points into valid registered memory, so the null the service
		// sees comes from the size and not from a missing buffer.
		op.params[0].memref = { &shm, c.size, 0 };
		ASSERT_EQ(invoke(&s[0], TEST_PTA_CMD_MEMREF, &op), TEEC_SUCCESS) << c.size;
		EXPECT_EQ(op.params[1].value.a, c.is_null) << c.size;
		EXPECT_EQ(op.params[1].value.b, c.size) << c.size;
	}
	TEEC_CloseSession(&s[0]);
	TEEC_ReleaseSharedMemory(&shm);
}

// A session a TA opened answers only that TA (and the kernel): the normal
// world's identity and another TA's are refused as bad parameters.
TEST_F(SessionTest, OnlyItsClientUsesASession)
{
	const uint32_t bad = TEEC_ERROR_BAD_PARAMETERS;

	// Ten attempts in a fixed order, six refused and four accepted. Comparing the whole list also
	// catches a missing or an extra report.
	EXPECT_EQ(reports(TEST_STD_SESSION_CLIENTS),
		  (std::vector<uint32_t>{ bad, bad, bad, bad, bad, bad, 0, 0, 0, 0 }));
}

TEST_F(SessionTest, TwoClosesOfOneSessionAtOnce)
{
	// Which close wins depends on timing, so the race is run many times over.
	for (int round = 0; round < 50; round++) {
		TEEC_Session s;
		std::atomic<int> ok{ 0 }, missing{ 0 }, odd{ 0 };

		ASSERT_EQ(open(&s, invoke_tests_uuid), TEEC_SUCCESS);
		auto closer = [&](unsigned core) {
			// Each thread closes through a handle of its own with the same id, so the two meet in
			// the kernel and not in a shared library object.
			TEEC_Session c = { &ctx[core], s.imp_session_id };
			TEEC_Result r = teec_close_session_result(&c);

			(r == TEEC_SUCCESS ? ok : r == TEEC_ERROR_ITEM_NOT_FOUND ? missing : odd)++;
		};
		std::thread t0(closer, 0), t1(closer, 1);
		t0.join();
		t1.join();
		// Exactly one close finds the session. Two successes would mean that it was torn down
		// twice.
		EXPECT_EQ(ok.load(), 1);
		EXPECT_EQ(missing.load(), 1);
		EXPECT_EQ(odd.load(), 0);
	}
	EXPECT_EQ(state(TEST_SESSION_ATTACHED), 0u);
}

// Five clients on both cores: cycles on the concurrent invoke_tests.pta,
// on a single-instance multi-session service (serialised) and on a
// single-instance one that takes one session at a time (busy otherwise).
TEST_F(SessionTest, ConcurrentCyclesLeaveNothingBehind)
{
	// A thousand cycles of each kind per client.
	constexpr int clients = 5, cycles = 3000;
	std::atomic<int> failures{ 0 }, busy{ 0 };

	// Keep-alive contexts come on first use; count from after it.
	for (const TEEC_UUID &u : { invoke_tests_uuid, test_ta(TEST_TA_SINGLE) }) {
		TEEC_Session s;
		ASSERT_EQ(open(&s, u), TEEC_SUCCESS);
		TEEC_CloseSession(&s);
	}
	uint32_t heap_base = heap();
	uint32_t contexts = state(TEST_SESSION_CONTEXTS);

	auto client = [&](int id) {
		TEEC_Context c;
		char name[16];

		// Clients 0, 2 and 4 use core 0, clients 1 and 3 use core 1.
		snprintf(name, sizeof(name), "mirel@%d", id % 2);
		if (TEEC_InitializeContext(name, &c) != TEEC_SUCCESS) {
			failures++;
			return;
		}
		for (int n = 0; n < cycles; n++) {
			const TEEC_UUID uuids[] = { invoke_tests_uuid, test_ta(TEST_TA_CHAIN_A),
						    test_ta(TEST_TA_SINGLE) };
			const TEEC_UUID &u = uuids[n % 3];
			TEEC_Session s;
			uint32_t origin = 0;
			TEEC_Operation op = values(TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, 0, 0, 0),
						   { { (uint32_t)n, 1 } });
			TEEC_Result r = TEEC_OpenSession(&c, &s, &u, TEEC_LOGIN_PUBLIC, nullptr,
							 nullptr, &origin);

			// Busy is a proper answer just for the TA that takes one session at a time, and just
			// from the TEE. From the other two services it counts as a failure below.
			if (r == TEEC_ERROR_BUSY && n % 3 == 2 && origin == TEEC_ORIGIN_TEE) {
				busy++;
				continue;
			}
			if (r != TEEC_SUCCESS) {
				failures++;
				continue;
			}
			if (n % 3 == 0) {
				r = TEEC_InvokeCommand(&s, PTA_INVOKE_TESTS_CMD_PARAMS, &op, &origin);
				// The service adds the 1 to n. The changing n would expose a result that belongs
				// to another client's call.
				if (r != TEEC_SUCCESS || op.params[0].value.a != (uint32_t)n + 1)
					failures++;
			} else {
				// The info command takes a value output, so the in-out type made for the parameter
				// test is replaced.
				op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, 0, 0, 0);
				if (TEEC_InvokeCommand(&s, TEST_CMD_INFO, &op, &origin) != TEEC_SUCCESS)
					failures++;
			}
			// Checked on every cycle, since a session that failed to close would otherwise show up
			// only in the counts at the end.
			if (teec_close_session_result(&s) != TEEC_SUCCESS)
				failures++;
		}
		TEEC_FinalizeContext(&c);
	};
	std::vector<std::thread> t;
	for (int n = 0; n < clients; n++)
		t.emplace_back(client, n);
	for (std::thread &th : t)
		th.join();

	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(state(TEST_SESSION_ATTACHED), 0u);
	EXPECT_EQ(state(TEST_SESSION_CONTEXTS), contexts);
	EXPECT_EQ(state(TEST_SESSION_STACKS), 0u);
	EXPECT_EQ(heap(), heap_base);
	// Recorded and not checked, because how often clients collide depends on timing.
	RecordProperty("busy_answers", busy.load());
}

TEST_F(SessionTest, MutexTestWritersAndReaders)
{
	std::atomic<int> failures{ 0 };
	auto client = [&](int id) {
		TEEC_Session s;
		uint32_t origin = 0;

		// Two threads share each context, but every thread has its own session, so the locking
		// under test is the kernel's.
		if (TEEC_OpenSession(&ctx[id % 2], &s, &invoke_tests_uuid, TEEC_LOGIN_PUBLIC,
				     nullptr, nullptr, &origin) != TEEC_SUCCESS) {
			failures++;
			return;
		}
		for (int n = 0; n < 100; n++) {
			// Every third turn is a writer, shifted by the client's number. On the first turn
			// clients 0 and 3 write while 1 and 2 read, so both kinds meet.
			uint32_t role = (id + n) % 3 ? PTA_MUTEX_TEST_READER : PTA_MUTEX_TEST_WRITER;
			TEEC_Operation op = values(TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT,
								    0, 0),
						   { { role, 1000 } });

			// Both outputs must be non-zero. A writer's second one must be exactly 1, as a writer
			// is alone; a reader may see a larger number.
			if (TEEC_InvokeCommand(&s, PTA_INVOKE_TESTS_CMD_MUTEX, &op, &origin) ||
			    !op.params[1].value.a || !op.params[1].value.b ||
			    (role == PTA_MUTEX_TEST_WRITER && op.params[1].value.b != 1))
				failures++;
		}
		TEEC_CloseSession(&s);
	};
	std::vector<std::thread> t;
	for (int n = 0; n < 4; n++)
		t.emplace_back(client, n);
	for (std::thread &th : t)
		th.join();
	EXPECT_EQ(failures.load(), 0);

	TEEC_Session s;
	ASSERT_EQ(open(&s, invoke_tests_uuid), TEEC_SUCCESS);
	TEEC_Operation op = values(TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, 0, 0),
				   { { 2, 1 } });
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_MUTEX, &op), TEEC_ERROR_BAD_PARAMETERS);
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, 0, 0, 0);
	EXPECT_EQ(invoke(&s, PTA_INVOKE_TESTS_CMD_MUTEX, &op), TEEC_ERROR_BAD_PARAMETERS);
	TEEC_CloseSession(&s);
}

// A malformed pseudo-TA table stops the boot with "PTA"; each case runs the
// boot-time check over a table of its own.
class PtaConformanceTest : public BoardTest {};

TEST_F(PtaConformanceTest, MalformedTablesPanic)
{
	for (uint32_t table = 0; table < TEST_PTA_TABLES; table++) {
		if (table) {
			// A table that panicked leaves the board halted, so every further table gets a new
			// one. The driver goes before the board it works on.
			d.reset();
			b.reset();
			boot();
		}
		std::optional<uint32_t> reported;
		sim::nw::answer a = d->std_call(0, { TEST_STD_PTA_CONFORMANCE, table },
						[&](const sim::nw::answer &r) {
			// The service's OCALL2 is taken as its report without a look at the first word, and is
			// still passed on to the driver for an answer.
			if ((uint32_t)r.a[0] == MIREL_SMC_RETURN_RPC_OCALL2)
				reported = (uint32_t)r.a[2];
			return d->serve_rpc(r, nullptr);
		});
		if (table == TEST_PTA_TABLE_GOOD) {
			EXPECT_TRUE(a.ok()) << a.error;
			// An empty optional does not equal 0, so this also fails when nothing was reported.
			EXPECT_EQ(reported, 0u);
			continue;
		}
		EXPECT_FALSE(a.ok()) << table;
		EXPECT_TRUE(b->halted()) << table;
		EXPECT_NE(b->halt_reason().find("PTA"), std::string::npos)
			<< table << ": " << b->halt_reason();
		// The panic comes before the service can report, so a value here would mean that the check
		// let the table through.
		EXPECT_FALSE(reported) << table;
	}
}
