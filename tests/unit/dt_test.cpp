// Device-tree access: node status, cell and "reg" readers, the device
// summary, and the node cache against libfdt's own searches (small trees
// and the board's embedded tree).
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kernel/dt.h>
#include <libfdt.h>
#include <trace.h>

#include "../../core/kernel/dt_cache.h"
#include "fake_mmu.h"
#include "fake_trace_lines.h"
#include "fdt_builder.h"

extern "C" {
// Declared without a size because the blob is defined elsewhere; its length is in its own header.
extern const uint8_t embedded_secure_dtb[];
// libfdt's own searches behind the cache's hooks.
int __real_fdt_parent_offset(const void *fdt, int nodeoffset);
// The linker's --wrap option supplies these names: calls to the plain name reach the wrapper,
// while __real_ names the original function.
int __real_fdt_node_offset_by_phandle(const void *fdt, uint32_t phandle);
void *__real_realloc(void *p, size_t size);

// Fails the allocation numbered fail_realloc_at (1 for the next one).
static int fail_realloc_at;

// Counts down one per call and fails when it reaches zero: with 2, the first call passes and the
// second returns null. The counter is then 0, so later calls pass until it is set again.
void *__wrap_realloc(void *p, size_t size)
{
	// Testing for zero first keeps an unarmed counter from being decremented below zero.
	if (fail_realloc_at && !--fail_realloc_at)
		return nullptr;
	return __real_realloc(p, size);
}
}

