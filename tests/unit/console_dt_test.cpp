// Choosing the console from the device tree.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <console.h>
#include <drivers/serial.h>
#include <kernel/dt.h>
#include <libfdt.h>
#include <tee_api_types.h>
#include <trace.h>

#include "fake_thread.h"

namespace {

// Builds a small tree: /chosen or /secure-chosen with an optional
// stdout-path, /aliases { serial0 = "/soc/serial@400e0000" }, and that node.
struct tree_spec {
	const char *chosen_name;	// null: no chosen node
	const char *stdout_path;	// null: no property
};

// Checks use EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns the tree.
std::vector<char> build_tree(const tree_spec &t)
{
	std::vector<char> fdt(4096);
	void *p = fdt.data();

	EXPECT_EQ(fdt_create(p, (int)fdt.size()), 0);
	EXPECT_EQ(fdt_finish_reservemap(p), 0);
	EXPECT_EQ(fdt_begin_node(p, ""), 0);
	// Without a chosen node stdout_path is ignored, since there is nowhere to put it.
	if (t.chosen_name) {
		EXPECT_EQ(fdt_begin_node(p, t.chosen_name), 0);
		if (t.stdout_path)
			EXPECT_EQ(fdt_property_string(p, "stdout-path", t.stdout_path), 0);
		EXPECT_EQ(fdt_end_node(p), 0);
	}
	// libfdt looks up a path without a leading slash through this node, so "serial0" leads to the
	// node built below.
	EXPECT_EQ(fdt_begin_node(p, "aliases"), 0);
	EXPECT_EQ(fdt_property_string(p, "serial0", "/soc/serial@400e0000"), 0);
	EXPECT_EQ(fdt_end_node(p), 0);
	EXPECT_EQ(fdt_begin_node(p, "soc"), 0);
	EXPECT_EQ(fdt_begin_node(p, "serial@400e0000"), 0);
	EXPECT_EQ(fdt_property_string(p, "compatible", "kv,vaskq7-uart"), 0);
	// Closes the serial node; the next two calls close soc and the root.
	EXPECT_EQ(fdt_end_node(p), 0);
	EXPECT_EQ(fdt_end_node(p), 0);
	EXPECT_EQ(fdt_end_node(p), 0);
	EXPECT_EQ(fdt_finish(p), 0);
	return fdt;
}

struct node_case {
	const char *name;
	tree_spec tree;
	TEE_Result res;
	const char *path;	// expected path copy (success only)
	const char *params;	// expected parameter copy, null for none
	// Whether a message logged after the call still reaches the capture.
	bool console_kept;
	// Exact text captured during the call itself, empty when nothing may be printed.
	const char *log;
};

// Text after the colon becomes the parameters. No colon gives a null pointer, while a colon with
// nothing behind it gives an empty string. "no_path" and "no_chosen" return the same code, but
// only a chosen node that lacks the property switches the console off.
const node_case node_cases[] = {
	{ "path", { "chosen", "/soc/serial@400e0000" }, TEE_SUCCESS, "/soc/serial@400e0000",
	  nullptr, true, "" },
	{ "alias_with_params", { "chosen", "serial0:115200n8" }, TEE_SUCCESS,
	  "/soc/serial@400e0000", "115200n8", true, "" },
	{ "path_with_empty_params", { "chosen", "/soc/serial@400e0000:" }, TEE_SUCCESS,
	  "/soc/serial@400e0000", "", true, "" },
	{ "secure_chosen", { "secure-chosen", "serial0" }, TEE_SUCCESS, "/soc/serial@400e0000",
	  nullptr, true, "" },
	{ "no_path", { "chosen", nullptr }, TEE_ERROR_ITEM_NOT_FOUND, nullptr, nullptr, false,
	  "I/TC: Switching off console\r\n" },
	{ "bad_path", { "chosen", "/soc/serial@0:115200n8" }, TEE_ERROR_GENERIC, nullptr, nullptr,
	  true, "" },
	{ "bad_alias", { "chosen", "serial9" }, TEE_ERROR_GENERIC, nullptr, nullptr, true, "" },
	{ "no_chosen", { nullptr, nullptr }, TEE_ERROR_ITEM_NOT_FOUND, nullptr, nullptr, true, "" },
};

// gtest finds this by argument-dependent lookup and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const node_case &c, std::ostream *os) { *os << c.name; }

class ConsoleNode : public testing::TestWithParam<node_case> {
protected:
	// A case may leave the console switched off, so each one starts from fresh fake state.
	void SetUp() override { fake::reset(); }
};

TEST_P(ConsoleNode, FromTree)
{
	const node_case &c = GetParam();
	std::vector<char> fdt = build_tree(c.tree);
	fake::capture_console console;
	int offs = -1;
	// Marker values showing that a failing call leaves its outputs alone. They point at literals,
	// so they may be freed only after a success has replaced them.
	char *path = (char *)"untouched";
	char *params = (char *)"untouched";

	TEE_Result res = get_console_node_from_dt(fdt.data(), &offs, &path, &params);

	EXPECT_EQ(res, c.res);
	if (res == TEE_SUCCESS) {
		// Comparing with a lookup by full path shows that an alias ends at the real node's offset.
		EXPECT_EQ(offs, fdt_path_offset(fdt.data(), "/soc/serial@400e0000"));
		EXPECT_STREQ(path, c.path);
		if (c.params)
			EXPECT_STREQ(params, c.params);
		else
			EXPECT_EQ(params, nullptr);
		// Both strings are copies owned by the caller. params may be null, which free() accepts.
		free(path);
		free(params);
	} else {
		EXPECT_EQ(offs, -1);
		EXPECT_STREQ(path, "untouched");
		EXPECT_STREQ(params, "untouched");
	}

	// The info line goes out on the console being switched off.
	EXPECT_EQ(console.text, c.log);
	// Drops what the call printed, so the next check sees only the probe message.
	console.text.clear();
	IMSG("after");
	EXPECT_EQ(console.text, c.console_kept ? "I/TC: after\r\n" : "");
}

// The names become part of the test names, where gtest allows only letters, digits and underscores
// and needs each to be unique.
INSTANTIATE_TEST_SUITE_P(Table, ConsoleNode, testing::ValuesIn(node_cases),
			 [](const testing::TestParamInfo<node_case> &i) { return i.param.name; });

TEST(ConsoleNodeOut, OptionalOutputs)
{
	fake::reset();
	std::vector<char> fdt = build_tree({ "chosen", "serial0:115200n8" });

	// Each output pointer may be null when the caller only wants the result code. A null tree
	// counts as not found.
	EXPECT_EQ(get_console_node_from_dt(fdt.data(), nullptr, nullptr, nullptr), TEE_SUCCESS);
	EXPECT_EQ(get_console_node_from_dt(nullptr, nullptr, nullptr, nullptr),
		  TEE_ERROR_ITEM_NOT_FOUND);
}

// This build's UART driver offers no serial_driver, so the board's tree
// keeps the early console and only a tree without a path switches it off.
TEST(ConfigureConsole, KeepsConsoleUnlessSwitchedOff)
{
	fake::reset();
	// The fake board is given a raw pointer into these buffers, so both must outlive the configure
	// calls.
	std::vector<char> with_path = build_tree({ "chosen", "serial0:115200n8" });
	std::vector<char> without_path = build_tree({ "chosen", nullptr });
	fake::capture_console console;

	fake::board().dt = with_path.data();
	configure_console_from_dt();
	IMSG("kept");
	// The capture is not cleared between steps, so each expectation holds the whole log so far.
	EXPECT_EQ(console.text, "I/TC: kept\r\n");

	fake::board().dt = nullptr;
	configure_console_from_dt();
	IMSG("still");
	EXPECT_EQ(console.text, "I/TC: kept\r\nI/TC: still\r\n");

	fake::board().dt = without_path.data();
	configure_console_from_dt();
	IMSG("gone");
	// "gone" is absent because the console went off right after its own notice.
	EXPECT_EQ(console.text, "I/TC: kept\r\nI/TC: still\r\nI/TC: Switching off console\r\n");
}

}  // namespace

