// A board whose tree gives non-secure DDR that runs into the secure
// carve-out: the boot stops with the overlap.
#include "board_fixture.h"

class OverlapTest : public BoardTest {
protected:
	OverlapTest() { boot_on_setup = false; }
};

TEST_F(OverlapTest, NonSecureMemoryOverlappingTheCarveOutStopsTheBoot)
{
	b = std::make_unique<sim::board>(quiet_config());
	sim::call_result r = b->boot();

	EXPECT_FALSE(r.ok());
	EXPECT_NE(b->console().find("Non-sec mem (0x81000000:0x2000000) overlaps map "
				    "(type 28 0x82000000:0x2000000)"),
		  std::string::npos)
		<< b->console();
	EXPECT_NE(b->console().find("Panic at core/mm/core_mmu.cpp"), std::string::npos);
}
