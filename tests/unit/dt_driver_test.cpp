// Driver probing with a table of fake drivers: queueing, passes with
// deferral, providers and phandle lookups, and the final-pass report.
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kernel/dt.h>
#include <kernel/dt_driver.h>
#include <libfdt.h>
#include <trace.h>

#include "../../core/kernel/dt_cache.h"
#include "fake_trace_lines.h"
#include "fdt_builder.h"

// The embedded tree is each test's own: written in place, then cached as
// at boot.
extern "C" {
// libfdt wants a blob to start on an 8-byte boundary, hence the alignment. Its address is the same
// in each test, which matters to install(): the node cache tells blobs apart by address, not by
// contents.
alignas(8) uint8_t embedded_secure_dtb[16384];
}

namespace {

// What a fake driver's probe does on a node, by node name: the scripted
// results in turn (the last one repeats), after an optional action whose
// result, when not success, is returned instead.
struct script {
	// Must hold at least one entry, since fake_probe indexes with size() - 1. The default makes a
	// node without a script of its own probe successfully.
	std::vector<TEE_Result> results = { TEE_SUCCESS };
	std::function<TEE_Result(const void *fdt, int node)> action;
	size_t calls = 0;
};

// Keyed by the node's name without its path, so two nodes of the same name would share one script
// and one call count.
std::map<std::string, script> scripts;
// "driver:node" for every probe call, in order.
std::vector<std::string> probe_log;

// Shared by the fake drivers that have a probe, so compat_data is what tells them apart in the
// log. The call is counted and logged before the action runs, which keeps deferred and failed
// attempts visible in probe_log.
TEE_Result fake_probe(const void *fdt, int node, const void *compat_data)
{
	std::string name = fdt_get_name(fdt, node, nullptr);
	// Creates a default script on a node's first probe, so tests set up just the nodes that must
	// misbehave.
	script &s = scripts[name];
	// With two results, call 0 takes index 0, call 1 takes index 1, and call 2 takes min(2, 1) = 1
	// again.
	TEE_Result res = s.results[std::min(s.calls, s.results.size() - 1)];

	s.calls++;
	probe_log.push_back(std::string((const char *)compat_data) + ":" + name);
	if (s.action) {
		TEE_Result r = s.action(fdt, node);

		// TEE_SUCCESS is zero, so a failing or deferring action wins over the scripted result.
		if (r)
			return r;
	}
	return res;
}

// The numbers rise in the order the tests rely on: alpha stands before beta when the table is
// searched, and dup1 before dup2, which is why the panic message names fake_dup2 as the second
// hit.
#define DT_DRIVER_ORDER_fake_alpha 90100
#define DT_DRIVER_ORDER_fake_beta 90200
#define DT_DRIVER_ORDER_fake_clk 90300
#define DT_DRIVER_ORDER_fake_rst 90400
#define DT_DRIVER_ORDER_fake_noprobe 90500
#define DT_DRIVER_ORDER_fake_clk_b 90600
#define DT_DRIVER_ORDER_fake_dup1 90700
#define DT_DRIVER_ORDER_fake_dup2 90800

// The empty entry closes the match table, so a driver can list any number of strings. The driver's
// name is the id as text, and this is the name that the expected trace lines contain.
#define FAKE_DRIVER(id, type_, ...) \
	const struct dt_device_match id##_match[] = { __VA_ARGS__, {} }; \
	DEFINE_DT_DRIVER(id) = { .name = #id, .type = (type_), .match_table = id##_match, \
				 .driver = nullptr, .probe = fake_probe }

#define M(compat, drv) { .compatible = (compat), .compat_data = (drv) }

// Both strings carry the same log tag, so "alpha:first" does not tell which of the two matched.
FAKE_DRIVER(fake_alpha, DT_DRIVER_NOTYPE, M("test,alpha", "alpha"), M("test,alpha2", "alpha"));
FAKE_DRIVER(fake_beta, DT_DRIVER_NOTYPE, M("test,beta", "beta"));
// "test,dual" is also claimed by fake_rst. The types differ, so both drivers probe such a node;
// fake_dup1 and fake_dup2 share both string and type, which panics.
FAKE_DRIVER(fake_clk, DT_DRIVER_CLK, M("test,clk", "clk"), M("test,dual", "clk"));
FAKE_DRIVER(fake_rst, DT_DRIVER_RSTCTRL, M("test,dual", "rst"));
// Written out without FAKE_DRIVER to leave .probe unset. A node matching it must pass through
// probing without a log entry or an error.
const struct dt_device_match fake_noprobe_match[] = { M("test,noprobe", "noprobe"), {} };
DEFINE_DT_DRIVER(fake_noprobe) = { .name = "fake_noprobe", .type = DT_DRIVER_NOTYPE,
				   .match_table = fake_noprobe_match };
FAKE_DRIVER(fake_clk_b, DT_DRIVER_CLK, M("test,clk-b", "clk_b"));
FAKE_DRIVER(fake_dup1, DT_DRIVER_CLK, M("test,dup", "dup1"));
FAKE_DRIVER(fake_dup2, DT_DRIVER_CLK, M("test,dup", "dup2"));

// A device handed out by the fake providers: who gave it, with what.
struct fake_device {
	// -1 is no valid node offset, so a device that give_device did not fill can't be mistaken for
	// one from the root, whose offset is 0.
	int provider_node = -1;
	int consumer_node = -1;
	std::vector<uint32_t> args;
	void *priv = nullptr;
};

// The lookups hand their output pointer through to this callback, so whatever a test passes as the
// device must be a fake_device.
TEE_Result give_device(struct dt_pargs *pargs, void *priv, void *out)
{
	fake_device *d = (fake_device *)out;

	// This is the node the phandle points at, which need not be the node that registered: for pin
	// control it is the child configuration node.
	d->provider_node = pargs->phandle_node;
	d->consumer_node = pargs->consumer_node;
	// Replaces the arguments of an earlier lookup, so one fake_device can serve several lookups in
	// a test. With args_count 0 the vector ends up empty.
	d->args.assign(pargs->args, pargs->args + pargs->args_count);
	d->priv = priv;
	return TEE_SUCCESS;
}

// Scripts, log, trace lines, probe lists and node cache are global, so the fixture resets them
// around each test. A test builds a tree, passes it to install(), sets its scripts and then starts
// probing.
class DtProbe : public testing::Test {
protected:
	void SetUp() override
	{
		scripts.clear();
		probe_log.clear();
		fake_trace::lines().clear();
	}
	void TearDown() override
	{
		// Each test has to end with lists that can be released successfully. EXPECT_DEATH runs its
		// statement in a child process, so entries left by a call that panics there are still
		// queued here.
		EXPECT_EQ(release_probe_lists(), TEE_SUCCESS);
		release_cached_node_info();
	}

