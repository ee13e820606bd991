// User address spaces on the board: the kernel maps, re-protects, remaps
// and unmaps regions of a running context, and after every step the real
// translation tables, the board's host view and the regions agree.
#include "board_fixture.h"

#include <vm_services.h>

namespace {

class VmBoardTest : public BoardTest {
protected:
	uint32_t op(uint32_t what, uint32_t arg = 0)
	{
		sim::nw::answer a = d->std_call(0, { TEST_STD_VM_OP, what, arg },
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

TEST_F(VmBoardTest, AsidPairsRunOutAtSixtyFour)
{
	EXPECT_EQ(op(TEST_VM_ASIDS), 64u | 1u << 16);
	// All of them were given back.
	EXPECT_EQ(op(TEST_VM_ASIDS), 64u | 1u << 16);
}

} // namespace
