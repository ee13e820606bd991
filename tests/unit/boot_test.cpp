// Boot helpers on the host: core position from MPIDR, the memory nodes of
// small device trees, and the init-call walker.
#include <arm64.h>
#include <initcall.h>
#include <kernel/boot.h>
#include <kernel/misc.h>
#include <kernel/thread.h>
#include <trace.h>

#include <gtest/gtest.h>
#include <libfdt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_trace_lines.h"

// What the kernel code under test reaches outside itself.
extern "C" {
// The init-call walker prints a failing entry as an offset from this symbol. The last test does
// the same subtraction, so only the symbol's address matters and its contents are never read here.
uint8_t __text_start[64];
// A const object at this scope has internal linkage in C++ unless it is declared extern, and the
// kernel code then could not link to it.
extern const uint8_t embedded_secure_dtb[64] = {};

uint64_t arch_read_sysreg(enum arch_sysreg reg)
{
	return 0;
}

// Reports every exception as masked, whatever the code under test did before.
uint32_t thread_get_exceptions(void)
{
	return THREAD_EXCP_ALL;
}
}

TEST(CorePosition, FromMpidr)
{
	// With MT clear the expected position is Aff1 * 4 + Aff0. With MT set the fields move up one
	// level, giving Aff2 * 4 + Aff1. For 0x810100ff, Aff2 is 1 and Aff1 is 0, so the result is 4
	// and the 0xff in Aff0 has no effect.
	const struct {
		uint64_t mpidr;
		size_t pos;
	} cases[] = {
		{ 0x80000000, 0 },
		{ 0x80000001, 1 },	// Aff0 1, MT clear
		{ 0x80000002, 2 },
		{ 0x80000100, 4 },	// Aff1 1, MT clear: parked
		{ 0x81000100, 1 },	// MT set, Aff1 1, Aff2 0
		{ 0x81000001, 0 },	// MT set: Aff0 is a thread, not a core
		{ 0x81010000, 4 },	// MT set, Aff2 1
		{ 0x810100ff, 4 },
	};

	for (const auto &c : cases)
		EXPECT_EQ(get_core_pos_mpidr(c.mpidr), c.pos) << std::hex << c.mpidr;
}

namespace {

// Builds a tree whose root has the given cell counts and memory nodes.
struct mem_node {
	// Cells in host byte order; make_tree() converts each one.
	std::vector<uint32_t> reg;
	// Null when the initializer leaves it out, and then the node gets no status property.
	const char *status;
};

std::vector<char> make_tree(int addr_cells, int size_cells, const std::vector<mem_node> &nodes)
{
	std::vector<char> buf(4096);
	void *fdt = buf.data();

	// libfdt's sequential writer accepts its calls only in this order: create, close the reserve
	// map, write nested nodes with properties ahead of subnodes, finish.
	fdt_create(fdt, buf.size());
	fdt_finish_reservemap(fdt);
	fdt_begin_node(fdt, "");
	fdt_property_u32(fdt, "#address-cells", (uint32_t)addr_cells);
	fdt_property_u32(fdt, "#size-cells", (uint32_t)size_cells);
	int n = 0;
	for (const mem_node &m : nodes) {
		// The unit address is a running index that only keeps node names distinct. It does not
		// follow the address in reg.
		std::string name = "memory@" + std::to_string(n++);
		std::vector<uint32_t> be;

		// Device tree cells are stored big-endian.
		for (uint32_t v : m.reg)
			be.push_back(cpu_to_fdt32(v));
		fdt_begin_node(fdt, name.c_str());
		fdt_property_string(fdt, "device_type", "memory");
		fdt_property(fdt, "reg", be.data(), (int)(be.size() * 4));
		if (m.status)
			fdt_property_string(fdt, "status", m.status);
		fdt_end_node(fdt);
	}
	fdt_end_node(fdt);
	fdt_finish(fdt);
	return buf;
}

} // namespace