	// Makes tree the embedded one, with its node cache.
	const void *install(const std::vector<char> &tree)
	{
		EXPECT_LE(tree.size(), sizeof(embedded_secure_dtb));
		memcpy(embedded_secure_dtb, tree.data(), tree.size());
		// Called after the copy because the blob is validated on first use, and the buffer is all
		// zeros until then.
		const void *fdt = get_embedded_dt();

		// Dropped before building, whether or not get_embedded_dt() has just made a cache. A cache
		// of the previous tree would match this buffer's address and answer with that tree's
		// offsets.
		release_cached_node_info();
		dt_cache_build(fdt);
		return fdt;
	}

	// A missing path fails the test with the path in the message, and the negative libfdt error is
	// passed on to the caller.
	int node(const char *path)
	{
		int offs = fdt_path_offset(embedded_secure_dtb, path);

		EXPECT_GE(offs, 0) << path;
		return offs;
	}
};

using strings = std::vector<std::string>;

// Nodes are queued in tree order and taken from the newest end, so the log runs from "dual" back
// to "secdis". One matching driver per type probes a node: "first" matches alpha and beta but is
// logged once.
TEST_F(DtProbe, QueueingByStatusAndCompatible)
{
	fdt_builder b;

	b.begin("");
	// Disabled for both worlds, so it is not queued. The next node has no "status" and keeps its
	// non-secure use, which is enough to be probed.
	b.begin("disabled").str("compatible", "test,alpha").str("status", "disabled").end();
	b.begin("secdis").str("compatible", "test,alpha").str("secure-status", "disabled").end();
	b.begin("second").strs("compatible", { "test,unknown", "test,beta" }).end();
	b.begin("first").strs("compatible", { "test,alpha2", "test,beta" }).end();
	b.begin("dual").str("compatible", "test,dual").end();
	b.begin("noprobe").str("compatible", "test,noprobe").end();
	b.begin("nocompat").end();
	b.begin("unknown").str("compatible", "test,unknown").end();
	// A bus is probed by a driver of its own, which queues the children. That is why "child" comes
	// after the nodes queued from the root, and "off" not at all.
	b.begin("soc").str("compatible", "simple-bus");
	b.begin("child").str("compatible", "test,beta").end();
	b.begin("off").str("compatible", "test,beta").str("status", "disabled").end();
	b.end();
	b.end();
	install(b.finish());

	EXPECT_EQ(probe_dt_drivers_early(), TEE_SUCCESS);
	// Newest first within a pass; the bus's child waits for the next.
	EXPECT_EQ(probe_log, (strings{ "rst:dual", "clk:dual", "alpha:first", "beta:second",
				       "alpha:secdis", "beta:child" }));
	EXPECT_TRUE(fake_trace::texts(TRACE_ERROR).empty());

	// Queued again by another bus: not probed twice.
	probe_log.clear();
	// The node is already probed, so this succeeds without queueing it. A node with no
	// "compatible" is accepted in the same way, and the final pass finds nothing to do.
	EXPECT_EQ(dt_driver_maybe_add_probe_node(embedded_secure_dtb, node("/first")), TEE_SUCCESS);
	EXPECT_EQ(dt_driver_maybe_add_probe_node(embedded_secure_dtb, node("/nocompat")),
		  TEE_SUCCESS);
	EXPECT_EQ(probe_dt_drivers(), TEE_SUCCESS);
	EXPECT_TRUE(probe_log.empty());
}

// A node can turn out to be disabled when its driver looks at it. Such an entry leaves the queue
// like a successful one.
TEST_F(DtProbe, ProbeResultsSortEntries)
{
	fdt_builder b;

	b.begin("");
	b.begin("gone").str("compatible", "test,alpha").end();
	b.begin("ok").str("compatible", "test,beta").end();
	b.end();
	install(b.finish());
	scripts["gone"].results = { TEE_ERROR_NODE_DISABLED };

	EXPECT_EQ(probe_dt_drivers_early(), TEE_SUCCESS);
	EXPECT_EQ(probe_log, (strings{ "beta:ok", "alpha:gone" }));
	// A disabled answer is no failure: the final pass is content.
	EXPECT_EQ(probe_dt_drivers(), TEE_SUCCESS);
	EXPECT_TRUE(fake_trace::texts(TRACE_ERROR).empty());
}

// a consumes b's clock, b consumes c's, c needs cryptography: nothing
// probes before cryptography starts; then c, then b (its second deferral
// behind it), then a in the pass b succeeded in.
TEST_F(DtProbe, DeferralChainResolvesAfterCrypto)
{
	fdt_builder b;

	b.begin("");
	// The first cell is a phandle and the second its argument: 2 is node b, and 21 is what
	// give_device should receive. The same holds for b's { 3, 31 }, which points at c.
	b.begin("a").str("compatible", "test,alpha").u32s("clocks", { 2, 21 }).end();
	b.begin("b").str("compatible", "test,clk").u32s("phandle", { 2 });
	b.u32s("#clock-cells", { 1 }).u32s("clocks", { 3, 31 }).end();
	b.begin("c").str("compatible", "test,clk-b").u32s("phandle", { 3 });
	b.u32s("#clock-cells", { 1 }).end();
	b.end();
	const void *fdt = install(b.finish());
	fake_device a_clk;
	fake_device b_clk;

	// The inner lambda copies the pointer, so it can outlive this call inside scripts. The device
	// it points to has to live as long as probing goes on.
	auto consume = [](fake_device *dev) {
		return [dev](const void *f, int n) {
			return dt_driver_device_from_node_idx_prop("clocks", f, n, 0, DT_DRIVER_CLK,
								   dev);
		};
	};
	auto provide = [](const void *f, int n) {
		return dt_driver_register_provider(f, n, give_device, nullptr, DT_DRIVER_CLK);
	};
	scripts["a"].action = consume(&a_clk);
	// b registers itself after it has its own clock. A deferred attempt thus leaves no provider
	// behind that would let a succeed too early.
	scripts["b"].action = [&](const void *f, int n) {
		TEE_Result res = consume(&b_clk)(f, n);

		return res ? res : provide(f, n);
	};
	// c is gated by cryptography in the same way: without it, c defers, no provider appears and
	// the whole chain waits.
	scripts["c"].action = [&](const void *f, int n) {
		TEE_Result res = dt_driver_get_crypto();

		return res ? res : provide(f, n);
	};

	EXPECT_EQ(dt_driver_get_crypto(), TEE_ERROR_DEFER_DRIVER_INIT);
	EXPECT_EQ(probe_dt_drivers_early(), TEE_SUCCESS);
	// One pass and no more: nothing succeeded in it, so another could not help. The early stage
	// returns success with all three still queued.
	EXPECT_EQ(probe_log, (strings{ "clk_b:c", "clk:b", "alpha:a" }));

	dt_driver_crypt_init_complete();
	EXPECT_EQ(dt_driver_get_crypto(), TEE_SUCCESS);
	probe_log.clear();
	EXPECT_EQ(probe_dt_drivers(), TEE_SUCCESS);
	// Deferred entries go back in reverse, so this starts with a. First pass: a and b defer, c
	// succeeds. The order flips again for the second pass: b finds c, then a finds b.
	EXPECT_EQ(probe_log, (strings{ "alpha:a", "clk:b", "clk_b:c", "clk:b", "alpha:a" }));
	// One attempt in the early stage and two after cryptography started.
	EXPECT_EQ(scripts["b"].calls, 3u);
	EXPECT_EQ(b_clk.provider_node, node("/c"));
	EXPECT_EQ(b_clk.consumer_node, node("/b"));
	EXPECT_EQ(b_clk.args, (std::vector<uint32_t>{ 31 }));
	EXPECT_EQ(a_clk.provider_node, node("/b"));
	EXPECT_EQ(a_clk.args, (std::vector<uint32_t>{ 21 }));
	EXPECT_TRUE(fake_trace::texts(TRACE_ERROR).empty());

	// Completion may be signalled once; a second call trips the assertion.
	EXPECT_DEATH(dt_driver_crypt_init_complete(), "!tee_crypt_is_ready");

	// After the lists are released no provider is left.
	EXPECT_EQ(release_probe_lists(), TEE_SUCCESS);
	EXPECT_EQ(dt_driver_get_provider_by_phandle(2, DT_DRIVER_CLK), nullptr);
	EXPECT_EQ(dt_driver_device_from_node_idx_prop("clocks", fdt, node("/a"), 0,
						      DT_DRIVER_CLK, &a_clk),
		  TEE_ERROR_DEFER_DRIVER_INIT);
}

// The same deferral is accepted in the early stage, since a later stage may resolve it, and is
// fatal in the main one, after which nobody would retry.
TEST_F(DtProbe, EarlyLeavesDeferralsMainPanicsOnThem)
{
	fdt_builder b;

	b.begin("").begin("stuck").str("compatible", "test,alpha").end().end();
	install(b.finish());
	scripts["stuck"].results = { TEE_ERROR_DEFER_DRIVER_INIT };

	EXPECT_EQ(probe_dt_drivers_early(), TEE_SUCCESS);
	// The code in the message is the deferral result itself. The panic happens in the child
	// process, so here the node is still queued and can be probed again below.
	EXPECT_DEATH(probe_dt_drivers(), "E: Probe sequence result: 0x80000000\n");
	// Leave the lists releasable.
	scripts["stuck"].results = { TEE_SUCCESS };
	EXPECT_EQ(probe_dt_drivers(), TEE_SUCCESS);
}

TEST_F(DtProbe, FailuresAreReportedAtTheFinalPass)
{
	fdt_builder b;

	b.begin("");
	b.begin("f").str("compatible", "test,alpha").end();
	b.begin("g").str("compatible", "test,beta").end();
	b.end();
	install(b.finish());
	scripts["f"].results = { TEE_ERROR_GENERIC };
	scripts["g"].results = { TEE_ERROR_OUT_OF_MEMORY };

	// Processing ends with success: the failures are only recorded.
	EXPECT_EQ(probe_dt_drivers_early(), TEE_SUCCESS);
	// g was queued last and so is probed first. Failures are logged at once, in probing order.
	EXPECT_EQ(fake_trace::texts(TRACE_ERROR),
		  (strings{ "Failed to probe fake_beta on node g: 0xffff000c",
			    "Failed to probe fake_alpha on node f: 0xffff0000" }));
	// The final report walks the recorded failures newest first, so f comes before g, the reverse
	// of the log above. The sequence result is 0 because processing itself went well; the recorded
	// failures alone cause the panic.
	EXPECT_DEATH(probe_dt_drivers(), "E: Probe sequence result: 0\n"
					 "E: \\|- Driver fake_alpha on node f failed\n"
					 "E: \\|- Driver fake_beta on node g failed\n"
					 "Panic");
}

TEST_F(DtProbe, TwoDriversOfOneTypeOnOneStringPanic)
{
	fdt_builder b;

	b.begin("").begin("x").str("compatible", "test,dup").end().end();
	install(b.finish());

	// Both drivers have type DT_DRIVER_CLK, printed as 2. The panic comes during matching of the
	// node, with the first driver already chosen.
	EXPECT_DEATH(probe_dt_drivers_early(), "E: Driver fake_dup2 multi hit on type 2\nPanic");
}

// Probes a node directly, without the queue, and considers drivers of the requested type.
TEST_F(DtProbe, ProbeOneNodeByType)
{
	fdt_builder b;

	b.begin("");
	b.begin("p").strs("compatible", { "test,clk", "test,clk-b" }).end();
	b.begin("q").strs("compatible", { "test,alpha" }).end();
	b.begin("r").end();
	b.end();
	const void *fdt = install(b.finish());

	// The first string's driver answers "not mine": the next string's
	// driver probes the node, and no failure is left for the final pass.
	scripts["p"].results = { TEE_ERROR_ITEM_NOT_FOUND, TEE_SUCCESS };
	EXPECT_EQ(dt_driver_probe_device_by_node(fdt, node("/p"), DT_DRIVER_CLK), TEE_SUCCESS);
	// Both drivers read the same script, as it goes by node name: the first call takes "not
	// found", the second takes success.
	EXPECT_EQ(probe_log, (strings{ "clk:p", "clk_b:p" }));
	// A driver does match q, but it has no type, so a search for a clock driver passes it over. r
	// has no "compatible" to match at all.
	EXPECT_EQ(dt_driver_probe_device_by_node(fdt, node("/q"), DT_DRIVER_CLK),
		  TEE_ERROR_ITEM_NOT_FOUND);
	EXPECT_EQ(dt_driver_probe_device_by_node(fdt, node("/r"), DT_DRIVER_CLK),
		  TEE_ERROR_ITEM_NOT_FOUND);
	EXPECT_EQ(probe_dt_drivers(), TEE_SUCCESS);
	EXPECT_TRUE(fake_trace::texts(TRACE_ERROR).empty());
}

TEST_F(DtProbe, FindCompatibleDriverInTableOrder)
{
	fdt_builder b;

	b.begin("");
	b.begin("u").strs("compatible", { "test,beta", "test,alpha2" }).end();
	b.begin("bus").str("compatible", "simple-bus").end();
	b.begin("none").str("compatible", "test,unknown").end();
	b.end();
	const void *fdt = install(b.finish());
	const struct dt_driver *drv = dt_find_compatible_driver(fdt, node("/u"));

	// The table's order decides, not the node's.
	ASSERT_NE(drv, nullptr);
	EXPECT_STREQ(drv->name, "fake_alpha");
	// This driver is not one of the fakes; it is the built-in bus driver that queues children in
	// the first test.
	drv = dt_find_compatible_driver(fdt, node("/bus"));
	ASSERT_NE(drv, nullptr);
	EXPECT_STREQ(drv->name, "simple-bus");
	EXPECT_EQ(dt_find_compatible_driver(fdt, node("/none")), nullptr);
}

/*
 * Providers and lookups
 */

class DtLookup : public DtProbe {
protected:
	const void *fdt = nullptr;

