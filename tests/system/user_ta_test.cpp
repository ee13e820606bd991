// User TAs through the client library: the kernel loads real AArch64 and
// AArch32 TAs with the user-mode loader, enters them with their parameters
// and copies results back by the client's types; crashes, broken images
// and the loader's calls are each answered and the board goes on.
#include "board_fixture.h"

#include <nw/tee_client_api.h>
#include <pta_invoke_tests.h>
#include <test_ta.h>
#include <test_ta_uuids.h>
#include <user_ta_services.h>

#include <elf.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace {

const TEEC_UUID kit64_uuid = KIT_TA_AARCH64_UUID;
const TEEC_UUID kit32_uuid = KIT_TA_ARM_UUID;
const TEEC_UUID raw_uuid = RAW_TA_UUID;
const TEEC_UUID hello_uuid = HELLO_TA_UUID;
const TEEC_UUID bad_flags_uuid = BAD_FLAGS_TA_UUID;
const TEEC_UUID concurrent_uuid = CONCURRENT_TA_UUID;
const TEEC_UUID images_uuid = TA_IMAGES_PTA_UUID;

struct result {
	TEEC_Result res;
	uint32_t origin;
};

bool operator==(const result &a, const result &b)
{
	return a.res == b.res && a.origin == b.origin;
}

std::ostream &operator<<(std::ostream &o, const result &r)
{
	return o << std::hex << "0x" << r.res << " origin " << std::dec << r.origin;
}

std::vector<uint8_t> user_file(const char *name)
{
	std::ifstream f(std::string(MIREL_USER_DIR) + "/" + name, std::ios::binary);

	return { std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>() };
}

class UserTaTest : public BoardTest {
protected:
	void SetUp() override
	{
		BoardTest::SetUp();
		ASSERT_TRUE(d->cpu_on(1).ok());
		sim::nw::teec_attach_device(d.get());
		ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx), TEEC_SUCCESS);
		ASSERT_EQ(open(&images, images_uuid), (result{ TEEC_SUCCESS, TEEC_ORIGIN_TRUSTED_APP }));
	}

	void TearDown() override
	{
		if (HasFailure())
			fprintf(stderr, "%s", b->console().c_str());
		TEEC_CloseSession(&images);
		TEEC_FinalizeContext(&ctx);
		sim::nw::teec_attach_device(nullptr);
		BoardTest::TearDown();
	}

	result open(TEEC_Session *s, const TEEC_UUID &uuid)
	{
		uint32_t origin = 0;
		TEEC_Result res = TEEC_OpenSession(&ctx, s, &uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr,
						   &origin);

		return { res, origin };
	}

	result invoke(TEEC_Session *s, uint32_t cmd, TEEC_Operation *op = nullptr)
	{
		uint32_t origin = 0;
		TEEC_Result res = TEEC_InvokeCommand(s, cmd, op, &origin);

		return { res, origin };
	}

	// Whether a fresh session to uuid answers a command end to end.
	bool serves(const TEEC_UUID &uuid)
	{
		TEEC_Session s;
		TEEC_Operation op = {};

		if (open(&s, uuid).res)
			return false;
		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
		bool ok = !invoke(&s, KIT_TA_CMD_ARCH, &op).res && op.params[0].value.a;
		TEEC_CloseSession(&s);
		return ok;
	}

	// Serves image under uuid from the test store, asked before the
	// early TAs; an empty image withdraws it.
	void serve_image(const TEEC_UUID &uuid, const std::vector<uint8_t> &image,
			 uint32_t close_res = 0)
	{
		TEEC_Operation op = {};
		TEEC_UUID u = uuid;
		uint8_t none = 0;

		op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
						 TEEC_VALUE_INPUT, TEEC_NONE);
		op.params[0].tmpref = { &u, sizeof(u) };
		op.params[1].tmpref = { image.empty() ? &none : (void *)image.data(), image.size() };
		op.params[2].value = { close_res, 0 };
		ASSERT_EQ(invoke(&images, TA_IMAGES_CMD_SET, &op).res, TEEC_SUCCESS);
	}

	// The regions each live context of uuid logs, one map per context:
	// flags to the physical addresses of its regions with those flags.
	std::vector<std::multimap<std::string, uint64_t>> regions(const TEEC_UUID &uuid)
	{
		static const std::regex line(" region +([0-9]+): va 0x[0-9a-f]{16} pa 0x([0-9a-f]{16}) "
					     "size 0x[0-9a-f]{6,} flags ([-rwxRWX]{6})");
		std::vector<std::multimap<std::string, uint64_t>> ctxs;
		TEEC_Operation op = {};
		TEEC_UUID u = uuid;
		size_t mark = console_mark();
		std::smatch m;

		op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE,
						 TEEC_NONE);
		op.params[0].tmpref = { &u, sizeof(u) };
		EXPECT_EQ(invoke(&images, TA_IMAGES_CMD_PRINT_MAPPINGS, &op).res, TEEC_SUCCESS);
		for (const std::string &l : lines_since(mark)) {
			if (!std::regex_search(l, m, line))
				continue;
			if (m[1] == "0")
				ctxs.emplace_back();
			ctxs.back().emplace(m[3], std::stoull(m[2], nullptr, 16));
		}
		EXPECT_EQ(ctxs.size(), op.params[1].value.a);
		return ctxs;
	}

	TEEC_Context ctx;
	TEEC_Session images;
};

