// User address spaces on the board: the kernel maps, re-protects, remaps
// and unmaps regions of a running context, and after every step the real
// translation tables, the board's host view and the regions agree.
#include "board_fixture.h"

#include <vm_services.h>

#include <optional>
#include <vector>

namespace {

class VmBoardTest : public BoardTest {
protected:
	uint32_t op(uint32_t what, uint32_t arg = 0, uint32_t arg2 = 0)
	{
		sim::nw::answer a = d->std_call(0, { TEST_STD_VM_OP, what, arg, arg2 },
						[](const sim::nw::answer &) {
							return std::array<uint32_t, 4>{};
						});
		EXPECT_TRUE(a.ok()) << a.error;
		return a.a[0];
	}
};

TEST_F(VmBoardTest, TablesAndTheBoardFollowEachStep)
{
	EXPECT_EQ(op(TEST_VM_STEPS), 0u) << "first failing check at line of vm_services.cpp";
}

TEST_F(VmBoardTest, RandomOperationsKeepTablesAndBoardInStep)
{
	EXPECT_EQ(op(TEST_VM_RANDOM, 1000), 0u) << "first failing check at line of vm_services.cpp";
}

TEST_F(VmBoardTest, UserCodeSeesExactlyTheRegionsMapped)
{
	EXPECT_EQ(op(TEST_VM_EL0), 0u) << "first failing check at line of vm_services.cpp";
}

// Two references into one registered buffer, the whole of it and its
// second page, share one mapping, each at its own address.
TEST_F(VmBoardTest, TwoReferencesIntoOneBufferShareOneMapping)
{
	constexpr size_t page = sim::nw::shm_pool::page_size;

	for (size_t offset : { (size_t)0, (size_t)0x100 }) {
		std::optional<sim::nw::shm_buffer> buf = d->pool().alloc_pagelist(3 * page);
		size_t size = 3 * page - offset;
		std::vector<uint8_t> bytes(size);
		uint8_t mark = 0;

		SCOPED_TRACE(offset);
		ASSERT_TRUE(buf.has_value());
		for (size_t k = 0; k < size; k++)
			bytes[k] = (uint8_t)(k * 7);
		ASSERT_TRUE(d->pool().write(buf->cookie, offset, bytes.data(), size));
		EXPECT_EQ(op(TEST_VM_PARAMS, (uint32_t)(buf->pa | offset), (uint32_t)size), 0u)
			<< "first failing check at line of vm_services.cpp";
		ASSERT_TRUE(d->pool().read(buf->cookie, offset + page, &mark, 1));
		EXPECT_EQ(mark, 0xa5);
		d->pool().free(buf->cookie);
	}
}

TEST_F(VmBoardTest, AsidPairsRunOutAtSixtyFour)
{
	EXPECT_EQ(op(TEST_VM_ASIDS), 64u | 1u << 16);
	// All of them were given back.
	EXPECT_EQ(op(TEST_VM_ASIDS), 64u | 1u << 16);
}

} // namespace
