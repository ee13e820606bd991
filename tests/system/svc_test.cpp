// The TA system calls from real AArch64 and AArch32 TAs through the client
// library: dispatch by number, pointers a TA may not pass, a seeded stream
// of random calls, properties, sessions to other TAs and to a pseudo-TA,
// waiting with cancellation, the TA's persistent time and the REE time.
#include "board_fixture.h"

#include <nw/tee_client_api.h>
#include <pta_invoke_tests.h>
#include <test_ta.h>
#include <test_ta_uuids.h>

#include <chrono>
#include <cstring>
#include <string>
#include <ctime>
#include <thread>
#include <vector>

namespace {

const TEEC_UUID svc64_uuid = SVC_TA_AARCH64_UUID;
const TEEC_UUID svc32_uuid = SVC_TA_ARM_UUID;
const TEEC_UUID kit64_uuid = KIT_TA_AARCH64_UUID;
const TEEC_UUID invoke_tests_uuid = PTA_INVOKE_TESTS_UUID;

// The call numbers as a TA developer reads them, written out here so that
// a table that moved would show.
enum : uint32_t {
	TEE_SCN_LOG = 1,
	TEE_SCN_GET_PROPERTY = 3,
	TEE_SCN_GET_PROPERTY_NAME_TO_INDEX = 4,
	TEE_SCN_OPEN_TA_SESSION = 5,
	TEE_SCN_CHECK_ACCESS_RIGHTS = 8,
	TEE_SCN_GET_CANCELLATION_FLAG = 9,
	TEE_SCN_UNMASK_CANCELLATION = 10,
	TEE_SCN_MASK_CANCELLATION = 11,
	TEE_SCN_WAIT = 12,
	TEE_SCN_GET_TIME = 13,
	TEE_SCN_SET_TA_TIME = 14,
};

// Both addresses fit in 32 bits, so the one table of bad pointers serves the AArch32 TA as well as
// the AArch64 one.
constexpr uint64_t kernel_va = 0x82000000;
constexpr uint64_t unmapped_va = 0x1000;

// Pairs a label for failure messages with a pointer to one of the UUID constants above; it owns
// neither.
struct arch {
	const char *name;
	const TEEC_UUID *uuid;
};

// The order matters: the test of calls between two TAs picks entries 0 and 1 by index to pair them
// in both directions.
const arch archs[] = { { "AArch64", &svc64_uuid }, { "AArch32", &svc32_uuid } };

class SvcTest : public BoardTest {
protected:
	// The device is attached before the context is initialized, because the client library reaches
	// the board through that pointer. A failing ASSERT leaves SetUp at once and GoogleTest then
	// skips the test body.
	void SetUp() override
	{
		BoardTest::SetUp();
		ASSERT_TRUE(d->cpu_on(1).ok());
		sim::nw::teec_attach_device(d.get());
		ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx), TEEC_SUCCESS);
	}

	// Undoes SetUp in reverse: the context is finalized while the device is still attached, and
	// the library's raw pointer is cleared before the base fixture is torn down.
	void TearDown() override
	{
		if (HasFailure())
			fprintf(stderr, "%s", b->console().c_str());
		TEEC_FinalizeContext(&ctx);
		sim::nw::teec_attach_device(nullptr);
		BoardTest::TearDown();
	}

	// The origin is dropped, so tests that need it must get it another way, such as from the TA's
	// own output. After success the caller closes the session.
	TEEC_Result open(TEEC_Session *s, const TEEC_UUID &uuid)
	{
		uint32_t origin = 0;

		return TEEC_OpenSession(&ctx, s, &uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
	}

	TEEC_Result invoke(TEEC_Session *s, uint32_t cmd, TEEC_Operation *op)
	{
		uint32_t origin = 0;

		return TEEC_InvokeCommand(s, cmd, op, &origin);
	}

	// A raw system call of the TA: its result. An AArch32 caller stacks
	// the arguments after the fourth, and says how many in r6.
	uint32_t raw(TEEC_Session *s, uint32_t nr, std::vector<uint64_t> args,
		     int64_t nstack = -1)
	{
		TEEC_Operation op = {};

		// The count must be taken before the resize below, which gives every list the same length.
		// Seven arguments yield 3 stacked, two yield 0. An explicit nstack can claim a count that
		// the list does not have.
		if (nstack < 0)
			nstack = args.size() > 4 ? args.size() - 4 : 0;
		// Pads with zeros, so any argument a test leaves out reaches the TA as 0.
		args.resize(SVC_TA_MAX_ARGS);
		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT,
						 TEEC_VALUE_OUTPUT, TEEC_NONE);
		// 0xffffffff passed as an int64_t is positive, so it is not taken for the default of -1
		// and arrives in the TA unchanged.
		op.params[0].value = { nr, (uint32_t)nstack };
		op.params[1].tmpref = { args.data(), args.size() * sizeof(uint64_t) };
		// Two results are in play: invoke answers for the TA's command, which must succeed even
		// when the system call is refused, and the call's own result comes back in parameter 2.
		EXPECT_EQ(invoke(s, SVC_TA_CMD_RAW, &op), TEEC_SUCCESS);
		return op.params[2].value.a;
	}

	// Addresses inside the TA: own may be read and written, while ro and code serve as targets
	// that the TA may not have written for it.
	struct addrs {
		uint64_t own, ro, code;
	};

	addrs ta_addrs(TEEC_Session *s)
	{
		TEEC_Operation op = {};
		// Each address comes as two 32-bit halves, the low one in a: a = 0x2000 and b = 1 give
		// 0x100002000. The cast must precede the shift, since shifting a 32-bit value by 32 is
		// undefined.
		auto join = [&](int n) {
			return (uint64_t)op.params[n].value.b << 32 | op.params[n].value.a;
		};

		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_VALUE_OUTPUT,
						 TEEC_VALUE_OUTPUT, TEEC_NONE);
		EXPECT_EQ(invoke(s, SVC_TA_CMD_ADDRS, &op), TEEC_SUCCESS);
		return { join(0), join(1), join(2) };
	}

	// Shared by the sessions a test opens, so they are to be closed before TearDown finalizes it.
	TEEC_Context ctx;
};