namespace {

// What the fake driver's init was last given; the test below reads both.
struct serial_chip *made_chip;
std::string made_with;

// Returns the same static chip on every call, which lets the test compare made_chip with a fresh
// call. Its operation table is zeroed and holds no callbacks.
struct serial_chip *fake_dev_alloc(void)
{
	static const struct serial_ops ops = {};
	static struct serial_chip chip = { .ops = &ops };

	return &chip;
}

int fake_dev_init(struct serial_chip *dev, const void *fdt, int offs, const char *params)
{
	made_chip = dev;
	// Building a std::string from a null pointer is undefined, so null is stored as an empty
	// string and the two look alike afterwards.
	made_with = params ? params : "";
	return 0;
}

// The chip is static, so there is nothing to release.
void fake_dev_free(struct serial_chip *dev) {}

const struct serial_driver fake_serial = { fake_dev_alloc, fake_dev_init, fake_dev_free };

// The node's driver makes the console device only when it is a UART
// driver that carries a serial_driver.
TEST(ConfigureConsole, ByTheNodesUartDriver)
{
	std::vector<char> fdt = build_tree({ "chosen", "serial0:115200n8" });
	// Of the three drivers only this one meets both conditions. "other" carries the serial driver
	// under the wrong type, and "bare" has the right type but no serial driver.
	const struct dt_driver uart = { "uart", DT_DRIVER_UART, nullptr, &fake_serial, nullptr };
	const struct dt_driver other = { "other", DT_DRIVER_NOTYPE, nullptr, &fake_serial, nullptr };
	const struct dt_driver bare = { "bare", DT_DRIVER_UART, nullptr, nullptr, nullptr };

	for (const struct dt_driver *drv : { &other, &bare }) {
		fake::reset();
		fake::capture_console console;

		// Cleared each round so that a pointer left from an earlier init cannot hide a wrong call.
		made_chip = nullptr;
		fake::board().dt = fdt.data();
		fake::board().dt_driver = drv;
		configure_console_from_dt();
		IMSG("kept");
		EXPECT_EQ(console.text, "I/TC: kept\r\n") << drv->name;
		EXPECT_EQ(made_chip, nullptr) << drv->name;
	}

	fake::reset();
	fake::capture_console console;

	fake::board().dt = fdt.data();
	fake::board().dt_driver = &uart;
	configure_console_from_dt();
	// The notice appears in the capture, so it is printed before the output moves to the new
	// device. No message is sent after the switch.
	EXPECT_EQ(console.text, "I/TC: Switching console to device: /soc/serial@400e0000\r\n");
	EXPECT_EQ(made_chip, fake_dev_alloc());
	EXPECT_EQ(made_with, "115200n8");
	// Takes the fake chip out of use so it does not stay the console after this test.
	register_serial_console(nullptr);
}

}  // namespace
