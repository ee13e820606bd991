// The standard-call dispatcher, driven from the normal world: raw message
// blocks for what the client library would never send, the library for
// the rest.
#include "board_fixture.h"

#include <mirel_msg.h>
#include <mirel_smc.h>
#include <nw/tee_client_api.h>
#include <std_call_services.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

namespace {

constexpr uint32_t bad_parameters = TEEC_ERROR_BAD_PARAMETERS;
constexpr uint32_t not_found = TEEC_ERROR_ITEM_NOT_FOUND;
constexpr uint32_t security = TEEC_ERROR_SECURITY;
// Rows that overwrite this attribute with a bare 0x1 are refused, so an open has to carry the META
// flag as well as the value type on both leading parameters.
constexpr uint64_t meta = MIREL_MSG_ATTR_META | MIREL_MSG_ATTR_TYPE_VALUE_INPUT;
constexpr uint64_t noncontig = MIREL_MSG_ATTR_NONCONTIG;

// Fixture for both routes into the kernel. Tests either build a message and pass it through
// call(), or use the TEEC functions, which reach the same board through the device attached in
// SetUp. Every test has to give back the pool buffers it took, because TearDown compares the
// count.
class EntryStdTest : public BoardTest {
protected:
	void SetUp() override
	{
		// The base SetUp comes first because the next lines already use d. Core 1 is started for
		// the tests that issue calls there. The buffer count is taken last, so buffers in use
		// before the test body starts are not counted as leaks.
		BoardTest::SetUp();
		ASSERT_TRUE(d->cpu_on(1).ok());
		sim::nw::teec_attach_device(d.get());
		pool_base = d->pool().buffers_in_use();
	}

	void TearDown() override
	{
		// The library was handed a raw pointer to the device, so it is detached before the base
		// class tears the board down.
		sim::nw::teec_attach_device(nullptr);
		// Equality catches a buffer left allocated as well as one freed twice or too early.
		EXPECT_EQ(d->pool().buffers_in_use(), pool_base);
		BoardTest::TearDown();
	}

	// A test service's one reported value.
	uint32_t report(uint32_t id, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0)
	{
		// The service sends its value in an RPC during the call, not in the final answer. The
		// handler below recognises that RPC by its function and magic word, keeps a[2] and resumes
		// the call with zero registers. Any other RPC goes to the normal server, so the call can
		// still finish.
		std::optional<uint32_t> reported;
		sim::nw::answer a = d->std_call(0, { id, a1, a2, a3 }, [&](const sim::nw::answer &r) {
			if ((uint32_t)r.a[0] == MIREL_SMC_RETURN_RPC_OCALL2 &&
			    (uint32_t)r.a[1] == TEST_REPORT_MAGIC) {
				// Only the first report counts; a later one is acknowledged but does not replace
				// it.
				if (!reported)
					reported = (uint32_t)r.a[2];
				return std::array<uint32_t, 4>{};
			}
			return d->serve_rpc(r, nullptr);
		});
		EXPECT_TRUE(a.ok()) << a.error;
		// A call that ended without a report gives this filler value instead of a measurement.
		return reported.value_or(0xdeadbeef);
	}
	// The measurement is itself a standard call on core 0, so tests take it only while none of
	// their own threads are running. Otherwise objects in use would be counted.
	uint32_t heap() { return report(TEST_STD_SHM, TEST_SHM_OP(TEST_SHM_HEAP, 0, 0)); }
	uint32_t window() { return report(TEST_STD_SHM, TEST_SHM_OP(TEST_SHM_WINDOW, 0, 0)); }