TEST_F(SvcTest, NumbersWithoutServiceAnswerNotSupportedAndTheTaGoesOn)
{
	for (const arch &a : archs) {
		TEEC_Session s;

		ASSERT_EQ(open(&s, *a.uuid), TEEC_SUCCESS) << a.name;
		// The check inside raw that the command itself succeeded also shows, for each number, that
		// the TA got its refusal and returned.
		for (uint32_t nr : { 15u, 41u, 54u, 55u, 69u, 70u, 71u, 0x7fffffffu })
			EXPECT_EQ(raw(&s, nr, {}), TEEC_ERROR_NOT_SUPPORTED) << a.name << " " << nr;
		// Still there: a served call answers.
		EXPECT_EQ(raw(&s, TEE_SCN_WAIT, { 0 }), TEEC_SUCCESS) << a.name;
		TEEC_CloseSession(&s);
	}
}

TEST_F(SvcTest, Aarch32CallWithNineStackedArgumentsNeverReachesItsService)
{
	TEEC_Session s;
	addrs ad = {};
	size_t mark = 0;
	int logged = 0;

	ASSERT_EQ(open(&s, svc32_uuid), TEEC_SUCCESS);
	ad = ta_addrs(&s);
	// The API version into the TA's own buffer, its length at own.
	EXPECT_EQ(raw(&s, TEE_SCN_GET_PROPERTY, { 0xFFFFFFFD, 0, 0, 0, ad.own + 64, ad.own, 0 }),
		  TEEC_ERROR_SHORT_BUFFER);
	// The same arguments now succeed because the first call left the needed length at own, where
	// this one reads it as the buffer's size.
	EXPECT_EQ(raw(&s, TEE_SCN_GET_PROPERTY, { 0xFFFFFFFD, 0, 0, 0, ad.own + 64, ad.own, 0 }),
		  TEEC_SUCCESS);
	// Taken after the property is in the buffer, so the count below covers only the log calls that
	// follow.
	mark = console_mark();
	// The text is the 11 characters of "GPD-1.1-dev", without the terminator. Only the claimed
	// count of stacked arguments is wrong.
	EXPECT_EQ(raw(&s, TEE_SCN_LOG, { ad.own + 64, 11 }, 9), TEEC_ERROR_GENERIC);
	EXPECT_EQ(raw(&s, TEE_SCN_LOG, { ad.own + 64, 11 }, 0xffffffff), TEEC_ERROR_GENERIC);
	EXPECT_EQ(raw(&s, TEE_SCN_GET_TIME, { 0, ad.own }, 9), TEEC_ERROR_GENERIC);
	// Eight is the largest count accepted here. The arguments match the refused call above, so the
	// refusal came from the count alone.
	EXPECT_EQ(raw(&s, TEE_SCN_GET_TIME, { 0, ad.own }, 8), TEEC_SUCCESS);
	// The result is not checked; the console line is the evidence that the service ran.
	raw(&s, TEE_SCN_LOG, { ad.own + 64, 11 }, 8);
	TEEC_CloseSession(&s);
	for (const std::string &l : lines_since(mark))
		logged += l.find("GPD-1.1-dev") != std::string::npos;
	// Had either refused log call reached its service, the text would appear more than once; zero
	// would mean that the accepted call was lost.
	EXPECT_EQ(logged, 1);
}