class KitTaTest : public UserTaTest,
		  public ::testing::WithParamInterface<std::pair<TEEC_UUID, uint32_t>> {};

TEST_P(KitTaTest, OpenInvokeClose)
{
	const auto [uuid, pointer_size] = GetParam();
	const result ta_ok{ TEEC_SUCCESS, TEEC_ORIGIN_TRUSTED_APP };
	TEEC_Session s;
	TEEC_Operation op = {};
	char in[] = "loader";
	char out[16] = {};

	ASSERT_EQ(open(&s, uuid), ta_ok);

	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_VALUE_INOUT,
					 TEEC_NONE);
	op.params[0].value = { 0x30, 0x0f };
	op.params[1].value = { 0xdead, 0xbeef };
	op.params[2].value = { 0xffffffff, 41 };
	EXPECT_EQ(invoke(&s, KIT_TA_CMD_VALUES, &op), ta_ok);
	EXPECT_EQ(op.params[1].value.a, 0x3fu);
	EXPECT_EQ(op.params[1].value.b, 0x3fu);
	EXPECT_EQ(op.params[2].value.a, 0u);
	EXPECT_EQ(op.params[2].value.b, 42u);

	op = {};
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT,
					 TEEC_NONE, TEEC_NONE);
	op.params[0].tmpref = { in, 6 };
	op.params[1].tmpref = { out, sizeof(out) };
	EXPECT_EQ(invoke(&s, KIT_TA_CMD_MEMREF, &op), ta_ok);
	EXPECT_EQ(op.params[1].tmpref.size, 6u);
	EXPECT_EQ(std::string(out, 6), "redaol");
	// Too short: the TA's size comes back with its result.
	op.params[1].tmpref = { out, 2 };
	EXPECT_EQ(invoke(&s, KIT_TA_CMD_MEMREF, &op),
		  (result{ TEEC_ERROR_SHORT_BUFFER, TEEC_ORIGIN_TRUSTED_APP }));
	EXPECT_EQ(op.params[1].tmpref.size, 6u);

	op = {};
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	EXPECT_EQ(invoke(&s, KIT_TA_CMD_ARCH, &op), ta_ok);
	EXPECT_EQ(op.params[0].value.a, pointer_size);
	// The TA checks the types: one it did not expect is its own refusal.
	EXPECT_EQ(invoke(&s, KIT_TA_CMD_VALUES, &op),
		  (result{ TEEC_ERROR_BAD_PARAMETERS, TEEC_ORIGIN_TRUSTED_APP }));
	TEEC_CloseSession(&s);
	EXPECT_TRUE(regions(uuid).empty()) << "the context outlived its last session";
}

INSTANTIATE_TEST_SUITE_P(Arch, KitTaTest,
			 ::testing::Values(std::make_pair(kit64_uuid, 8u),
					   std::make_pair(kit32_uuid, 4u)),
			 [](const auto &info) { return info.param.second == 8 ? "AArch64" : "AArch32"; });

