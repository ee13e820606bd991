// Small device trees for tests, written with libfdt's sequential-write API:
//
//   fdt_builder b;
//   b.begin("");  b.u32s("#address-cells", {1});
//     b.begin("dev@0");  b.u32s("reg", {0x1000, 0x100});  b.end();
//   b.end();
//   std::vector<char> blob = b.finish();
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libfdt.h>

// Assembles a flattened device tree in one fixed-size buffer and hands out a copy of it. The
// constructor closes an empty reservation map, which libfdt wants before the first node; later
// calls append at the write position, so a node's properties go before its children, begin and end
// must balance, and finish comes last. A libfdt error, such as a full buffer, fails the running
// test through EXPECT_EQ but does not stop the chain.
class fdt_builder {
public:
	explicit fdt_builder(size_t size = 16384) : buf_(size)
	{
		EXPECT_EQ(fdt_create(buf_.data(), (int)buf_.size()), 0);
		EXPECT_EQ(fdt_finish_reservemap(buf_.data()), 0);
	}

	fdt_builder &begin(const char *name)
	{
		EXPECT_EQ(fdt_begin_node(buf_.data(), name), 0);
		return *this;
	}
	fdt_builder &end()
	{
		EXPECT_EQ(fdt_end_node(buf_.data()), 0);
		return *this;
	}
	fdt_builder &u32s(const char *name, std::initializer_list<uint32_t> cells)
	{
		std::vector<fdt32_t> be;

		// Cells are stored big-endian, as the tree format demands: 0x1000 becomes the bytes 00 00
		// 10 00.
		for (uint32_t c : cells)
			be.push_back(cpu_to_fdt32(c));
		EXPECT_EQ(fdt_property(buf_.data(), name, be.data(), (int)(be.size() * 4)), 0);
		return *this;
	}
	fdt_builder &str(const char *name, const char *value)
	{
		EXPECT_EQ(fdt_property_string(buf_.data(), name, value), 0);
		return *this;
	}
	// A string list: "a\0b\0".
	fdt_builder &strs(const char *name, std::initializer_list<const char *> values)
	{
		std::string v;

		for (const char *s : values) {
			v += s;
			// Appending a C string stops before its NUL, so the terminator is pushed by hand.
			v.push_back('\0');
		}
		EXPECT_EQ(fdt_property(buf_.data(), name, v.data(), (int)v.size()), 0);
		return *this;
	}
	fdt_builder &raw(const char *name, const void *data, int len)
	{
		EXPECT_EQ(fdt_property(buf_.data(), name, data, len), 0);
		return *this;
	}
	std::vector<char> finish()
	{
		EXPECT_EQ(fdt_finish(buf_.data()), 0);
		// Returns the whole buffer, 16384 bytes by default, not just the part that the tree fills.
		return buf_;
	}

private:
	std::vector<char> buf_;
};
