// The wire order of a UUID: the first three fields big-endian.
#include <tee/uuid.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(Uuid, OctetsAndFieldsRoundTrip)
{
	const uint8_t octets[16] = { 0xd9, 0x6a, 0x5b, 0x40, 0xe2, 0xc7, 0xb1, 0xaf,
				     0x87, 0xcf, 0x1d, 0x5e, 0x9e, 0x2b, 0x3e, 0x21 };
	TEE_UUID u = {};
	uint8_t back[16] = {};

	tee_uuid_from_octets(&u, octets);
	EXPECT_EQ(u.timeLow, 0xd96a5b40u);
	EXPECT_EQ(u.timeMid, 0xe2c7u);
	EXPECT_EQ(u.timeHiAndVersion, 0xb1afu);
	EXPECT_EQ(u.clockSeqAndNode[0], 0x87);
	EXPECT_EQ(u.clockSeqAndNode[7], 0x21);
	tee_uuid_to_octets(back, &u);
	EXPECT_EQ(memcmp(back, octets, 16), 0);
}