namespace {

constexpr paddr_t no_reg = DT_INFO_INVALID_REG;
constexpr size_t no_size = DT_INFO_INVALID_REG_SIZE;

// Unlike the libfdt call, a missing path fails the test here; the negative error is still
// returned.
int node(const std::vector<char> &fdt, const char *path)
{
	int offs = fdt_path_offset(fdt.data(), path);

	EXPECT_GE(offs, 0) << path;
	return offs;
}

// Every node of a tree in tree order.
std::vector<int> all_nodes(const void *fdt)
{
	// Offsets come out ascending with the root at 0, and a walk through libfdt alone, so the list
	// does not depend on the cache under test.
	std::vector<int> out;
	int depth = 0;

	// Past the root's end libfdt answers an offset at depth -1.
	for (int n = 0; n >= 0 && depth >= 0; n = fdt_next_node(fdt, n, &depth))
		out.push_back(n);
	return out;
}

// Drops whatever cache a test left, on any blob.
class DtCache : public testing::Test {
protected:
	void TearDown() override
	{
		release_cached_node_info();
		// An armed failure that was not used up would otherwise hit an unrelated allocation in a
		// later test.
		fail_realloc_at = 0;
	}
};

/*
 * Status
 */

struct status_case {
	const char *name;
	const char *status;	// null: absent; "" with len 0 below
	int status_len;		// -1: the string with its NUL
	const char *secure_status;
	// Same convention as status_len, so a row can state an empty or unterminated string.
	int secure_len;
	// Bit 1 is DT_STATUS_OK_NSEC and bit 2 is DT_STATUS_OK_SEC: 3 means usable by both worlds, 0
	// by neither.
	int want;
};

// Without "secure-status" the secure world follows "status", so "disabled" alone gives 0 and
// adding "okay" gives 2. An empty property counts as okay. The comparison covers the terminating
// NUL, so neither "okayish" nor four bytes of "okay" match.
const status_case status_cases[] = {
	{ "none", nullptr, -1, nullptr, -1, 3 },
	{ "disabled", "disabled", -1, nullptr, -1, 0 },
	{ "disabled_secure_okay", "disabled", -1, "okay", -1, 2 },
	{ "okay_secure_disabled", "okay", -1, "disabled", -1, 1 },
	{ "ok", "ok", -1, nullptr, -1, 3 },
	{ "empty_status", "", 0, nullptr, -1, 3 },
	{ "longer_than_okay", "okayish", -1, nullptr, -1, 0 },
	{ "prefix_of_okay", "o", -1, nullptr, -1, 0 },
	{ "okay_without_nul", "okay", 4, nullptr, -1, 0 },
	{ "secure_okay_only", nullptr, -1, "okay", -1, 3 },
	{ "secure_disabled_only", nullptr, -1, "disabled", -1, 1 },
	{ "disabled_secure_empty", "disabled", -1, "", 0, 2 },
};

void PrintTo(const status_case &c, std::ostream *os) { *os << c.name; }

class DtStatus : public testing::TestWithParam<status_case> {};

TEST_P(DtStatus, FromStatusAndSecureStatus)
{
	const status_case &c = GetParam();
	fdt_builder b;

	b.begin("").begin("dev");
	// Null leaves the property out, which is a different case from an empty one. A length of -1
	// becomes the string's length plus its NUL, 5 for "okay".
	if (c.status)
		b.raw("status", c.status, c.status_len < 0 ? (int)strlen(c.status) + 1 : c.status_len);
	if (c.secure_status)
		b.raw("secure-status", c.secure_status,
		      c.secure_len < 0 ? (int)strlen(c.secure_status) + 1 : c.secure_len);
	b.end().end();
	std::vector<char> fdt = b.finish();

	EXPECT_EQ(fdt_get_status(fdt.data(), node(fdt, "/dev")), c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, DtStatus, testing::ValuesIn(status_cases),
			 [](const testing::TestParamInfo<status_case> &i) { return i.param.name; });

/*
 * Cell readers
 */

TEST(DtCells, ReadPaddrAndSize)
{
	// Cells in a blob are big-endian, so the arrays are converted to look as they would in a
	// property.
	const fdt32_t two[] = { cpu_to_fdt32(0x1), cpu_to_fdt32(0x2345) };
	const fdt32_t zero_high[] = { cpu_to_fdt32(0), cpu_to_fdt32(0x1000) };
	const uint32_t *p2 = (const uint32_t *)two;

	EXPECT_EQ(fdt_read_paddr(p2, 1), 0x1u);
	// The first cell is the high half: (0x1 << 32) + 0x2345. Addresses have one or two cells; 0
	// and 3 give the invalid value.
	EXPECT_EQ(fdt_read_paddr(p2, 2), 0x100002345u);
	EXPECT_EQ(fdt_read_paddr(p2, 0), no_reg);
	EXPECT_EQ(fdt_read_paddr(p2, 3), no_reg);
	EXPECT_EQ(fdt_read_size(p2, 1), 0x1u);
	// A two-cell size is accepted when its high cell is zero, whatever the width of size_t. Here
	// the high cell is 1.
	EXPECT_EQ(fdt_read_size(p2, 2), no_size);
	EXPECT_EQ(fdt_read_size((const uint32_t *)zero_high, 2), 0x1000u);

	// No size cells: nothing is read, so a pointer just past the end of an
	// array is fine (ASan would report the read otherwise).
	uint32_t *end = (uint32_t *)malloc(4) + 1;

	// The pointer lies past the four allocated bytes, so a single read would be out of bounds.
	EXPECT_EQ(fdt_read_size(end, 0), 0u);
	free(end - 1);
}

// One tree for the "reg" readers: parents of every cell layout.
std::vector<char> reg_tree()
{
	fdt_builder b;

	// Applies to the root's direct children: two address cells and two size cells per entry. Every
	// other group below sets its own counts, as they are not inherited.
	b.begin("").u32s("#address-cells", { 2 }).u32s("#size-cells", { 2 });
	b.begin("wide").u32s("reg", { 0x1, 0x2, 0x0, 0x1000 }).end();
	b.begin("highsize").u32s("reg", { 0x0, 0x1000, 0x1, 0x0 }).end();
	// Holds an address but no size, so the address can be read while whatever needs a complete
	// entry fails.
	b.begin("short").u32s("reg", { 0x0, 0x1000 }).end();
	b.begin("noreg").end();
	b.begin("bus").u32s("#address-cells", { 1 }).u32s("#size-cells", { 1 });
	b.begin("two").u32s("reg", { 0x4000, 0x100, 0x5000, 0x200 }).strs("reg-names", { "a", "b" }).end();
	b.begin("one").u32s("reg", { 0x6000, 0x10 }).end();
	b.begin("tiny").u32s("reg", { 0x6000 }).end();
	b.end();
	b.begin("i2c").u32s("#address-cells", { 1 }).u32s("#size-cells", { 0 });
	b.begin("pmic").u32s("reg", { 0x33 }).end();
	b.end();
	// Without the properties the defaults apply: two address cells and one size cell, so the child
	// has address 0x7000 and size 0x20.
	b.begin("nocells");
	b.begin("child").u32s("reg", { 0x0, 0x7000, 0x20 }).end();
	b.end();
	// A valid count for libfdt, but wider than an address the readers can return.
	b.begin("three").u32s("#address-cells", { 3 }).u32s("#size-cells", { 1 });
	b.begin("child").u32s("reg", { 0x0, 0x0, 0x1, 0x10 }).end();
	b.end();
	b.end();
	return b.finish();
}

struct reg_case {
	const char *path;
	paddr_t base;		// fdt_reg_base_address
	size_t size;		// fdt_reg_size
	// The return code; when it is not 0, the next two members are unused and the outputs must stay
	// untouched.
	int idx0;		// fdt_get_reg_props_by_index(0)
	paddr_t idx0_base;
	size_t idx0_size;
	paddr_t info_reg;	// fdt_fill_device_info, cache on
	size_t info_size;
};

// The readers differ in strictness. For /short the base address is found, as its two cells are
// there, but the lookup by index wants a whole entry and reports a bad value. /highsize fails
// there as well, because its size has a nonzero high cell.
const reg_case reg_cases[] = {
	{ "/wide", 0x100000002, 0x1000, 0, 0x100000002, 0x1000, 0x100000002, 0x1000 },
	{ "/highsize", 0x1000, no_size, -FDT_ERR_BADVALUE, 0, 0, 0x1000, no_size },
	{ "/short", 0x1000, no_size, -FDT_ERR_BADVALUE, 0, 0, no_reg, no_size },
	{ "/noreg", no_reg, no_size, -FDT_ERR_NOTFOUND, 0, 0, no_reg, no_size },
	// Two entries: the summary reads "reg" only when it holds one entry.
	{ "/bus/two", 0x4000, 0x100, 0, 0x4000, 0x100, no_reg, no_size },
	{ "/bus/one", 0x6000, 0x10, 0, 0x6000, 0x10, 0x6000, 0x10 },
	{ "/bus/tiny", 0x6000, no_size, -FDT_ERR_BADVALUE, 0, 0, no_reg, no_size },
	// No size cells (I2C): an address and size 0, never a cell past "reg".
	{ "/i2c/pmic", 0x33, no_size, 0, 0x33, 0, 0x33, no_size },
	{ "/nocells/child", 0x7000, 0x20, 0, 0x7000, 0x20, 0x7000, 0x20 },
	{ "/three/child", no_reg, no_size, -FDT_ERR_BADVALUE, 0, 0, no_reg, no_size },
};

void PrintTo(const reg_case &c, std::ostream *os) { *os << c.path; }

// Each path runs with and without the cache, chosen by the second member of the tuple. The cache
// has to go in TearDown since it refers to a blob that lives in the test body.
class DtReg : public testing::TestWithParam<std::tuple<reg_case, bool>> {
protected:
	void TearDown() override { release_cached_node_info(); }
};

// The readers answer the same with and without the cache, except the
// summary of a node with several entries (uncached, it reads the first).
TEST_P(DtReg, Readers)
{
	const reg_case &c = std::get<0>(GetParam());
	bool cached = std::get<1>(GetParam());
	std::vector<char> fdt = reg_tree();
	const void *f = fdt.data();
	int n = node(fdt, c.path);

	if (cached)
		dt_cache_build(f);
	// Makes sure the run exercises the intended path: a cache that was not built would let the
	// cached variants pass through libfdt. Both outputs may be null.
	ASSERT_EQ(fdt_find_cached_parent_reg_cells(f, n, nullptr, nullptr), cached ? 0 : -1);

	EXPECT_EQ(fdt_reg_base_address(f, n), c.base);
	EXPECT_EQ(fdt_reg_size(f, n), c.size);

	// Recognizable values, to show below that a failed call writes neither output.
	paddr_t base = 0xdead;
	size_t size = 0xdead;

	EXPECT_EQ(fdt_get_reg_props_by_index(f, n, 0, &base, &size), c.idx0);
	if (!c.idx0) {
		EXPECT_EQ(base, c.idx0_base);
		EXPECT_EQ(size, c.idx0_size);
	} else {
		EXPECT_EQ(base, 0xdeadu);
		EXPECT_EQ(size, 0xdeadu);
	}

	struct dt_node_info info = {};

	fdt_fill_device_info(f, &info, n);
	if (cached) {
		EXPECT_EQ(info.reg, c.info_reg);
		EXPECT_EQ(info.reg_size, c.info_size);
	} else {
		// Uncached, the summary equals what the two single readers return, so it needs no columns
		// of its own.
		EXPECT_EQ(info.reg, c.base);
		EXPECT_EQ(info.reg_size, c.size);
	}
}

INSTANTIATE_TEST_SUITE_P(Table, DtReg,
			 testing::Combine(testing::ValuesIn(reg_cases), testing::Bool()),
			 [](const testing::TestParamInfo<std::tuple<reg_case, bool>> &i) {
				 // Test names may not contain a slash, so "/bus/two" becomes "bus_two_cached": the
				 // leading slash is skipped and the others are replaced.
				 std::string s = std::get<0>(i.param).path + 1;

				 for (char &ch : s)
					 if (ch == '/')
						 ch = '_';
				 return s + (std::get<1>(i.param) ? "_cached" : "_uncached");
			 });

TEST(DtRegIndex, EntriesNamesAndOptionalOutputs)
{
	std::vector<char> fdt = reg_tree();
	const void *f = fdt.data();
	int two = node(fdt, "/bus/two");
	paddr_t base = 0;
	size_t size = 0;

	// One address and one size cell per entry, so entry 1 starts at cell 2: 0x5000, 0x200. Entry 2
	// would start at cell 4, the end of the property.
	EXPECT_EQ(fdt_get_reg_props_by_index(f, two, 1, &base, &size), 0);
	EXPECT_EQ(base, 0x5000u);
	EXPECT_EQ(size, 0x200u);
	EXPECT_EQ(fdt_get_reg_props_by_index(f, two, 2, &base, &size), -FDT_ERR_BADVALUE);
	EXPECT_EQ(fdt_get_reg_props_by_index(f, two, -1, &base, &size), -FDT_ERR_BADVALUE);
	EXPECT_EQ(fdt_get_reg_props_by_index(f, two, 1, nullptr, nullptr), 0);

	base = 0;
	// The position of "b" in "reg-names" is 1, and that index is looked up in "reg". A node
	// without "reg-names", like /bus/one, can't be searched by name.
	EXPECT_EQ(fdt_get_reg_props_by_name(f, two, "b", &base, nullptr), 0);
	EXPECT_EQ(base, 0x5000u);
	EXPECT_EQ(fdt_get_reg_props_by_name(f, two, "c", &base, nullptr), -FDT_ERR_NOTFOUND);
	EXPECT_EQ(fdt_get_reg_props_by_name(f, node(fdt, "/bus/one"), "a", &base, nullptr),
		  -FDT_ERR_NOTFOUND);
	// The root has no parent.
	EXPECT_EQ(fdt_get_reg_props_by_index(f, 0, 0, &base, &size), -FDT_ERR_NOTFOUND);
}

// The caller gives the number of cells and the parent's counts are not used. The whole property
// has to be exactly that long, so /wide with its four cells is refused.
TEST(DtRegNcells, WholeRegAsOneAddress)
{
	std::vector<char> fdt = reg_tree();
	const void *f = fdt.data();

	fake_trace::lines().clear();
	EXPECT_EQ(fdt_reg_base_ncells(f, node(fdt, "/short"), 2), 0x1000u);
	EXPECT_EQ(fdt_reg_base_ncells(f, node(fdt, "/i2c/pmic"), 1), 0x33u);
	EXPECT_TRUE(fake_trace::texts(TRACE_ERROR).empty());
	EXPECT_EQ(fdt_reg_base_ncells(f, node(fdt, "/wide"), 2), no_reg);
	EXPECT_EQ(fdt_reg_base_ncells(f, node(fdt, "/noreg"), 1), no_reg);
	EXPECT_EQ(fake_trace::texts(TRACE_ERROR),
		  (std::vector<std::string>{ "Wrong reg cells number on node wide",
					     "Wrong reg cells number on node noreg" }));
}

TEST(DtUint32, Readers)
{
	fdt_builder b;

	b.begin("").begin("dev");
	// One cell, several cells and a present but empty property: the three lengths on which the
	// readers differ.
	b.u32s("one", { 5 }).u32s("three", { 1, 2, 3 }).raw("empty", nullptr, 0);
	b.end().end();
	std::vector<char> fdt = b.finish();
	const void *f = fdt.data();
	int n = node(fdt, "/dev");
	uint32_t v = 0;
	uint32_t a[3] = {};

	EXPECT_EQ(fdt_read_uint32(f, n, "one", &v), 0);
	EXPECT_EQ(v, 5u);
	// Reading a single value requires exactly one cell; a longer property is refused, not cut
	// short.
	EXPECT_EQ(fdt_read_uint32(f, n, "three", &v), -FDT_ERR_BADLAYOUT);
	EXPECT_EQ(fdt_read_uint32(f, n, "empty", &v), -FDT_ERR_BADLAYOUT);
	EXPECT_EQ(fdt_read_uint32(f, n, "missing", &v), -FDT_ERR_NOTFOUND);
	EXPECT_EQ(fdt_read_uint32_array(f, n, "three", a, 3), 0);
	// Packs the three cells into one number, 1 * 100 + 2 * 10 + 3, so one check covers values and
	// order.
	EXPECT_EQ(a[0] * 100 + a[1] * 10 + a[2], 123u);
	// The count has to equal the property's length, even when fewer cells are wanted.
	EXPECT_EQ(fdt_read_uint32_array(f, n, "three", a, 2), -FDT_ERR_BADLAYOUT);
	EXPECT_EQ(fdt_read_uint32_index(f, n, "three", 2, &v), 0);
	EXPECT_EQ(v, 3u);
	EXPECT_EQ(fdt_read_uint32_index(f, n, "three", 3, &v), -FDT_ERR_BADLAYOUT);
	EXPECT_EQ(fdt_read_uint32_index(f, n, "missing", 0, &v), -FDT_ERR_NOTFOUND);
	// More lenient than fdt_read_uint32: it takes the first cell of a longer property and falls
	// back to the default when there is none.
	EXPECT_EQ(fdt_read_uint32_default(f, n, "three", 9), 1u);
	EXPECT_EQ(fdt_read_uint32_default(f, n, "empty", 9), 9u);
	EXPECT_EQ(fdt_read_uint32_default(f, n, "missing", 9), 9u);
	EXPECT_TRUE(dt_have_prop(f, n, "empty"));
	EXPECT_FALSE(dt_have_prop(f, n, "missing"));
}

TEST(DtDeviceInfo, ClockResetInterruptAndStatus)
{
	fdt_builder b;

	b.begin("").u32s("#address-cells", { 1 }).u32s("#size-cells", { 1 });
	b.begin("clk").u32s("phandle", { 1 }).u32s("#clock-cells", { 1 }).end();
	// The phandle comes first, so the clock number is the second cell, 7, and the second entry is
	// not used. The reset number 3 is found in the same way.
	b.begin("full").u32s("reg", { 0x100, 0x10 }).u32s("clocks", { 1, 7, 1, 8 });
	b.u32s("resets", { 1, 3 }).u32s("interrupts", { 0, 5, 4 }).str("status", "disabled");
	b.str("secure-status", "okay").end();
	// A phandle without its cell: nothing to read after it.
	b.begin("bare").u32s("clocks", { 1 }).u32s("resets", { 1 }).end();
	b.end();
	std::vector<char> fdt = b.finish();
	struct dt_node_info info;

	// Filled with a pattern so that a field the function forgot to set would show up, including
	// type and prio, which must come back as zero.
	memset(&info, 0x5a, sizeof(info));
	fdt_fill_device_info(fdt.data(), &info, node(fdt, "/full"));
	EXPECT_EQ(info.status, DT_STATUS_OK_SEC);
	EXPECT_EQ(info.reg, 0x100u);
	EXPECT_EQ(info.reg_size, 0x10u);
	EXPECT_EQ(info.clock, 7);
	EXPECT_EQ(info.reset, 3);
	// No interrupt controller in this build.
	EXPECT_EQ(info.interrupt, DT_INFO_INVALID_INTERRUPT);
	EXPECT_EQ(info.type, 0u);
	EXPECT_EQ(info.prio, 0u);

	memset(&info, 0x5a, sizeof(info));
	fdt_fill_device_info(fdt.data(), &info, node(fdt, "/bare"));
	// No status property at all means usable by both worlds.
	EXPECT_EQ(info.status, DT_STATUS_OK_NSEC | DT_STATUS_OK_SEC);
	EXPECT_EQ(info.reg, no_reg);
	EXPECT_EQ(info.reg_size, no_size);
	EXPECT_EQ(info.clock, DT_INFO_INVALID_CLOCK);
	EXPECT_EQ(info.reset, DT_INFO_INVALID_RESET);
}

/*
 * Node cache
 */

// A tree of n numbered nodes three levels deep, every other one with a
// phandle (descending, so the phandle order is not the tree order), and
// parents with and without cell counts.
std::vector<char> wide_tree(int n)
{
	fdt_builder b(65536);
	// Counts the nodes made so far without the root, and is also the source of the phandles.
	int made = 0;

	b.begin("").u32s("phandle", { 0x7777 });
	for (int i = 0; made < n; i++) {
		std::string bus = "bus" + std::to_string(i);

		b.begin(bus.c_str());
		// Odd buses state their counts and even ones rely on the defaults, so the cache has to
		// handle both.
		if (i % 2)
			b.u32s("#address-cells", { 1 }).u32s("#size-cells", { 0 });
		made++;
		for (int j = 0; j < 8 && made < n; j++) {
			std::string dev = "dev" + std::to_string(j);

			b.begin(dev.c_str());
			// For example, node 1 gets phandle 999 and node 3 gets 997. The values stay unique as
			// long as fewer than 1000 nodes are made; leaves count up from 5000, clear of that
			// range.
			if (made % 2)
				b.u32s("phandle", { (uint32_t)(1000 - made) });
			made++;
			// A full bus is 10 nodes: itself, eight devices and this leaf. 300 nodes therefore
			// make 30 buses.
			if (j == 0 && made < n) {
				b.begin("leaf").u32s("phandle", { (uint32_t)(5000 + made) }).end();
				made++;
			}
			b.end();
		}
		b.end();
	}
	b.end();
	return b.finish();
}

// For every node: the cache answers, and agrees with libfdt's own search,
// for the parent, the parent's cell counts and the phandle.
void expect_cache_agrees(const void *f)
{
	std::vector<int> nodes = all_nodes(f);

	for (int n : nodes) {
		// -1 marks an output as unwritten, since it is neither a node offset nor a valid cell
		// count.
		int parent = -1;
		int ac = -1;
		int sc = -1;
		int real_parent = __real_fdt_parent_offset(f, n);

		// The root has no parent and no cache entry, so the direct query misses and the hooked
		// function has to give libfdt's own error.
		if (n == 0) {
			EXPECT_EQ(fdt_find_cached_parent_node(f, n, &parent), -1);
			EXPECT_EQ(fdt_parent_offset(f, n), real_parent);
			continue;
		}
		// The direct query proves that the cache holds the node; the hooked call after it could
		// also be right through its fallback.
		ASSERT_EQ(fdt_find_cached_parent_node(f, n, &parent), 0) << n;
		EXPECT_EQ(parent, real_parent) << n;
		EXPECT_EQ(fdt_parent_offset(f, n), real_parent) << n;
		ASSERT_EQ(fdt_find_cached_parent_reg_cells(f, n, &ac, &sc), 0) << n;
		EXPECT_EQ(ac, fdt_address_cells(f, real_parent)) << n;
		EXPECT_EQ(sc, fdt_size_cells(f, real_parent)) << n;

		uint32_t ph = fdt_get_phandle(f, n);
		int found = -1;

		// 0 means the node has no phandle.
		if (!ph)
			continue;
		ASSERT_EQ(fdt_find_cached_node_phandle(f, ph, &found), 0) << n;
		EXPECT_EQ(found, n);
		EXPECT_EQ(fdt_node_offset_by_phandle(f, ph), __real_fdt_node_offset_by_phandle(f, ph));
	}
}

TEST_F(DtCache, AgreesWithLibfdtAcrossGrowth)
{
	// Over 64 entries in each array: both grow more than once.
	std::vector<char> fdt = wide_tree(300);
	const void *f = fdt.data();
	int found = 0;

	dt_cache_build(f);
	expect_cache_agrees(f);
	// The root's phandle is not cached; libfdt still finds it.
	EXPECT_EQ(fdt_find_cached_node_phandle(f, 0x7777, &found), -1);
	EXPECT_EQ(fdt_node_offset_by_phandle(f, 0x7777), 0);
	// A phandle that no node has misses in the cache and is then not found by libfdt. Zero and all
	// ones are reserved values, refused as bad.
	EXPECT_EQ(fdt_node_offset_by_phandle(f, 0x4242), -FDT_ERR_NOTFOUND);
	EXPECT_EQ(fdt_node_offset_by_phandle(f, 0), -FDT_ERR_BADPHANDLE);
	EXPECT_EQ(fdt_node_offset_by_phandle(f, 0xffffffff), -FDT_ERR_BADPHANDLE);
}

TEST_F(DtCache, OtherBlobAndReleasedCacheMiss)
{
	std::vector<char> fdt = wide_tree(40);
	// Same bytes at another address, which is what the cache goes by.
	std::vector<char> copy = fdt;
	int n = fdt_path_offset(fdt.data(), "/bus1/dev0/leaf");
	int parent = 0;

	// Offset 0 would be the root and a negative one an error, and neither would exercise the cache
	// below.
	ASSERT_GT(n, 0);
	dt_cache_build(fdt.data());
	EXPECT_EQ(fdt_find_cached_parent_node(fdt.data(), n, &parent), 0);
	// Same contents, another blob: a miss, and libfdt answers the same.
	EXPECT_EQ(fdt_find_cached_parent_node(copy.data(), n, &parent), -1);
	EXPECT_EQ(fdt_parent_offset(copy.data(), n), fdt_parent_offset(fdt.data(), n));

	EXPECT_EQ(release_cached_node_info(), TEE_SUCCESS);
	EXPECT_EQ(fdt_find_cached_parent_node(fdt.data(), n, &parent), -1);
	// Parent offsets and cell counts both disappear with the release, and the hooked call goes
	// back to searching.
	EXPECT_EQ(fdt_find_cached_parent_reg_cells(fdt.data(), n, nullptr, nullptr), -1);
	EXPECT_EQ(fdt_parent_offset(fdt.data(), n), __real_fdt_parent_offset(fdt.data(), n));
}

TEST_F(DtCache, MissingAndMalformedCellCounts)
{
	fdt_builder b;
	// Half a cell, so the property is present but too short to be a count.
	const uint16_t half = 0;

	b.begin("");
	b.begin("plain").begin("child").end().end();
	// Both counts are unusable: the first is malformed, and 9 is above the four cells libfdt
	// allows.
	b.begin("odd").raw("#address-cells", &half, 2).u32s("#size-cells", { 9 });
	b.begin("child").u32s("reg", { 1, 2 }).end().end();
	b.end();
	std::vector<char> fdt = b.finish();
	const void *f = fdt.data();
	int ac = 0;
	int sc = 0;

	dt_cache_build(f);
	ASSERT_EQ(fdt_find_cached_parent_reg_cells(f, node(fdt, "/plain/child"), &ac, &sc), 0);
	// Missing properties are cached as the defaults, two address cells and one size cell.
	EXPECT_EQ(ac, 2);
	EXPECT_EQ(sc, 1);
	// Counts libfdt refuses are refused by the readers too.
	int odd = node(fdt, "/odd/child");

	EXPECT_EQ(fdt_reg_base_address(f, odd), no_reg);
	EXPECT_EQ(fdt_reg_size(f, odd), no_size);
	// The second round shows that the refusal does not depend on the cache.
	release_cached_node_info();
	EXPECT_EQ(fdt_reg_base_address(f, odd), no_reg);
	EXPECT_EQ(fdt_reg_size(f, odd), no_size);
}

TEST_F(DtCache, AllocationFailureIsLoggedAndLeavesNoCache)
{
	std::vector<char> fdt = wide_tree(300);
	const void *f = fdt.data();
	int n = fdt_path_offset(f, "/bus1/dev0/leaf");

	// The first allocation of each array, and a growth of the parent array.
	for (int at : { 1, 2, 3 }) {
		int parent = 0;

		fake_trace::lines().clear();
		// Set just before the build so that the count covers its allocations alone.
		fail_realloc_at = at;
		dt_cache_build(f);
		EXPECT_EQ(fake_trace::texts(TRACE_ERROR),
			  (std::vector<std::string>{ "Error 0xffff000c, disable DT cached info" }))
			<< at;
		// A partly built cache must not answer: even a node recorded before the failure is a miss,
		// and the lookup goes to libfdt.
		EXPECT_EQ(fdt_find_cached_parent_node(f, n, &parent), -1);
		EXPECT_EQ(fdt_parent_offset(f, n), __real_fdt_parent_offset(f, n));
	}
	fail_realloc_at = 0;
	// A failed build leaves nothing that stops a later one from working.
	dt_cache_build(f);
	expect_cache_agrees(f);
}

/*
 * The embedded tree: the board's
 */

TEST(DtEmbedded, CheckedAndCachedOnFirstUse)
{
	// Cleared before the first call, because the "found" line is expected exactly once although
	// two more getters run below.
	fake_trace::lines().clear();
	void *fdt = get_embedded_dt();

	EXPECT_EQ(fdt, (void *)embedded_secure_dtb);
	EXPECT_EQ(get_dt(), fdt);
	EXPECT_EQ(get_secure_dt(), fdt);
	// There is no external tree: both getters return null, and releasing it still succeeds.
	EXPECT_EQ(get_external_dt(), nullptr);
	EXPECT_EQ(get_external_dt_desc(), nullptr);
	EXPECT_EQ(release_external_dt(), TEE_SUCCESS);
	EXPECT_EQ(fake_trace::texts(TRACE_INFO), (std::vector<std::string>{ "Embedded DTB found" }));
	EXPECT_TRUE(fake_trace::texts(TRACE_ERROR).empty());

	// The board's tree, walked both ways: by the cache and by libfdt.
	expect_cache_agrees(fdt);
	int uart = fdt_path_offset(fdt, "/soc/serial@400e0000");

	// Guards the checks below, which would otherwise run on an error code or the root.
	ASSERT_GT(uart, 0);
	EXPECT_EQ(fdt_reg_base_address(fdt, uart), 0x400e0000u);
	EXPECT_EQ(fdt_reg_size(fdt, uart), 0x400u);

	release_cached_node_info();
	for (int n : all_nodes(fdt)) {
		int parent = 0;

		EXPECT_EQ(fdt_find_cached_parent_node(fdt, n, &parent), -1);
	}
	// The address can still be read with the cache gone, as the parent's cell counts then come
	// from libfdt.
	EXPECT_EQ(fdt_reg_base_address(fdt, uart), 0x400e0000u);
}

TEST(DtEmbeddedDeathTest, NeedsTheMmu)
{
	// A global flag the fake MMU state is read from, so it is set back after the death check for
	// the tests that follow.
	fake_mmu_enabled = false;
	EXPECT_DEATH(get_embedded_dt(), "cpu_mmu_enabled\\(\\)");
	fake_mmu_enabled = true;
}

}  // namespace