// A TA that waits leaves the core to the normal world in its system call
// and is resumed there, maybe on the other core; the board's other calls
// go on meanwhile.
TEST_F(UserTaTest, TaWaitsAcrossAnRpc)
{
	TEEC_Session s[2];

	ASSERT_EQ(open(&s[0], kit64_uuid).res, TEEC_SUCCESS);
	ASSERT_EQ(open(&s[1], kit32_uuid).res, TEEC_SUCCESS);
	for (int n = 0; n < 4; n++) {
		TEEC_Operation op = {};

		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
		op.params[0].value = { 5, 0 };
		EXPECT_EQ(invoke(&s[n % 2], KIT_TA_CMD_WAIT, &op).res, TEEC_SUCCESS);
		EXPECT_TRUE(serves(n % 2 ? kit64_uuid : kit32_uuid));
	}
	TEEC_CloseSession(&s[0]);
	TEEC_CloseSession(&s[1]);
}

TEST_F(UserTaTest, OutputsFollowTheClientsTypesAndAre32Bits)
{
	TEEC_Session s;
	TEEC_Operation op = {};
	uint8_t buf[8] = {};

	ASSERT_EQ(open(&s, raw_uuid).res, TEEC_SUCCESS);
	// The TA writes 0x1_0000_0007 and 0x1_0000_0009 into parameter 0 and
	// calls all four parameters memory outputs in its block.
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT,
					 TEEC_VALUE_INOUT, TEEC_VALUE_INPUT);
	op.params[1].tmpref = { buf, sizeof(buf) };
	op.params[2].value = { 1, 2 };
	op.params[3].value = { 3, 4 };
	EXPECT_EQ(invoke(&s, 0, &op), (result{ TEEC_SUCCESS, TEEC_ORIGIN_TRUSTED_APP }));
	EXPECT_EQ(op.params[0].value.a, 7u);
	EXPECT_EQ(op.params[0].value.b, 9u);
	EXPECT_EQ(op.params[1].tmpref.size, sizeof(buf));
	EXPECT_EQ(op.params[2].value.a, 1u);
	EXPECT_EQ(op.params[2].value.b, 2u);
	TEEC_CloseSession(&s);
}

// A TA that faults or panics is dead for its sessions, its state is
// dumped through the loader, and the next open loads it again.
TEST_F(UserTaTest, CrashedTaIsDumpedAndLoadedAfresh)
{
	const struct {
		TEEC_UUID uuid;
		uint32_t cmd;
		uint32_t arg;
		const char *line;
		const char *arch;
	} crashes[] = {
		{ kit64_uuid, KIT_TA_CMD_FAULT, 0, "User mode data-abort at address 0x0",
		  " arch: aarch64" },
		{ kit64_uuid, KIT_TA_CMD_PANIC, 0x5a5a, "TA panicked with code 0x5a5a",
		  " arch: aarch64" },
		{ kit32_uuid, KIT_TA_CMD_FAULT, 0, "User mode data-abort at address 0x0", " arch: arm" },
		{ kit32_uuid, KIT_TA_CMD_PANIC, 0x5a5a, "TA panicked with code 0x5a5a", " arch: arm" },
	};

	for (const auto &c : crashes) {
		SCOPED_TRACE(std::string(c.line) + c.arch);
		TEEC_Session s;
		TEEC_Operation op = {};
		size_t mark = console_mark();

		ASSERT_EQ(open(&s, c.uuid).res, TEEC_SUCCESS);
		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
		op.params[0].value = { c.arg, 0 };
		EXPECT_EQ(invoke(&s, c.cmd, &op), (result{ TEEC_ERROR_TARGET_DEAD, TEEC_ORIGIN_TEE }));
		std::string log;
		for (const std::string &l : lines_since(mark))
			log += l + "\n";
		EXPECT_NE(log.find(c.line), std::string::npos) << log;
		EXPECT_NE(log.find(c.arch), std::string::npos) << log;
		EXPECT_TRUE(std::regex_search(log, std::regex(" region +[0-9]+: va 0x[0-9a-f]{16} pa "
							      "0x[0-9a-f]{16} size 0x[0-9a-f]+ "
							      "flags r-xs\n")))
			<< log;
		EXPECT_NE(log.find("flags rw-s [ldelf]"), std::string::npos) << log;
		EXPECT_EQ(invoke(&s, KIT_TA_CMD_ARCH, &op),
			  (result{ TEEC_ERROR_TARGET_DEAD, TEEC_ORIGIN_TEE }));
		TEEC_CloseSession(&s);
		EXPECT_TRUE(regions(c.uuid).empty());
		EXPECT_TRUE(serves(c.uuid));
	}
}