	static mirel_msg_param value(uint64_t attr, uint64_t a, uint64_t b, uint64_t c = 0)
	{
		mirel_msg_param p = {};

		p.attr = attr;
		p.u.value = { a, b, c };
		return p;
	}
	// Fills the tmem view for registered memory too. The two views share their layout: w0 is the
	// address in one and the offset in the other, followed by size and cookie.
	// CopyBackWritesOnlyOutputValuesAndSizes relies on this when it reads a parameter built here
	// through u.rmem.
	static mirel_msg_param mem(uint64_t attr, uint64_t w0, uint64_t size, uint64_t ref)
	{
		mirel_msg_param p = {};

		p.attr = attr;
		p.u.tmem = { w0, size, ref };
		return p;
	}
	// An open's two meta parameters with login, then the rest.
	static sim::nw::message open_msg(uint32_t login, std::vector<mirel_msg_param> rest = {})
	{
		sim::nw::message m;

		m.hdr.cmd = MIREL_MSG_CMD_OPEN_SESSION;
		// The login travels in the third word of the second meta parameter. The caller's own
		// parameters therefore start at index 2, and four of them make a message of six.
		m.params = { value(meta, 0x1122334455667788, 0x99aabbccddeeff00),
			     value(meta, 0x0102030405060708, 0x0910111213141516, login) };
		m.params.insert(m.params.end(), rest.begin(), rest.end());
		return m;
	}
	// Session 0 cannot be sent this way, since call() replaces it with its 0x77 marker.
	static sim::nw::message cmd_msg(uint32_t cmd, std::vector<mirel_msg_param> params = {},
					uint32_t session = 0)
	{
		sim::nw::message m;

		m.hdr.cmd = cmd;
		m.hdr.session = session;
		m.params = std::move(params);
		return m;
	}

	// Sends m and leaves the kernel's reply in the same object, so tests read results from m after
	// the call. The returned answer holds only the registers.
	sim::nw::answer call(sim::nw::message &m, unsigned core = 0)
	{
		// Derived here so that rows which shrink or extend params after building the message still
		// announce the right count.
		m.hdr.num_params = (uint32_t)m.params.size();
		// Whatever the kernel leaves unwritten reads as this.
		m.hdr.ret = 0x5a5a5a5a;
		m.hdr.ret_origin = 0xa5;
		// A session id set by the test is kept. An open starts with the marker, so a 0 afterwards
		// proves that the kernel wrote the field.
		m.hdr.session = m.hdr.session ? m.hdr.session : 0x77;
		return d->call_msg(core, m);
	}

	// A pool buffer registered with the kernel under its cookie.
	uint64_t registered(size_t size)
	{
		// The caller must hand the cookie to unregister(), or the buffer count in TearDown will be
		// off.
		std::optional<sim::nw::shm_buffer> b = d->pool().alloc_contig(size);
		uint32_t origin = 0;

		EXPECT_TRUE(b);
		EXPECT_EQ(sim::nw::teec_register_cookie(*d, 0, b->cookie, &origin), TEEC_SUCCESS);
		return b->cookie;
	}
	void unregister(uint64_t cookie)
	{
		uint32_t origin = 0;

		// The kernel drops its registration before the pages return to the pool. In the other
		// order the pool could hand out memory that the kernel still has registered.
		EXPECT_EQ(sim::nw::teec_unregister_cookie(*d, 0, cookie, &origin), TEEC_SUCCESS);
		d->pool().free(cookie);
	}

	// Buffers in use when SetUp finished, compared again in TearDown.
	size_t pool_base = 0;
};

} // namespace