// Each call that takes a pointer, given one the TA may not use so: an
// access error, and the kernel and the TA go on.
TEST_F(SvcTest, PointersTheTaMayNotUseAreRefused)
{
	for (const arch &a : archs) {
		TEEC_Session s;
		addrs ad = {};

		ASSERT_EQ(open(&s, *a.uuid), TEEC_SUCCESS) << a.name;
		ad = ta_addrs(&s);
		// The first two are wrong for any use. The last two can be read but not written, so they
		// count as bad only where the kernel would store through the pointer.
		const struct {
			const char *what;
			uint64_t ptr;
			bool for_output;
		} bad[] = {
			{ "kernel", kernel_va, false },
			{ "unmapped", unmapped_va, false },
			{ "code for output", ad.code, true },
			{ "read-only data for output", ad.ro, true },
		};
		const uint64_t own = ad.own;
		// arg is the index of the one argument to be replaced by a bad pointer, and writes says
		// whether the kernel stores through it. The three property rows try arguments 6, 5 and 4
		// in turn, so each pointer is tested by itself.
		const struct {
			uint32_t nr;
			std::vector<uint64_t> args;
			size_t arg;
			bool writes;
		} calls[] = {
			{ TEE_SCN_GET_PROPERTY, { 0xFFFFFFFD, 0, 0, 0, 0, 0, 0 }, 6, true },
			{ TEE_SCN_GET_PROPERTY, { 0xFFFFFFFD, 0, 0, 0, own + 64, 0, 0 }, 5, true },
			{ TEE_SCN_GET_PROPERTY, { 0xFFFFFFFD, 0, 0, 0, 0, own, 0 }, 4, true },
			{ TEE_SCN_GET_PROPERTY_NAME_TO_INDEX, { 0xFFFFFFFD, 0, 8, own }, 1, false },
			{ TEE_SCN_OPEN_TA_SESSION, { 0, 0, 0, own, own + 4 }, 0, false },
			{ TEE_SCN_OPEN_TA_SESSION, { own + 64, 0, 0, own, own + 4 }, 2, true },
			{ TEE_SCN_CHECK_ACCESS_RIGHTS, { 1, 0, 16 }, 1, false },
			{ TEE_SCN_GET_CANCELLATION_FLAG, { 0 }, 0, true },
			{ TEE_SCN_UNMASK_CANCELLATION, { 0 }, 0, true },
			{ TEE_SCN_MASK_CANCELLATION, { 0 }, 0, true },
			{ TEE_SCN_GET_TIME, { 0, 0 }, 1, true },
			{ TEE_SCN_SET_TA_TIME, { 0 }, 0, false },
		};

		for (const auto &c : calls) {
			for (const auto &b : bad) {
				// Copied so that each bad pointer starts from the row as written.
				std::vector<uint64_t> args = c.args;

				// Reading code is allowed, as the check further down with access 1 shows, so an
				// input pointer into it would prove nothing.
				if (b.for_output && !c.writes)
					continue;
				// For the time call, { 0, 0 } with arg 1 becomes { 0, ad.code }.
				args[c.arg] = b.ptr;
				// Any error passes, since the calls need not agree on which one they return.
				EXPECT_NE(raw(&s, c.nr, args), TEEC_SUCCESS)
					<< a.name << " call " << c.nr << " arg " << c.arg << " " << b.what;
			}
		}
		// Lengths that wrap.
		EXPECT_EQ(raw(&s, TEE_SCN_CHECK_ACCESS_RIGHTS, { 1, own, ~0ULL }),
			  TEEC_ERROR_ACCESS_DENIED) << a.name;
		// In 32 bits the end wraps to own + 8, below the start at own + 16, so comparing only the
		// end with a limit would let it through.
		EXPECT_EQ(raw(&s, TEE_SCN_CHECK_ACCESS_RIGHTS, { 1, own + 16, 0xfffffff8 }),
			  TEEC_ERROR_ACCESS_DENIED) << a.name;
		// The same calls with good pointers work.
		EXPECT_EQ(raw(&s, TEE_SCN_CHECK_ACCESS_RIGHTS, { 3, own, 16 }), TEEC_SUCCESS);
		// This call and the next differ only in the access asked for: 1 is granted on code, 2 is
		// refused.
		EXPECT_EQ(raw(&s, TEE_SCN_CHECK_ACCESS_RIGHTS, { 1, ad.code, 16 }), TEEC_SUCCESS);
		EXPECT_EQ(raw(&s, TEE_SCN_CHECK_ACCESS_RIGHTS, { 2, ad.code, 16 }),
			  TEEC_ERROR_ACCESS_DENIED);
		EXPECT_EQ(raw(&s, TEE_SCN_GET_TIME, { 0, own }), TEEC_SUCCESS) << a.name;
		TEEC_CloseSession(&s);
	}
}