	void SetUp() override
	{
		// Runs first because it clears the global state; install() then puts this fixture's tree
		// in place.
		DtProbe::SetUp();
		fdt_builder b;

		b.begin("");
		b.begin("a").u32s("phandle", { 1 }).u32s("#clock-cells", { 1 }).end();
		b.begin("b").u32s("phandle", { 2 }).u32s("#clock-cells", { 1 }).end();
		b.begin("nocells").u32s("phandle", { 3 }).end();
		b.begin("pinctrl").u32s("phandle", { 4 });
		// A consumer refers to this child by phandle 5, while the provider is registered on its
		// parent, whose own phandle is 4.
		b.begin("cfg").u32s("phandle", { 5 }).end();
		b.end();
		b.begin("intc").u32s("phandle", { 6 }).u32s("#interrupt-cells", { 3 }).end();
		b.begin("fw").u32s("phandle", { 7 }).u32s("#access-controller-cells", { 1 }).end();
		// Has a valid cell count, so a refusal to register it can come from nothing but its
		// phandle.
		b.begin("allones").u32s("phandle", { 0xffffffff }).u32s("#clock-cells", { 0 }).end();
		b.begin("pmic").u32s("phandle", { 8 });
		b.begin("ldo").end();
		b.end();
		b.begin("dev");
		b.u32s("clocks", { 1, 11, 2, 22 });
		// An empty entry takes a single cell, so entry 1 starts at cell 1.
		b.u32s("holes", { 0, 2, 22 });
		b.u32s("unknown_first", { 0x99, 11, 2, 22 });
		b.u32s("truncated", { 2 });
		b.u32s("nocells_first", { 3, 2, 22 });
		b.u32s("pinctrl-0", { 5 });
		// Two entries of three cells each, with no phandle in front; the controller is named
		// separately by the caller.
		b.u32s("interrupts", { 0, 5, 4, 0, 6, 4 });
		b.u32s("access-controllers", { 7, 1, 7, 2 });
		// One full entry, then a zero where the next phandle belongs.
		b.u32s("zero_fw", { 7, 1, 0 });
		b.end();
		b.end();
		fdt = install(b.finish());
	}