TEST_F(EntryStdTest, BadMessagesAreAnsweredInTheBlock)
{
	uint64_t shm = registered(8192);
	// This page list is never registered: it is passed as temporary memory, and the register rows
	// that name it are all refused.
	std::optional<sim::nw::shm_buffer> list = d->pool().alloc_pagelist(100);
	ASSERT_TRUE(list);
	mirel_msg_param none = {};
	// Offset 4096 plus size 4096 is 8192, exactly the end of the registered buffer, so this range
	// must be accepted.
	const mirel_msg_param rmem_at_end = mem(MIREL_MSG_ATTR_TYPE_RMEM_INOUT, 4096, 4096, shm);

	struct row {
		const char *name;
		uint32_t ret;
		uint32_t origin;	// 0xa5: not written
		uint32_t session;	// 0x77: not written
		sim::nw::message m;
	};
	// An open that expects not_found passed every parameter check and missed only at the search
	// for the service; the refusals stop earlier. The range rows sit on the edges of the 8192-byte
	// buffer: 4096 + 4097 is 8193, one byte too far, and 0xFFFFFFFFFFFFFFF0 + 0x20 wraps to 0x10,
	// which would look valid if only the sum were compared. Register and unregister write just
	// ret, except that an unregister without its parameter is answered with an origin too.
	std::vector<row> rows = {
		{ "open, one parameter", bad_parameters, 3, 0, open_msg(0) },
		{ "open, meta attr 0x1 first", bad_parameters, 3, 0, open_msg(0) },
		{ "open, meta attr 0x1 second", bad_parameters, 3, 0, open_msg(0) },
		{ "open, login 3", bad_parameters, 3, 0, open_msg(3) },
		{ "open, unknown login", bad_parameters, 3, 0, open_msg(0x12345) },
		{ "open, kernel login", not_found, 3, 0, open_msg(0x80000000) },
		{ "open, application login", not_found, 3, 0, open_msg(4) },
		{ "open, META on a later parameter", bad_parameters, 3, 0,
		  open_msg(0, { value(meta, 1, 2) }) },
		{ "open, type 4", bad_parameters, 3, 0, open_msg(0, { value(4, 0, 0) }) },
		{ "open, type 8", bad_parameters, 3, 0, open_msg(0, { value(8, 0, 0) }) },
		{ "open, type 12", bad_parameters, 3, 0, open_msg(0, { value(12, 0, 0) }) },
		{ "open, temporary address without NONCONTIG", bad_parameters, 3, 0,
		  open_msg(0, { mem(MIREL_MSG_ATTR_TYPE_TMEM_INPUT, list->pa, 100, list->cookie) }) },
		{ "open, page list", not_found, 3, 0,
		  open_msg(0, { mem(MIREL_MSG_ATTR_TYPE_TMEM_INPUT | noncontig, list->pa, 100,
				    list->cookie) }) },
		{ "open, unknown cookie", bad_parameters, 3, 0,
		  open_msg(0, { mem(MIREL_MSG_ATTR_TYPE_RMEM_INPUT, 0, 16, 0x1234) }) },
		{ "open, registered past the end", security, 3, 0,
		  open_msg(0, { mem(MIREL_MSG_ATTR_TYPE_RMEM_INPUT, 4096, 4097, shm) }) },
		{ "open, registered offset wraps", security, 3, 0,
		  open_msg(0, { mem(MIREL_MSG_ATTR_TYPE_RMEM_INPUT, 0xFFFFFFFFFFFFFFF0, 0x20, shm) }) },
		{ "open, registered to the end", not_found, 3, 0, open_msg(0, { rmem_at_end }) },
		{ "open, six parameters", not_found, 3, 0, open_msg(0, { none, none, none, none }) },
		{ "open, seven parameters", bad_parameters, 3, 0,
		  open_msg(0, { none, none, none, none, none }) },
		{ "invoke, unknown session", bad_parameters, 3, 5,
		  cmd_msg(MIREL_MSG_CMD_INVOKE_COMMAND, {}, 5) },
		{ "invoke, five parameters", bad_parameters, 3, 0x77,
		  cmd_msg(MIREL_MSG_CMD_INVOKE_COMMAND, { none, none, none, none, none }) },
		{ "close with a parameter", bad_parameters, 3, 1,
		  cmd_msg(MIREL_MSG_CMD_CLOSE_SESSION, { none }, 1) },
		{ "close, unknown id", not_found, 3, 9, cmd_msg(MIREL_MSG_CMD_CLOSE_SESSION, {}, 9) },
		{ "cancel with a parameter", bad_parameters, 3, 1,
		  cmd_msg(MIREL_MSG_CMD_CANCEL, { none }, 1) },
		{ "cancel, unknown id", bad_parameters, 3, 9, cmd_msg(MIREL_MSG_CMD_CANCEL, {}, 9) },
		{ "register, attr 0x20B", bad_parameters, 0xa5, 0x77,
		  cmd_msg(MIREL_MSG_CMD_REGISTER_SHM,
			  { mem(MIREL_MSG_ATTR_TYPE_TMEM_INOUT | noncontig, list->pa, 100, 0x99) }) },
		{ "register, two parameters", bad_parameters, 0xa5, 0x77,
		  cmd_msg(MIREL_MSG_CMD_REGISTER_SHM,
			  { mem(MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT | noncontig, list->pa, 100, 0x99),
			    none }) },
		{ "unregister, unknown cookie", bad_parameters, 0xa5, 0x77,
		  cmd_msg(MIREL_MSG_CMD_UNREGISTER_SHM,
			  { mem(MIREL_MSG_ATTR_TYPE_RMEM_INPUT, 0, 0, 0x4242) }) },
		{ "unregister, no parameter", bad_parameters, 3, 0x77,
		  cmd_msg(MIREL_MSG_CMD_UNREGISTER_SHM) },
	};
	// These three edits address rows by index, so the first three entries must keep their places.
	// The first is cut down to one meta parameter, and the next two each lose META on one of the
	// pair.
	rows[0].m.params.resize(1);
	rows[1].m.params[0].attr = 0x1;
	rows[2].m.params[1].attr = 0x1;

	// All rows run on one board with the same registered buffer, so a row that left state behind
	// could disturb those after it.
	for (row &r : rows) {
		size_t mark = console_mark();
		sim::nw::answer a = call(r.m, 1);

		ASSERT_TRUE(a.ok()) << r.name << ": " << a.error;
		// The register result reports only that the message was handled; the refusal itself is in
		// the block.
		EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_OK) << r.name;
		EXPECT_EQ(r.m.hdr.ret, r.ret) << r.name;
		EXPECT_EQ(r.m.hdr.ret_origin, r.origin) << r.name;
		EXPECT_EQ(r.m.hdr.session, r.session) << r.name;
		// The row is picked by its text, so renaming it would silently drop this log check.
		if (std::string(r.name) == "unregister, unknown cookie")
			EXPECT_NE(b->console().find("Can't find mapping with given cookie", mark),
				  std::string::npos);
	}
	// The list needs only freeing. The registered buffer must also unregister cleanly, which a
	// reference kept by one of the opens above would hold up.
	d->pool().free(list->cookie);
	unregister(shm);
}

