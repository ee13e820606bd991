// A kernel whose embedded device tree is not a valid blob stops at its
// first use.
#include <gtest/gtest.h>
#include <kernel/dt.h>

extern "C" {
extern const uint8_t embedded_secure_dtb[64] = { 0xd0, 0x0d, 0xfe, 0xee };
}

TEST(DtEmbeddedDeathTest, InvalidBlobPanics)
{
	EXPECT_DEATH(get_embedded_dt(), "Panic 'Invalid embedded DTB'");
}