	TEE_Result provide(const char *path, enum dt_driver_type type, void *priv = nullptr)
	{
		return dt_driver_register_provider(fdt, node(path), give_device, priv, type);
	}

	TEE_Result clock(const char *prop, unsigned int idx, fake_device *d)
	{
		return dt_driver_device_from_node_idx_prop(prop, fdt, node("/dev"), idx,
							   DT_DRIVER_CLK, d);
	}
};

// Rows that expect an error leave out the last two members, which are then null and zero and are
// not read.
struct clock_case {
	const char *name;
	bool a_registered;
	bool b_registered;
	const char *prop;
	// Counts entries, not cells. In <1 11 2 22>, index 1 means skipping phandle 1 and the one cell
	// its node asks for, which leads to cell 2. If the skipped phandle's node or its cell count
	// can't be found, the position is unknown and the lookup fails with a generic error; at the
	// wanted index an unknown phandle just defers.
	unsigned int idx;
	TEE_Result res;
	const char *provider;	// success: the device's provider node
	uint32_t arg;
};

// "clocks" = <&a 11 &b 22>, "holes" = <0 &b 22>, "unknown_first" =
// <0x99 11 &b 22>, "truncated" = <&b>, "nocells_first" = <&nocells &b 22>.
const clock_case clock_cases[] = {
	{ "first", true, true, "clocks", 0, TEE_SUCCESS, "/a", 11 },
	{ "second", true, true, "clocks", 1, TEE_SUCCESS, "/b", 22 },
	{ "second_provider_missing", true, false, "clocks", 1, TEE_ERROR_DEFER_DRIVER_INIT },
	{ "first_provider_missing", false, true, "clocks", 0, TEE_ERROR_DEFER_DRIVER_INIT },
	// a's cells are read from its node to step over its entry.
	{ "step_over_unregistered", false, true, "clocks", 1, TEE_SUCCESS, "/b", 22 },
	{ "past_the_end", true, true, "clocks", 2, TEE_ERROR_ITEM_NOT_FOUND },
	{ "missing_property", true, true, "nothing", 0, TEE_ERROR_ITEM_NOT_FOUND },
	{ "empty_entry", true, true, "holes", 0, TEE_ERROR_ITEM_NOT_FOUND },
	{ "after_empty_entry", true, true, "holes", 1, TEE_SUCCESS, "/b", 22 },
	{ "bad_phandle_stepped_over", true, true, "unknown_first", 1, TEE_ERROR_GENERIC },
	{ "bad_phandle_wanted", true, true, "unknown_first", 0, TEE_ERROR_DEFER_DRIVER_INIT },
	{ "arguments_past_the_end", true, true, "truncated", 0, TEE_ERROR_ITEM_NOT_FOUND },
	{ "no_cell_count", true, true, "nocells_first", 1, TEE_ERROR_GENERIC },
};

// Found by googletest through the argument's namespace, so it has to stay beside the type. Without
// it a failure would print the struct's raw bytes.
void PrintTo(const clock_case &c, std::ostream *os) { *os << c.name; }

// Takes the parameter interface alone: DtLookup is already a testing::Test, and TestWithParam
// would bring in a second one.
class DtClockLookup : public DtLookup, public testing::WithParamInterface<clock_case> {};

TEST_P(DtClockLookup, ByIndex)
{
	const clock_case &c = GetParam();
	fake_device d;

	if (c.a_registered)
		ASSERT_EQ(provide("/a", DT_DRIVER_CLK), TEE_SUCCESS);
	if (c.b_registered)
		ASSERT_EQ(provide("/b", DT_DRIVER_CLK), TEE_SUCCESS);
	EXPECT_EQ(clock(c.prop, c.idx, &d), c.res);
	// The device is checked on success alone, as no other outcome promises to fill it.
	if (c.res == TEE_SUCCESS) {
		EXPECT_EQ(d.provider_node, node(c.provider));
		EXPECT_EQ(d.consumer_node, node("/dev"));
		EXPECT_EQ(d.args, (std::vector<uint32_t>{ c.arg }));
	}
}

INSTANTIATE_TEST_SUITE_P(Table, DtClockLookup, testing::ValuesIn(clock_cases),
			 [](const testing::TestParamInfo<clock_case> &i) { return i.param.name; });

TEST_F(DtLookup, ProviderRegistration)
{
	int marker1 = 0;
	int marker2 = 0;
	fake_device d;

	// No "#clock-cells", a phandle of all ones: refused.
	EXPECT_EQ(provide("/nocells", DT_DRIVER_CLK), TEE_ERROR_GENERIC);
	EXPECT_EQ(provide("/allones", DT_DRIVER_CLK), TEE_ERROR_GENERIC);
	// No phandle: found by node only.
	EXPECT_EQ(provide("/dev", DT_DRIVER_NOTYPE), TEE_SUCCESS);
	// NOTYPE needs no cell count either, so /dev can register although it has neither property.
	EXPECT_NE(dt_driver_get_provider_by_node(node("/dev"), DT_DRIVER_NOTYPE), nullptr);
	EXPECT_EQ(dt_driver_get_provider_by_phandle(0, DT_DRIVER_CLK), nullptr);

	// The newer registration of a phandle and type hides the older.
	ASSERT_EQ(provide("/a", DT_DRIVER_CLK, &marker1), TEE_SUCCESS);
	ASSERT_EQ(provide("/a", DT_DRIVER_CLK, &marker2), TEE_SUCCESS);
	struct dt_driver_provider *prv = dt_driver_get_provider_by_phandle(1, DT_DRIVER_CLK);

	ASSERT_NE(prv, nullptr);
	// The addresses of the two markers tell the registrations apart, though node, phandle and
	// callback are the same.
	EXPECT_EQ(dt_driver_provider_priv_data(prv), &marker2);
	EXPECT_EQ(dt_driver_get_provider_by_node(node("/a"), DT_DRIVER_CLK), prv);
	// The type is part of the key: a clock provider does not answer for a reset controller with
	// the same phandle.
	EXPECT_EQ(dt_driver_get_provider_by_phandle(1, DT_DRIVER_RSTCTRL), nullptr);
	EXPECT_EQ(clock("clocks", 0, &d), TEE_SUCCESS);
	EXPECT_EQ(d.priv, &marker2);
}

TEST_F(DtLookup, CellCountsByType)
{
	EXPECT_EQ(fdt_get_dt_driver_cells(fdt, node("/a"), DT_DRIVER_CLK), 1);
	EXPECT_EQ(fdt_get_dt_driver_cells(fdt, node("/intc"), DT_DRIVER_INTERRUPT), 3);
	EXPECT_EQ(fdt_get_dt_driver_cells(fdt, node("/fw"), DT_DRIVER_FIREWALL), 1);
	// A type that has a cell-count property reports its absence as an error, while the types in
	// the loop below have no such property and count as 0. For a type with no rule the function
	// panics.
	EXPECT_EQ(fdt_get_dt_driver_cells(fdt, node("/a"), DT_DRIVER_RSTCTRL), -FDT_ERR_NOTFOUND);
	for (enum dt_driver_type t : { DT_DRIVER_NOTYPE, DT_DRIVER_I2C, DT_DRIVER_PINCTRL,
				       DT_DRIVER_REGULATOR, DT_DRIVER_NVMEM })
		EXPECT_EQ(fdt_get_dt_driver_cells(fdt, node("/a"), t), 0) << t;
	EXPECT_DEATH(fdt_get_dt_driver_cells(fdt, node("/a"), DT_DRIVER_UART), "Panic");
}

// The phandle in "pinctrl-0" leads to /pinctrl/cfg, which nobody registers. The lookup goes up to
// the parent for the provider and still hands the callback the configuration node.
TEST_F(DtLookup, PinctrlProviderIsTheParent)
{
	fake_device d;

	EXPECT_EQ(dt_driver_device_from_node_idx_prop("pinctrl-0", fdt, node("/dev"), 0,
						      DT_DRIVER_PINCTRL, &d),
		  TEE_ERROR_DEFER_DRIVER_INIT);
	ASSERT_EQ(provide("/pinctrl", DT_DRIVER_PINCTRL), TEE_SUCCESS);
	EXPECT_EQ(dt_driver_device_from_node_idx_prop("pinctrl-0", fdt, node("/dev"), 0,
						      DT_DRIVER_PINCTRL, &d),
		  TEE_SUCCESS);
	EXPECT_EQ(d.provider_node, node("/pinctrl/cfg"));
	EXPECT_TRUE(d.args.empty());
}

TEST_F(DtLookup, EntriesWithoutPhandle)
{
	fake_device d;
	int dev = node("/dev");
	auto irq = [&](const char *prop, unsigned int idx) {
		// Phandle 6 is /intc; the property contributes the argument cells alone.
		return dt_driver_device_from_node_idx_prop_phandle(prop, fdt, dev, idx,
								   DT_DRIVER_INTERRUPT, 6, &d);
	};

	EXPECT_EQ(irq("interrupts", 0), TEE_ERROR_DEFER_DRIVER_INIT);
	ASSERT_EQ(provide("/intc", DT_DRIVER_INTERRUPT), TEE_SUCCESS);
	EXPECT_EQ(irq("interrupts", 1), TEE_SUCCESS);
	EXPECT_EQ(d.provider_node, node("/intc"));
	// Each entry has three cells, so index 1 covers cells 3 to 5. Index 2 would start at cell 6,
	// which is the end of the property.
	EXPECT_EQ(d.args, (std::vector<uint32_t>{ 0, 6, 4 }));
	EXPECT_EQ(irq("interrupts", 2), TEE_ERROR_ITEM_NOT_FOUND);
	EXPECT_EQ(irq("nothing", 0), TEE_ERROR_ITEM_NOT_FOUND);
	// An invalid node offset is a different error from a missing property, which counts as an item
	// not found.
	EXPECT_EQ(dt_driver_device_from_node_idx_prop_phandle("interrupts", fdt, -5, 0,
							      DT_DRIVER_INTERRUPT, 6, &d),
		  TEE_ERROR_GENERIC);
}

// The provider is found by the position in the tree, with no property or phandle involved, so the
// device gets no arguments.
TEST_F(DtLookup, DeviceFromParent)
{
	fake_device d;
	int ldo = node("/pmic/ldo");

	EXPECT_EQ(dt_driver_device_from_parent(fdt, ldo, DT_DRIVER_REGULATOR, &d),
		  TEE_ERROR_DEFER_DRIVER_INIT);
	ASSERT_EQ(provide("/pmic", DT_DRIVER_REGULATOR), TEE_SUCCESS);
	EXPECT_EQ(dt_driver_device_from_parent(fdt, ldo, DT_DRIVER_REGULATOR, &d), TEE_SUCCESS);
	EXPECT_EQ(d.provider_node, node("/pmic"));
	EXPECT_EQ(d.consumer_node, ldo);
	EXPECT_TRUE(d.args.empty());
	// Offset 0 is the root, which has no parent to ask.
	EXPECT_EQ(dt_driver_device_from_parent(fdt, 0, DT_DRIVER_REGULATOR, &d),
		  TEE_ERROR_GENERIC);
}

TEST_F(DtLookup, CountDevices)
{
	// Any value but zero, to show that the count is written even when the call defers.
	unsigned int n = 99;
	int dev = node("/dev");

	EXPECT_EQ(dt_driver_count_devices("access-controllers", fdt, dev, DT_DRIVER_FIREWALL, &n),
		  TEE_ERROR_DEFER_DRIVER_INIT);
	EXPECT_EQ(n, 0u);
	ASSERT_EQ(provide("/fw", DT_DRIVER_FIREWALL), TEE_SUCCESS);
	EXPECT_EQ(dt_driver_count_devices("access-controllers", fdt, dev, DT_DRIVER_FIREWALL, &n),
		  TEE_SUCCESS);
	// { 7, 1, 7, 2 } is two entries of a phandle and one cell each.
	EXPECT_EQ(n, 2u);
	// When counting, a zero phandle makes the property invalid, unlike in a lookup by index, where
	// it is an empty entry.
	EXPECT_EQ(dt_driver_count_devices("zero_fw", fdt, dev, DT_DRIVER_FIREWALL, &n),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(dt_driver_count_devices("nothing", fdt, dev, DT_DRIVER_FIREWALL, &n),
		  TEE_ERROR_ITEM_NOT_FOUND);
}

}  // namespace