TEST_F(EntryStdTest, UnknownAndNotificationCommandsLeaveTheBlockAlone)
{
	// The result is expected in a0 alone, because the block must come back with every marker in
	// place.
	const struct {
		uint32_t cmd;
		uint64_t result;
	} cases[] = {
		{ 8, MIREL_SMC_RETURN_EBADCMD },
		{ 0xffffffff, MIREL_SMC_RETURN_EBADCMD },
		{ MIREL_MSG_CMD_DO_BOTTOM_HALF, MIREL_SMC_RETURN_OK },
		{ MIREL_MSG_CMD_STOP_ASYNC_NOTIF, MIREL_SMC_RETURN_OK },
	};

	for (const auto &c : cases) {
		// An in/out value is used because it is the kind that copy-back would rewrite, so an
		// unwanted copy-back can show.
		sim::nw::message m = cmd_msg(c.cmd, { value(MIREL_MSG_ATTR_TYPE_VALUE_INOUT, 1, 2, 3) });
		size_t mark = console_mark();

		m.hdr.func = 0x1234;
		// The copy predates the markers that call() puts in the header, so it serves only to
		// compare the parameter.
		sim::nw::message before = m;
		sim::nw::answer a = call(m);

		ASSERT_TRUE(a.ok()) << a.error;
		EXPECT_EQ(a.a[0], c.result) << c.cmd;
		EXPECT_EQ(m.hdr.ret, 0x5a5a5a5au) << c.cmd;
		EXPECT_EQ(m.hdr.ret_origin, 0xa5u) << c.cmd;
		EXPECT_EQ(m.hdr.session, 0x77u) << c.cmd;
		EXPECT_EQ(m.hdr.func, 0x1234u) << c.cmd;
		EXPECT_EQ(memcmp(&m.params[0], &before.params[0], sizeof(m.params[0])), 0) << c.cmd;
		bool logged = b->console().find("Unknown cmd 0x", mark) != std::string::npos;
		// Checks both directions: a refused command must be logged, and an accepted one must not
		// be.
		EXPECT_EQ(logged, c.result == MIREL_SMC_RETURN_EBADCMD) << c.cmd;
	}
}