// Random numbers and arguments from a seed, on both architectures: every
// call returns, and the TA and the kernel serve on.
TEST_F(SvcTest, RandomCallsFromATaNeverHurtTheKernel)
{
	for (const arch &a : archs) {
		for (uint32_t seed = 1; seed <= 4; seed++) {
			TEEC_Session s;
			TEEC_Operation op = {};

			ASSERT_EQ(open(&s, *a.uuid), TEEC_SUCCESS) << a.name;
			op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE,
							 TEEC_NONE);
			// The seed and the number of calls; a failure can be repeated from the seed in its
			// message.
			op.params[0].value = { seed, 400 };
			EXPECT_EQ(invoke(&s, SVC_TA_CMD_FUZZ, &op), TEEC_SUCCESS) << a.name << seed;
			// The TA's own count shows that the stream ran to its end.
			EXPECT_EQ(op.params[1].value.a, 400u);
			EXPECT_EQ(raw(&s, 71, {}), TEEC_ERROR_NOT_SUPPORTED);
			TEEC_CloseSession(&s);
		}
	}
	// A different TA, opened after all the streams, shows that the kernel still loads and enters
	// others.
	TEEC_Session k;
	ASSERT_EQ(open(&k, kit64_uuid), TEEC_SUCCESS);
	TEEC_CloseSession(&k);
}