// Without the loader's dump entry a crash logs the TA's regions: its code
// user read and execute, kernel read; its stack read and write for both.
TEST_F(UserTaTest, CrashWithoutDumpEntryLogsTheRegions)
{
	TEEC_Session s;
	TEEC_Operation op = {};
	TEEC_UUID u = kit64_uuid;
	std::string log;

	ASSERT_EQ(open(&s, kit64_uuid).res, TEEC_SUCCESS);
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	op.params[0].tmpref = { &u, sizeof(u) };
	ASSERT_EQ(invoke(&images, TA_IMAGES_CMD_DROP_DUMP_ENTRY, &op).res, TEEC_SUCCESS);
	size_t mark = console_mark();
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	op.params[0].value = { 0, 0 };
	EXPECT_EQ(invoke(&s, KIT_TA_CMD_FAULT, &op),
		  (result{ TEEC_ERROR_TARGET_DEAD, TEEC_ORIGIN_TEE }));
	for (const std::string &l : lines_since(mark))
		log += l + "\n";
	EXPECT_EQ(log.find(" arch: aarch64"), std::string::npos) << log;
	for (const char *flags : { "r-xR--", "rw-RW-", "r-x---" })
		EXPECT_TRUE(std::regex_search(log, std::regex(" region +[0-9]+: va 0x[0-9a-f]{16} pa "
							      "0x[0-9a-f]{16} size 0x[0-9a-f]{6,} "
							      "flags " + std::string(flags) + "\n")))
			<< flags << "\n" << log;
	TEEC_CloseSession(&s);
}

// Two instances of one TA share its read-only pages; what they write is
// their own.
TEST_F(UserTaTest, InstancesShareReadOnlyPages)
{
	TEEC_Session s[2];

	ASSERT_EQ(open(&s[0], kit64_uuid).res, TEEC_SUCCESS);
	ASSERT_EQ(open(&s[1], kit64_uuid).res, TEEC_SUCCESS);
	auto ctxs = regions(kit64_uuid);
	ASSERT_EQ(ctxs.size(), 2u);
	for (const auto &c : ctxs) {
		EXPECT_EQ(c.count("r-xR--"), 1u) << "the TA's code";
		EXPECT_GE(c.count("rw-RW-"), 2u) << "its data and stack, the loader's stack and data";
		EXPECT_EQ(c.count("r-x---"), 1u) << "the loader's code";
	}
	auto pas = [](const std::multimap<std::string, uint64_t> &c, const std::string &f) {
		std::set<uint64_t> s;
		auto [b, e] = c.equal_range(f);

		for (auto it = b; it != e; ++it)
			s.insert(it->second);
		return s;
	};
	EXPECT_EQ(pas(ctxs[0], "r-xR--"), pas(ctxs[1], "r-xR--"));
	EXPECT_EQ(pas(ctxs[0], "r--R--"), pas(ctxs[1], "r--R--"));
	for (uint64_t pa : pas(ctxs[0], "rw-RW-"))
		EXPECT_EQ(pas(ctxs[1], "rw-RW-").count(pa), 0u) << std::hex << pa;
	for (uint64_t pa : pas(ctxs[0], "r-x---"))
		EXPECT_EQ(pas(ctxs[1], "r-x---").count(pa), 0u) << std::hex << pa;
	TEEC_CloseSession(&s[0]);
	TEEC_CloseSession(&s[1]);
}

// The TA opens itself depth times, each entry nested in the one before on
// this thread: four user-TA entries may nest, a fifth is refused.
TEST_F(UserTaTest, FifthNestedEntryIsRefused)
{
	const struct {
		uint32_t depth;
		result expect;
	} chains[] = {
		{ 3, { TEEC_SUCCESS, TEEC_ORIGIN_TRUSTED_APP } },
		{ 4, { TEEC_ERROR_OUT_OF_MEMORY, TEEC_ORIGIN_TRUSTED_APP } },
	};
	TEEC_Session s;

	ASSERT_EQ(open(&s, kit64_uuid).res, TEEC_SUCCESS);
	for (const auto &c : chains) {
		SCOPED_TRACE(c.depth);
		TEEC_Operation op = {};

		op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE,
						 TEEC_NONE);
		op.params[0].value = { c.depth, 0 };
		EXPECT_EQ(invoke(&s, KIT_TA_CMD_CALL, &op), c.expect);
		EXPECT_EQ(regions(kit64_uuid).size(), 1u) << "the chain's instances outlived it";
	}
	TEEC_CloseSession(&s);
}