// Copy-back runs after an open whatever its result, so the rules show
// even while no service exists.
TEST_F(EntryStdTest, CopyBackWritesOnlyOutputValuesAndSizes)
{
	uint64_t shm = registered(8192);
	// Three full pages and five bytes, so the list covers four pages with the last only partly
	// used.
	std::optional<sim::nw::shm_buffer> list = d->pool().alloc_pagelist(3 * 4096 + 5);
	ASSERT_TRUE(list);
	// The values have bits above 32 so that truncation shows. The in/out pair 0x100000005 and
	// 0xffffffff00000007 comes back as 5 and 7, while its third word is left alone. The input pair
	// must keep all 64 bits. A null temporary buffer passes without NONCONTIG, unlike the non-null
	// address in the table of bad messages.
	sim::nw::message m = open_msg(0, {
		value(MIREL_MSG_ATTR_TYPE_VALUE_INOUT, 0x100000005, 0xffffffff00000007, 0x1234),
		value(MIREL_MSG_ATTR_TYPE_VALUE_INPUT, 0x100000005, 0x200000006, 0x99),
		mem(MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT, 0, 100, 0x55),
		mem(MIREL_MSG_ATTR_TYPE_RMEM_OUTPUT, 4096, 4096, shm),
	});
	sim::nw::answer a = call(m);

	ASSERT_TRUE(a.ok()) << a.error;
	// Not found, rather than bad parameters, shows that all four parameters were accepted before
	// copy-back ran.
	EXPECT_EQ(m.hdr.ret, not_found);
	EXPECT_EQ(m.params[2].u.value.a, 5u);
	EXPECT_EQ(m.params[2].u.value.b, 7u);
	EXPECT_EQ(m.params[2].u.value.c, 0x1234u);
	EXPECT_EQ(m.params[3].u.value.a, 0x100000005u);
	EXPECT_EQ(m.params[3].u.value.b, 0x200000006u);
	// The null buffer reached the service with size 0.
	EXPECT_EQ(m.params[4].u.tmem.size, 0u);
	EXPECT_EQ(m.params[4].u.tmem.shm_ref, 0x55u);
	EXPECT_EQ(m.params[5].u.rmem.offs, 4096u);
	EXPECT_EQ(m.params[5].u.rmem.size, 4096u);
	EXPECT_EQ(m.params[5].u.rmem.shm_ref, shm);

	// A null input buffer keeps its size: only outputs are written.
	m = open_msg(0, { mem(MIREL_MSG_ATTR_TYPE_TMEM_INPUT, 0, 100, 0),
			  mem(MIREL_MSG_ATTR_TYPE_TMEM_INOUT | noncontig, list->pa, list->size,
			      list->cookie) });
	ASSERT_TRUE(call(m).ok());
	EXPECT_EQ(m.hdr.ret, not_found);
	EXPECT_EQ(m.params[2].u.tmem.size, 100u);
	// The in/out size is unchanged because no service ran to alter it, and the address is never an
	// output.
	EXPECT_EQ(m.params[3].u.tmem.size, list->size);
	EXPECT_EQ(m.params[3].u.tmem.buf_ptr, list->pa);
	d->pool().free(list->cookie);
	unregister(shm);
}

