// Device enumeration service ("device.pta").
#pragma once

#define PTA_DEVICE_UUID \
	{ 0x7011a688, 0xddde, 0x4053, { 0xa5, 0xa9, 0x7b, 0x3c, 0x4d, 0xdf, 0x13, 0xb8 } }

// [out] memref: the UUIDs as 16 octets each; the needed size comes back.
#define PTA_CMD_GET_DEVICES 0x0
#define PTA_CMD_GET_DEVICES_SUPP 0x1