TEST(NsecMemory, MemoryNodesOfSmallTrees)
{
	struct range {
		uint64_t addr, size;
	};
	// In the two-cell case the address cells 0x1 and 0x80000000 join, high cell first, into
	// 0x180000000. In the mixed case eight cells make 32 bytes, which holds two entries of 12
	// bytes and leaves 8 over.
	const struct {
		const char *name;
		int addr_cells, size_cells;
		std::vector<mem_node> nodes;
		std::vector<range> want;
	} cases[] = {
		{ "one cell each", 1, 1, { { { 0x80000000, 0x1000, 0x90000000, 0x2000 } } },
		  { { 0x80000000, 0x1000 }, { 0x90000000, 0x2000 } } },
		{ "two cells each", 2, 2, { { { 0x1, 0x80000000, 0x0, 0x40000000 } } },
		  { { 0x180000000, 0x40000000 } } },
		// One entry per 12 bytes; the odd trailing address is dropped.
		{ "two address cells, one size cell", 2, 1,
		  { { { 0x0, 0x80000000, 0x1000, 0x0, 0x90000000, 0x2000, 0x0, 0xa0000000 } } },
		  { { 0x80000000, 0x1000 }, { 0x90000000, 0x2000 } } },
		{ "disabled node skipped", 1, 1,
		  { { { 0x80000000, 0x1000 }, "disabled" }, { { 0x90000000, 0x2000 }, "okay" } },
		  { { 0x90000000, 0x2000 } } },
		{ "zero size cells", 1, 0, { { { 0x80000000, 0x1000 } } }, {} },
		{ "three size cells", 1, 3, { { { 0x80000000, 0, 0, 0x1000 } } }, {} },
		{ "no memory node", 2, 2, {}, {} },
	};

	for (const auto &c : cases) {
		std::vector<char> tree = make_tree(c.addr_cells, c.size_cells, c.nodes);
		// A null array asks for the number of entries only; the second call fills an array of that
		// size.
		int count = get_nsec_memory_helper(tree.data(), nullptr);
		// A negative count would turn into a huge size_t here, so it becomes an empty vector and
		// the next assertion reports it.
		std::vector<core_mmu_phys_mem> mem(count > 0 ? count : 0);

		ASSERT_EQ(count, (int)c.want.size()) << c.name;
		ASSERT_EQ(get_nsec_memory_helper(tree.data(), mem.data()), count) << c.name;
		for (size_t n = 0; n < c.want.size(); n++) {
			EXPECT_EQ(mem[n].type, MEM_AREA_DDR_OVERALL) << c.name;
			EXPECT_EQ(mem[n].addr, c.want[n].addr) << c.name << " entry " << n;
			EXPECT_EQ(mem[n].size, c.want[n].size) << c.name << " entry " << n;
		}
	}
}

TEST(NsecMemory, NegativeCellCountYieldsNothing)
{
	// The tree starts with a valid cell count because the in-place setter below can only overwrite
	// a property of the same length, here one 4-byte cell.
	std::vector<char> tree = make_tree(1, 1, { { { 0x80000000, 0x1000 } } });
	void *fdt = tree.data();
	int root = fdt_path_offset(fdt, "/");

	// A cell count above the format's maximum reads as an error.
	ASSERT_EQ(fdt_setprop_inplace_u32(fdt, root, "#address-cells", 5), 0);
	EXPECT_EQ(get_nsec_memory_helper(fdt, nullptr), 0);
	size_t n = 99;
	EXPECT_EQ(get_nsec_memory(fdt, &n), nullptr);
}

TEST(NsecMemory, ArrayOfTheEntries)
{
	std::vector<char> tree = make_tree(1, 1, { { { 0x80000000, 0x1000, 0x84000000, 0x2000 } } });
	size_t n = 0;
	core_mmu_phys_mem *mem = get_nsec_memory(tree.data(), &n);

	ASSERT_NE(mem, nullptr);
	EXPECT_EQ(n, 2u);
	EXPECT_EQ(mem[1].addr, 0x84000000u);
	// The array comes from the heap and belongs to the caller.
	free(mem);
}

namespace {

// Shared by the three functions below. Each appends its own number, so the contents show both
// which ones ran and in what order.
std::vector<int> calls;

TEE_Result call_a() { calls.push_back(0); return TEE_SUCCESS; }
TEE_Result call_b() { calls.push_back(1); return TEE_ERROR_GENERIC; }
TEE_Result call_c() { calls.push_back(2); return TEE_SUCCESS; }

} // namespace

TEST(Initcalls, FailingEntryIsLoggedAndTheNextRuns)
{
	static const struct initcall table[] = { { call_a }, { call_b }, { call_c } };
	// The longest text is 26 characters up to the digits, 16 hex digits and 7 more, so 49 plus the
	// terminator fits.
	char want[80];

	fake_trace::lines().clear();
	calls.clear();
	// The end pointer is one past the last entry. Only call_b fails, so a walker that stopped at
	// an error would leave 2 out of calls.
	call_initcall_range(table, table + 3, "Initcall");
	EXPECT_EQ(calls, (std::vector<int>{ 0, 1, 2 }));
	ASSERT_EQ(fake_trace::lines().size(), 1u);
	// The offset is the entry's, not the function's.
	snprintf(want, sizeof(want), "Initcall __text_start + 0x%08lx failed",
		 (unsigned long)((uintptr_t)&table[1] - (uintptr_t)__text_start));
	EXPECT_EQ(fake_trace::lines()[0].text, want);
}