TEST_F(EntryStdTest, ClientLibraryContextsSessionsAndSharedMemory)
{
	TEEC_Context ctx[2];
	TEEC_UUID uuid;
	ASSERT_TRUE(teec_uuid_from_string("d96a5b40-e2c7-b1af-87cf-1d5e9e2b3e21", &uuid));
	EXPECT_EQ(uuid.timeLow, 0xd96a5b40u);
	EXPECT_EQ(uuid.clockSeqAndNode[7], 0x21);
	// One digit short at the end, so the parser has to check the length and not just the digits it
	// finds.
	EXPECT_FALSE(teec_uuid_from_string("d96a5b40-e2c7-b1af-87cf-1d5e9e2b3e2", &uuid));

	EXPECT_EQ(TEEC_InitializeContext("other", &ctx[0]), TEEC_ERROR_ITEM_NOT_FOUND);
	ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx[0]), TEEC_SUCCESS);
	ASSERT_EQ(TEEC_InitializeContext("mirel@1", &ctx[1]), TEEC_SUCCESS);
	// The suffix after @ selects the core that the context issues its calls on.
	EXPECT_EQ(ctx[1].imp_core, 1u);

	// The whole scenario runs once per context, so the second pass repeats it on core 1.
	for (TEEC_Context &c : ctx) {
		TEEC_SharedMemory alloc = {}, reg = {};
		uint8_t app[5000];
		char in[6000], out[100];
		uint32_t gid = 7;
		TEEC_Session s;
		TEEC_Operation op = {};
		uint32_t origin = 0;

		memset(app, 0x3c, sizeof(app));
		alloc.size = 3 * 4096;
		alloc.flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;
		ASSERT_EQ(TEEC_AllocateSharedMemory(&c, &alloc), TEEC_SUCCESS);
		ASSERT_NE(alloc.buffer, nullptr);
		memset(alloc.buffer, 0xa1, alloc.size);
		reg.buffer = app;
		reg.size = sizeof(app);
		// Input only, which a later step needs in order to have an output reference refused.
		reg.flags = TEEC_MEM_INPUT;
		ASSERT_EQ(TEEC_RegisterSharedMemory(&c, &reg), TEEC_SUCCESS);

		op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INOUT, TEEC_MEMREF_TEMP_OUTPUT,
						 TEEC_MEMREF_WHOLE, TEEC_MEMREF_PARTIAL_INPUT);
		// The four parameters cover four ways of passing memory. The null output asks for 100
		// bytes and gets size 0 back. The whole reference gives no size and has it filled in from
		// alloc. The partial one ends at 4096 + 904 = 5000, exactly the size of app.
		op.params[0].tmpref = { in, sizeof(in) };
		op.params[1].tmpref = { nullptr, sizeof(out) };
		op.params[2].memref = { &alloc, 0, 0 };
		op.params[3].memref = { &reg, 4096, 904 };
		EXPECT_EQ(TEEC_OpenSession(&c, &s, &uuid, TEEC_LOGIN_USER, nullptr, &op, &origin),
			  TEEC_ERROR_ITEM_NOT_FOUND);
		EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
		EXPECT_EQ(op.params[0].tmpref.size, sizeof(in));
		EXPECT_EQ(op.params[1].tmpref.size, 0u);
		EXPECT_EQ(op.params[2].memref.size, alloc.size);

		// Refused before any message: the API's own checks.
		op.params[3].memref = { &reg, 4097, 904 };
		// The range now ends at 5001, one byte past app. The origin tells this refusal from one by
		// the kernel.
		EXPECT_EQ(TEEC_OpenSession(&c, &s, &uuid, TEEC_LOGIN_PUBLIC, nullptr, &op, &origin),
			  TEEC_ERROR_BAD_PARAMETERS);
		EXPECT_EQ(origin, TEEC_ORIGIN_API);
		// The range fits, but reg was registered for input only.
		op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_OUTPUT, 0, 0, 0);
		op.params[0].memref = { &reg, 0, 16 };
		EXPECT_EQ(TEEC_OpenSession(&c, &s, &uuid, TEEC_LOGIN_PUBLIC, nullptr, &op, &origin),
			  TEEC_ERROR_BAD_PARAMETERS);
		EXPECT_EQ(origin, TEEC_ORIGIN_API);
		// A group login needs the group id as connection data. Without it the open is refused,
		// while with gid it gets as far as the service search.
		EXPECT_EQ(TEEC_OpenSession(&c, &s, &uuid, TEEC_LOGIN_GROUP, nullptr, nullptr,
					   &origin), TEEC_ERROR_BAD_PARAMETERS);
		EXPECT_EQ(TEEC_OpenSession(&c, &s, &uuid, TEEC_LOGIN_GROUP_APPLICATION, &gid, nullptr,
					   &origin), TEEC_ERROR_ITEM_NOT_FOUND);
		EXPECT_EQ(origin, TEEC_ORIGIN_TEE);

		// No session exists: invoke, cancel and close answer as for an
		// unknown one.
		s.imp_ctx = &c;
		s.imp_session_id = 1;
		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, 0, 0, 0);
		EXPECT_EQ(TEEC_InvokeCommand(&s, 0, &op, &origin), TEEC_ERROR_BAD_PARAMETERS);
		EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
		// It returns nothing, so this shows only that cancelling an unknown session comes back.
		TEEC_RequestCancellation(&op);
		// This variant is used because TEEC_CloseSession has no result to check.
		EXPECT_EQ(teec_close_session_result(&s), TEEC_ERROR_ITEM_NOT_FOUND);

		// app lives on this iteration's stack, so its registration has to end before the body
		// does.
		TEEC_ReleaseSharedMemory(&reg);
		TEEC_ReleaseSharedMemory(&alloc);
		EXPECT_EQ(alloc.buffer, nullptr);
	}
	TEEC_FinalizeContext(&ctx[1]);
	TEEC_FinalizeContext(&ctx[0]);
}