TEST_F(SvcTest, PropertiesThroughTheCall)
{
	// Values are compared as raw bytes: strings carry their terminator, and integers are
	// little-endian, so 0x10, 0x27, 0, 0 is 10000. The indices follow the order that the
	// enumerator test lists.
	const struct {
		uint32_t set, index;
		const char *name;
		uint32_t type;
		std::vector<uint8_t> value;
	} expect[] = {
		{ 0xFFFFFFFD, 0, "gpd.tee.apiversion", 4, { 'G', 'P', 'D', '-', '1', '.', '1', '-', 'd',
							      'e', 'v', 0 } },
		{ 0xFFFFFFFD, 1, "gpd.tee.description", 4, { 'M', 'I', 'R', 'E', 'L', 0 } },
		{ 0xFFFFFFFD, 5, "gpd.tee.cryptography.ecc", 0, { 1 } },
		{ 0xFFFFFFFD, 9, "gpd.tee.trustedos.manufacturer", 4, { 'D', 'R', 'O', 'V', 'I', 'K',
									0 } },
		{ 0xFFFFFFFD, 14, "gpd.tee.tui.session.timeout", 1, { 0x10, 0x27, 0, 0 } },
		{ 0xFFFFFFFE, 1, "gpd.client.endian", 1, { 0, 0, 0, 0 } },
	};

	for (const arch &a : archs) {
		TEEC_Session s;

		ASSERT_EQ(open(&s, *a.uuid), TEEC_SUCCESS);
		for (const auto &e : expect) {
			TEEC_Operation op = {};
			std::vector<uint8_t> value(64), name(64);

			op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT,
							 TEEC_MEMREF_TEMP_OUTPUT, TEEC_VALUE_OUTPUT);
			op.params[0].value = { e.set, e.index };
			op.params[1].tmpref = { value.data(), value.size() };
			op.params[2].tmpref = { name.data(), name.size() };
			ASSERT_EQ(invoke(&s, SVC_TA_CMD_PROP, &op), TEEC_SUCCESS);
			// The system call's result is in b and the property's type in a; the ASSERT above
			// covers only the TA's command.
			EXPECT_EQ(op.params[3].value.b, TEEC_SUCCESS) << e.name;
			EXPECT_EQ(op.params[3].value.a, e.type) << e.name;
			// Cut to the reported size, so a wrong length fails the comparison as well as a wrong
			// byte.
			value.resize(op.params[1].tmpref.size);
			EXPECT_EQ(value, e.value) << a.name << " " << e.name;
			EXPECT_STREQ((const char *)name.data(), e.name);
		}

		// The client of a normal-world session: public login, no UUID.
		TEEC_Operation op = {};
		// Filled with 0xff so that 20 zero bytes can only come from the kernel: 4 of login and 16
		// of UUID.
		std::vector<uint8_t> id(20, 0xff), name(64);
		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT,
						 TEEC_MEMREF_TEMP_OUTPUT, TEEC_VALUE_OUTPUT);
		op.params[0].value = { 0xFFFFFFFE, 0 };
		op.params[1].tmpref = { id.data(), id.size() };
		op.params[2].tmpref = { name.data(), name.size() };
		ASSERT_EQ(invoke(&s, SVC_TA_CMD_PROP, &op), TEEC_SUCCESS);
		EXPECT_EQ(op.params[3].value.b, TEEC_SUCCESS);
		EXPECT_EQ(id, std::vector<uint8_t>(20, 0));

		// Past the set; a short buffer reports the length needed.
		op.params[0].value = { 0xFFFFFFFD, 15 };
		ASSERT_EQ(invoke(&s, SVC_TA_CMD_PROP, &op), TEEC_SUCCESS);
		// The set has fifteen properties, 0 to 14, so index 15 is the first past its end.
		EXPECT_EQ(op.params[3].value.b, TEEC_ERROR_ITEM_NOT_FOUND);
		op.params[0].value = { 0xFFFFFFFD, 0 };
		// Both sizes are set again because each call writes the returned length over them.
		op.params[1].tmpref = { id.data(), 4 };
		op.params[2].tmpref = { name.data(), name.size() };
		ASSERT_EQ(invoke(&s, SVC_TA_CMD_PROP, &op), TEEC_SUCCESS);
		EXPECT_EQ(op.params[3].value.b, TEEC_ERROR_SHORT_BUFFER);
		// Eleven characters and the terminator, although only 4 bytes were offered.
		EXPECT_EQ(op.params[1].tmpref.size, 12u);
		TEEC_CloseSession(&s);
	}
}

