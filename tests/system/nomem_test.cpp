// A board whose secure tree has no memory node: no non-secure DDR is known.
#include "board_fixture.h"

#include <mirel_smc.h>

TEST_F(BoardTest, NoDynamicSharedMemoryWithoutMemoryNode)
{
	size_t mark = console_mark();
	sim::nw::answer a = fast(0, { MIREL_SMC_EXCHANGE_CAPABILITIES, 0 });

	ASSERT_TRUE(a.ok());
	EXPECT_EQ(a.a[0], 0u);
	EXPECT_EQ(a.a[1], 0x70u);
	std::vector<std::string> lines = lines_since(mark);
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_EQ(lines[1], "I/TC: Dynamic shared memory is disabled");
}