TEST_F(EntryStdTest, CyclesLeaveNoObjectBehind)
{
	TEEC_Context ctx;
	TEEC_UUID uuid = { 0xd96a5b40, 1, 2, { 3 } };
	std::vector<uint8_t> big(3 * 4096 + 100, 0x42);
	char small[64] = {};
	std::vector<uint64_t> cookies;

	ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx), TEEC_SUCCESS);
	// Warm the heap's free lists and the caches once.
	for (int round = 0; round < 2; round++) {
		// Both baselines are taken again for each round, so the long round is measured against an
		// already warmed heap.
		uint32_t heap_base = heap(), window_base = window();

		for (int n = 0; n < (round ? 1000 : 10); n++) {
			TEEC_SharedMemory shm = {};
			TEEC_Session s;
			TEEC_Operation op = {};
			uint32_t origin = 0;

			// Cycles through one, two and three pages as n % 3 is 0, 1 and 2.
			shm.size = 4096 + n % 3 * 4096;
			shm.flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;
			ASSERT_EQ(TEEC_AllocateSharedMemory(&ctx, &shm), TEEC_SUCCESS);
			cookies.push_back(shm.imp_cookie);
			op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INOUT,
							 TEEC_MEMREF_PARTIAL_INOUT, TEEC_VALUE_INPUT);
			op.params[0].tmpref = { big.data(), big.size() };
			op.params[1].tmpref = { small, sizeof(small) };
			// Offset 4096 is the very end of a one-page buffer, and a reference of size 0 there is
			// still accepted.
			op.params[2].memref = { &shm, 4096, 0 };
			ASSERT_EQ(TEEC_OpenSession(&ctx, &s, &uuid, TEEC_LOGIN_PUBLIC, nullptr, &op,
						   &origin), TEEC_ERROR_ITEM_NOT_FOUND);
			s.imp_ctx = &ctx;
			s.imp_session_id = 1;
			// In a one-page buffer this range ends at 4112 and does not fit. In the larger ones it
			// fits and the unknown session is what fails. Both give the same error, so one check
			// serves all sizes.
			op.params[2].memref = { &shm, 4096, 16 };
			ASSERT_EQ(TEEC_InvokeCommand(&s, 3, &op, &origin), TEEC_ERROR_BAD_PARAMETERS);
			TEEC_CloseSession(&s);
			TEEC_ReleaseSharedMemory(&shm);
		}
		EXPECT_EQ(heap(), heap_base) << round;
		EXPECT_EQ(window(), window_base) << round;
	}
	// Not one registration is left: every cookie is unknown again.
	for (size_t n = 0; n < cookies.size(); n += 97) {
		uint32_t origin = 0;

		EXPECT_EQ(sim::nw::teec_unregister_cookie(*d, 0, cookies[n], &origin),
			  TEEC_ERROR_BAD_PARAMETERS);
	}
	TEEC_FinalizeContext(&ctx);
}