// An enumerator walks each set in the kernel's order, from start to end,
// and reads values as the set would.
TEST_F(SvcTest, PropertyEnumeratorsWalkEachSet)
{
	const struct {
		uint32_t set;
		std::vector<std::string> names;
	} sets[] = {
		{ 0xFFFFFFFD,
		  { "gpd.tee.apiversion", "gpd.tee.description", "gpd.tee.deviceID",
		    "gpd.tee.systemTime.protectionLevel", "gpd.tee.TAPersistentTime.protectionLevel",
		    "gpd.tee.cryptography.ecc", "gpd.tee.trustedStorage.antiRollback.protectionLevel",
		    "gpd.tee.trustedos.implementation.version",
		    "gpd.tee.trustedos.implementation.binaryversion", "gpd.tee.trustedos.manufacturer",
		    "gpd.tee.firmware.implementation.version",
		    "gpd.tee.firmware.implementation.binaryversion", "gpd.tee.firmware.manufacturer",
		    "gpd.tee.tui.securityIndicator", "gpd.tee.tui.session.timeout" } },
		{ 0xFFFFFFFE, { "gpd.client.identity", "gpd.client.endian" } },
		{ 0xFFFFFFFF, { "gpd.ta.appID" } },
	};
	// Flags that each set must report. The comparison below is exact, so an extra flag fails as
	// surely as a missing one.
	const uint32_t lifecycle = SVC_TA_ENUM_NEXT_UNSTARTED | SVC_TA_ENUM_NAME_UNSTARTED |
				   SVC_TA_ENUM_NAME_AT_END | SVC_TA_ENUM_RESTART | SVC_TA_ENUM_RESET;

	for (const arch &a : archs) {
		TEEC_Session s;

		ASSERT_EQ(open(&s, *a.uuid), TEEC_SUCCESS);
		for (const auto &set : sets) {
			TEEC_Operation op = {};
			std::vector<char> buf(1024);
			std::vector<std::string> got;

			op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT,
							 TEEC_VALUE_OUTPUT, TEEC_NONE);
			op.params[0].value = { set.set, 0 };
			op.params[1].tmpref = { buf.data(), buf.size() };
			ASSERT_EQ(invoke(&s, SVC_TA_CMD_ENUM, &op), TEEC_SUCCESS);
			// The names lie end to end, each with its terminator. The client set has
			// "gpd.client.identity" at 0 and "gpd.client.endian" at 20, and the size of 38 ends
			// the loop.
			for (size_t at = 0; at < op.params[1].tmpref.size; at += got.back().size() + 1)
				got.emplace_back(buf.data() + at);
			EXPECT_EQ(got, set.names) << a.name;
			EXPECT_EQ(op.params[2].value.a, set.names.size());
			EXPECT_EQ(op.params[2].value.b,
				  lifecycle | (set.set == 0xFFFFFFFD ? SVC_TA_ENUM_VALUE : 0))
				<< a.name << std::hex << " set " << set.set;
		}
		TEEC_CloseSession(&s);
	}
}