// A TA flagged concurrent is still entered by one thread at a time: its
// call back into itself is refused as busy rather than run on the stack
// the outer entry is using.
TEST_F(UserTaTest, ConcurrentTaIsEnteredOnceAtATime)
{
	TEEC_Session s;
	TEEC_Operation op = {};

	ASSERT_EQ(open(&s, concurrent_uuid).res, TEEC_SUCCESS);
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
	op.params[0].value = { 1, 0 };
	EXPECT_EQ(invoke(&s, KIT_TA_CMD_CALL, &op),
		  (result{ TEEC_ERROR_BUSY, TEEC_ORIGIN_TRUSTED_APP }));
	EXPECT_EQ(op.params[1].value.a, (uint32_t)TEEC_ORIGIN_TEE);
	EXPECT_TRUE(serves(concurrent_uuid));
	TEEC_CloseSession(&s);
}

// Opens of one single-instance TA from both cores at once: one loads it,
// the other waits for the load and joins the same context.
TEST_F(UserTaTest, OpensRacingForASingleInstanceShareItsLoad)
{
	TEEC_Context cores[2];
	TEEC_Session s[2][8];
	std::atomic<int> failed{ 0 };

	ASSERT_EQ(TEEC_InitializeContext("mirel@0", &cores[0]), TEEC_SUCCESS);
	ASSERT_EQ(TEEC_InitializeContext("mirel@1", &cores[1]), TEEC_SUCCESS);
	for (int round = 0; round < 8; round++) {
		auto opener = [&](int c) {
			uint32_t origin = 0;

			if (TEEC_OpenSession(&cores[c], &s[c][round], &concurrent_uuid,
					     TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin))
				failed++;
		};
		std::thread t(opener, 1);
		opener(0);
		t.join();
		ASSERT_EQ(failed.load(), 0);
		EXPECT_EQ(regions(concurrent_uuid).size(), 1u);
		TEEC_CloseSession(&s[0][round]);
		TEEC_CloseSession(&s[1][round]);
		EXPECT_TRUE(regions(concurrent_uuid).empty());
	}
	TEEC_FinalizeContext(&cores[1]);
	TEEC_FinalizeContext(&cores[0]);
}

TEST_F(UserTaTest, LoaderCallsKeepTheirContract)
{
	TEEC_Operation op = {};

	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	ASSERT_EQ(invoke(&images, TA_IMAGES_CMD_CONTRACT, &op).res, TEEC_SUCCESS);
	EXPECT_EQ(op.params[0].value.a, 0u) << "first failing check at line of user_ta_services.cpp";
	EXPECT_TRUE(serves(kit32_uuid));
}

TEST_F(UserTaTest, OpensThatCannotLoad)
{
	const TEEC_UUID nowhere = { 0x0badc0de, 1, 2, { 3, 4, 5, 6, 7, 8, 9, 10 } };
	const std::vector<uint8_t> kit = user_file("kit_ta_aarch64.elf");
	const struct {
		const char *what;
		std::function<void()> arrange;
		TEEC_UUID uuid;
		result expect;
	} cases[] = {
		{ "a UUID in no store: the last store's answer", [] {}, nowhere,
		  { TEEC_ERROR_ITEM_NOT_FOUND, TEEC_ORIGIN_TEE } },
		{ "flags outside the mask", [] {}, bad_flags_uuid,
		  { TEEC_ERROR_BAD_FORMAT, TEEC_ORIGIN_TEE } },
		{ "an image whose end-of-image check fails at its close",
		  [&] { serve_image(kit64_uuid, kit, TA_IMAGES_CLOSE_FAILURE); }, kit64_uuid,
		  { TA_IMAGES_CLOSE_FAILURE, TEEC_ORIGIN_TEE } },
	};

	ASSERT_FALSE(kit.empty());
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		TEEC_Session s;

		c.arrange();
		EXPECT_EQ(open(&s, c.uuid), c.expect);
		serve_image(kit64_uuid, {});
		EXPECT_TRUE(regions(c.uuid).empty());
	}
	EXPECT_TRUE(serves(kit64_uuid));
}