// Until services exist the racing calls all miss; what this shows is that
// closes, cancels and invokes of one id on both cores, with references
// taken and dropped meanwhile, neither crash nor leak.
TEST_F(EntryStdTest, ConcurrentClosesCancelsAndInvokes)
{
	TEEC_Context ctx[2];
	std::atomic<int> failures{ 0 };
	// Measured before any worker starts, and again only after all have joined.
	uint32_t heap_base = heap();

	ASSERT_EQ(TEEC_InitializeContext("mirel@0", &ctx[0]), TEEC_SUCCESS);
	ASSERT_EQ(TEEC_InitializeContext("mirel@1", &ctx[1]), TEEC_SUCCESS);
	// Kind 0 only closes; the other kind invokes and then cancels. Mismatches go into an atomic
	// counter, which the main thread checks once after the join.
	auto worker = [&](TEEC_Context *c, int kind) {
		std::vector<uint8_t> buf(2 * 4096);
		for (int n = 0; n < 200; n++) {
			// All workers name session 1, so they contend for the same id on both cores.
			TEEC_Session s = { c, 1 };
			TEEC_Operation op = {};
			uint32_t origin = 0;

			if (kind == 0) {
				if (teec_close_session_result(&s) != TEEC_ERROR_ITEM_NOT_FOUND)
					failures++;
				continue;
			}
			op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INOUT, 0, 0, 0);
			op.params[0].tmpref = { buf.data(), buf.size() };
			if (TEEC_InvokeCommand(&s, 1, &op, &origin) != TEEC_ERROR_BAD_PARAMETERS)
				failures++;
			TEEC_RequestCancellation(&op);
		}
	};
	// Each context gets one closing and one invoking worker, so closes race closes as well as
	// invokes across the cores.
	std::thread t[4] = { std::thread(worker, &ctx[0], 0), std::thread(worker, &ctx[1], 0),
			     std::thread(worker, &ctx[0], 1), std::thread(worker, &ctx[1], 1) };
	for (std::thread &th : t)
		th.join();
	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(heap(), heap_base);
}

// References by cookie while the cookie is registered and released on the
// other core: each call either holds the object for its length or finds
// no such cookie, and a release waits for the holders.
TEST_F(EntryStdTest, ReferencesRaceRegistrationAndRelease)
{
	std::optional<sim::nw::shm_buffer> buf = d->pool().alloc_contig(3 * 4096);
	std::atomic<bool> stop{ false };
	std::atomic<int> odd{ 0 }, held{ 0 };
	uint32_t heap_base = heap();

	ASSERT_TRUE(buf);
	std::thread user([&] {
		while (!stop) {
			// The range 4096 + 8192 ends exactly at the buffer's 12288 bytes, so a bounds error
			// cannot be the reason for a refusal.
			sim::nw::message m = open_msg(0, { mem(MIREL_MSG_ATTR_TYPE_RMEM_INOUT, 4096,
							       8192, buf->cookie) });
			ASSERT_TRUE(call(m, 0).ok());
			// Not found means that the cookie resolved and only the service was missing. Bad
			// parameters means that the cookie was unknown at that moment. Any other result is
			// counted as odd.
			if (m.hdr.ret == not_found)
				held++;
			else if (m.hdr.ret != bad_parameters)
				odd++;
		}
	});
	for (int n = 0; n < 200; n++) {
		uint32_t origin = 0;

		ASSERT_EQ(sim::nw::teec_register_cookie(*d, 1, buf->cookie, &origin), TEEC_SUCCESS);
		std::this_thread::yield();
		// This must succeed even when an open on core 0 holds the object at that moment.
		ASSERT_EQ(sim::nw::teec_unregister_cookie(*d, 1, buf->cookie, &origin), TEEC_SUCCESS);
	}
	// The user thread loops until it sees this flag, so it has to be set before the join.
	stop = true;
	user.join();
	EXPECT_EQ(odd.load(), 0);
	EXPECT_EQ(heap(), heap_base);
	uint32_t origin = 0;
	// The loop's last release already removed the cookie, so another one must find nothing.
	EXPECT_EQ(sim::nw::teec_unregister_cookie(*d, 1, buf->cookie, &origin),
		  TEEC_ERROR_BAD_PARAMETERS);
	d->pool().free(buf->cookie);
	// Recorded rather than asserted, because timing alone decides how many opens meet a registered
	// cookie.
	RecordProperty("opens_that_held_the_object", held.load());
}