TEST_F(SvcTest, SessionsToAnotherTaAndToAPseudoTa)
{
	for (const arch &a : archs) {
		TEEC_Session s;

		ASSERT_EQ(open(&s, *a.uuid), TEEC_SUCCESS);
		const struct {
			uint32_t how;
			const TEEC_UUID *to;
			TEEC_Result res;
		} cases[] = {
			// Another TA gets only memory the caller itself was lent.
			{ SVC_TA_CALL_MEMREF_OWN, &kit64_uuid, TEEC_ERROR_BAD_PARAMETERS },
			{ SVC_TA_CALL_MEMREF_CLIENT, &kit64_uuid, TEEC_SUCCESS },
			// A pseudo-TA works in the caller's own memory.
			{ SVC_TA_CALL_PARAMS_OWN, &invoke_tests_uuid, TEEC_SUCCESS },
		};

		for (const auto &c : cases) {
			TEEC_Operation op = {};
			uint8_t buf[8] = { 1, 2, 3, 4, 0, 0, 0, 0 };
			// A copy, because the parameter takes a non-const buffer and the table is const.
			TEEC_UUID to = *c.to;

			op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INOUT,
							 TEEC_VALUE_OUTPUT, TEEC_MEMREF_TEMP_INPUT);
			op.params[0].value = { c.how, 0 };
			op.params[1].tmpref = { buf, sizeof(buf) };
			op.params[3].tmpref = { &to, sizeof(to) };
			ASSERT_EQ(invoke(&s, SVC_TA_CMD_CALL_TA, &op), TEEC_SUCCESS);
			EXPECT_EQ(op.params[2].value.a, c.res) << a.name << " " << c.how;
			// A refusal with this origin came from the TEE and not from the other TA.
			if (c.res)
				EXPECT_EQ(op.params[2].value.b, TEEC_ORIGIN_TEE);
			// The callee writes the first four bytes reversed into the last four, and they must
			// come back through both TAs to the client's buffer.
			if (c.how == SVC_TA_CALL_MEMREF_CLIENT)
				EXPECT_EQ(std::vector<uint8_t>(buf + 4, buf + 8),
					  (std::vector<uint8_t>{ 4, 3, 2, 1 }));
			// The byte was 1 on entry, so 10 shows that the result was copied out to the client.
			if (c.how == SVC_TA_CALL_PARAMS_OWN)
				EXPECT_EQ(buf[0], 10);
		}
		TEEC_CloseSession(&s);
	}
}

TEST_F(SvcTest, PersistentTimeOutlivesTheInstanceAndReeTimeIsTheNormalWorlds)
{
	TEEC_Operation op = {};
	TEEC_Session s;

	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT,
					 TEEC_VALUE_OUTPUT);
	for (const arch &a : archs) {
		ASSERT_EQ(open(&s, *a.uuid), TEEC_SUCCESS);
		// A first value of 0 only reads the time; 1 sets it from parameter 0 and then reads.
		op.params[1].value = { 0, 0 };
		ASSERT_EQ(invoke(&s, SVC_TA_CMD_TA_TIME, &op), TEEC_SUCCESS);
		// The AArch32 round still gets this error after the AArch64 TA has set its time, so the
		// time is kept for each TA separately.
		EXPECT_EQ(op.params[3].value.b, 0xFFFF5000u) << a.name;
		op.params[0].value = { 5000000, 250 };
		op.params[1].value = { 1, 0 };
		ASSERT_EQ(invoke(&s, SVC_TA_CMD_TA_TIME, &op), TEEC_SUCCESS);
		EXPECT_EQ(op.params[3].value.a, TEEC_SUCCESS);
		EXPECT_EQ(op.params[3].value.b, TEEC_SUCCESS);
		// Starting at 250 ms leaves 750 ms before the second changes, enough for a read that
		// follows at once.
		EXPECT_EQ(op.params[2].value.a, 5000000u);
		TEEC_CloseSession(&s);
	}
	// A fresh instance of the first TA reads on from where it was set.
	ASSERT_EQ(open(&s, svc64_uuid), TEEC_SUCCESS);
	// Back to reading only; the 1 left from the loop would set the time again and hide a lost
	// value.
	op.params[1].value = { 0, 0 };
	ASSERT_EQ(invoke(&s, SVC_TA_CMD_TA_TIME, &op), TEEC_SUCCESS);
	EXPECT_EQ(op.params[3].value.b, TEEC_SUCCESS);
	EXPECT_GE(op.params[2].value.a, 5000000u);
	// Allows up to a minute for the time that passed since it was set.
	EXPECT_LT(op.params[2].value.a, 5000000u + 60);
	TEEC_CloseSession(&s);

	// The REE time is the normal world's clock.
	TEEC_Session k;
	ASSERT_EQ(open(&k, kit64_uuid), TEEC_SUCCESS);
	op = {};
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
	ASSERT_EQ(invoke(&k, KIT_TA_CMD_TIME, &op), TEEC_SUCCESS);
	int64_t now = (int64_t)time(nullptr);
	// The host clock is read after the call, so a few seconds of difference are allowed.
	EXPECT_LE(std::abs(now - (int64_t)op.params[1].value.a), 5);
	EXPECT_LT(op.params[1].value.b, 1000u);
	TEEC_CloseSession(&k);
}