// Broken images, each served in place of the AArch64 kit TA: every open
// fails and the kernel, with the TAs it has loaded, carries on.
TEST_F(UserTaTest, MalformedImagesFailTheOpen)
{
	using mutation = std::function<void(std::vector<uint8_t> &)>;
	const std::vector<uint8_t> kit = user_file("kit_ta_aarch64.elf");
	auto ehdr = [](std::vector<uint8_t> &i) { return (Elf64_Ehdr *)i.data(); };
	auto phdr = [&](std::vector<uint8_t> &i, size_t n) {
		return (Elf64_Phdr *)(i.data() + ehdr(i)->e_phoff) + n;
	};
	// The n-th loaded segment.
	auto load = [&](std::vector<uint8_t> &i, size_t n) -> Elf64_Phdr * {
		for (size_t k = 0; k < ehdr(i)->e_phnum; k++)
			if (phdr(i, k)->p_type == PT_LOAD && !n--)
				return phdr(i, k);
		return nullptr;
	};
	const struct {
		const char *what;
		mutation m;
		TEEC_Result expect;
	} cases[] = {
		{ "not ELF", [](auto &i) { i[1] = 'X'; }, TEEC_ERROR_BAD_FORMAT },
		{ "cut inside the ELF header", [](auto &i) { i.resize(40); }, TEEC_ERROR_BAD_FORMAT },
		{ "cut inside the program headers",
		  [&](auto &i) { i.resize(ehdr(i)->e_phoff + 20); }, TEEC_ERROR_BAD_FORMAT },
		{ "cut in the middle", [](auto &i) { i.resize(i.size() / 2); },
		  TEEC_ERROR_BAD_FORMAT },
		{ "a segment past the end of the file",
		  [&](auto &i) { load(i, 1)->p_offset += 16 * 4096; }, TEEC_ERROR_BAD_FORMAT },
		{ "overlapping segments",
		  [&](auto &i) { load(i, 1)->p_vaddr = load(i, 0)->p_vaddr + 4096; },
		  TEEC_ERROR_BAD_FORMAT },
		{ "a segment of a terabyte",
		  [&](auto &i) { load(i, 1)->p_memsz = 1ull << 40; }, TEEC_ERROR_BAD_FORMAT },
		{ "a file size that wraps",
		  [&](auto &i) { load(i, 0)->p_filesz = ~0ull - 100; }, TEEC_ERROR_BAD_FORMAT },
		{ "65535 program headers",
		  [&](auto &i) { ehdr(i)->e_phnum = 0xffff; }, TEEC_ERROR_BAD_FORMAT },
		{ "the entry outside the code",
		  [&](auto &i) { ehdr(i)->e_entry = 1ull << 32; }, TEEC_ERROR_BAD_FORMAT },
	};
	TEEC_Session live;
	TEEC_Session s;

	ASSERT_GT(kit.size(), sizeof(Elf64_Ehdr));
	ASSERT_EQ(open(&live, kit32_uuid).res, TEEC_SUCCESS);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<uint8_t> img = kit;

		c.m(img);
		serve_image(kit64_uuid, img);
		EXPECT_EQ(open(&s, kit64_uuid), (result{ c.expect, TEEC_ORIGIN_TEE }));
	}
	// One TA's image offered for another.
	serve_image(hello_uuid, kit);
	EXPECT_EQ(open(&s, hello_uuid), (result{ TEEC_ERROR_SECURITY, TEEC_ORIGIN_TEE }));
	serve_image(hello_uuid, {});

	EXPECT_TRUE(regions(kit64_uuid).empty());
	EXPECT_TRUE(serves(kit64_uuid));
	TEEC_Operation op = {};
	op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
	EXPECT_EQ(invoke(&live, KIT_TA_CMD_ARCH, &op).res, TEEC_SUCCESS);
	EXPECT_EQ(op.params[0].value.a, 4u);
	TEEC_CloseSession(&live);
}

} // namespace