// A TA's calls to another TA: the callee knows it by the caller's identity,
// and a deadline the caller sets cancels the callee's wait.
TEST_F(SvcTest, TheCalleeSeesTheCallingTaAndItsDeadline)
{
	const struct {
		const arch &from, &to;
	} pairs[] = { { archs[0], archs[1] }, { archs[1], archs[0] } };

	for (const auto &pr : pairs) {
		TEEC_Session s;
		TEEC_Operation op = {};
		uint8_t buf[64] = {};
		TEEC_UUID to = *pr.to.uuid;
		uint8_t want[20] = {};
		// The expected identity is this login in the first 4 bytes and the caller's UUID in the
		// next 16.
		uint32_t login = 0xF0000000;

		ASSERT_EQ(open(&s, *pr.from.uuid), TEEC_SUCCESS);
		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INOUT,
						 TEEC_VALUE_OUTPUT, TEEC_MEMREF_TEMP_INPUT);
		op.params[1].tmpref = { buf, sizeof(buf) };
		op.params[3].tmpref = { &to, sizeof(to) };

		op.params[0].value = { SVC_TA_CALL_CLIENT_ID, 0 };
		ASSERT_EQ(invoke(&s, SVC_TA_CMD_CALL_TA, &op), TEEC_SUCCESS);
		EXPECT_EQ(op.params[2].value.a, TEEC_SUCCESS) << pr.from.name;
		memcpy(want, &login, 4);
		memcpy(want + 4, pr.from.uuid, 16);
		EXPECT_EQ(memcmp(buf, want, sizeof(want)), 0) << pr.from.name;
		// The property's name starts at offset 32, clear of the 20 bytes of identity.
		EXPECT_STREQ((const char *)buf + 32, "gpd.client.identity");

		// The second value is the deadline. With 50 the callee's wait is cut short, and the origin
		// shows that the callee itself returned the cancellation; with 0 the wait runs to its end.
		op.params[0].value = { SVC_TA_CALL_WAIT, 50 };
		ASSERT_EQ(invoke(&s, SVC_TA_CMD_CALL_TA, &op), TEEC_SUCCESS);
		EXPECT_EQ(op.params[2].value.a, TEEC_ERROR_CANCEL) << pr.from.name;
		EXPECT_EQ(op.params[2].value.b, TEEC_ORIGIN_TRUSTED_APP);
		op.params[0].value = { SVC_TA_CALL_WAIT, 0 };
		ASSERT_EQ(invoke(&s, SVC_TA_CMD_CALL_TA, &op), TEEC_SUCCESS);
		EXPECT_EQ(op.params[2].value.a, TEEC_SUCCESS) << pr.from.name;
		TEEC_CloseSession(&s);
	}
}

TEST_F(SvcTest, WaitIsCancelledOnlyWhenUnmasked)
{
	TEEC_Session s;

	ASSERT_EQ(open(&s, svc64_uuid), TEEC_SUCCESS);
	for (uint32_t unmask : { 0u, 1u }) {
		// The thread holds op and res by reference, so both must live until the join below.
		TEEC_Operation op = {};
		TEEC_Result res = TEEC_ERROR_GENERIC;
		auto start = std::chrono::steady_clock::now();

		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
		op.params[0].value = { 300, unmask };
		std::thread t([&] { res = invoke(&s, SVC_TA_CMD_WAIT, &op); });
		// Requests go on for at least 100 ms, since an early one may come before the thread has
		// started its command.
		for (int n = 0; n < 50; n++) {
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
			TEEC_RequestCancellation(&op);
		}
		// Only after the join may res be read; until then the other thread may write it.
		t.join();
		auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
			std::chrono::steady_clock::now() - start).count();
		// One sleep in the normal world: the cancellation is seen when
		// it ends.
		EXPECT_EQ(res, unmask ? TEEC_ERROR_CANCEL : TEEC_SUCCESS) << unmask;
		// Holds in both rounds: even the cancelled wait lasts its full 300 ms.
		EXPECT_GE(ms, 300);
	}
	TEEC_CloseSession(&s);
}

} // namespace
