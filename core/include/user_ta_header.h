// Flags of a trusted application, from its header or a pseudo-TA's record.
#pragma once

#define TA_FLAG_SINGLE_INSTANCE (1U << 2)
#define TA_FLAG_MULTI_SESSION (1U << 3)
#define TA_FLAG_INSTANCE_KEEP_ALIVE (1U << 4)
#define TA_FLAG_SECURE_DATA_PATH (1U << 5)
#define TA_FLAG_CACHE_MAINTENANCE (1U << 7)
#define TA_FLAG_CONCURRENT (1U << 8)
#define TA_FLAG_DEVICE_ENUM (1U << 9)
#define TA_FLAG_DEVICE_ENUM_SUPP (1U << 10)
#define TA_FLAG_DONT_CLOSE_HANDLE_ON_CORRUPT_OBJECT (1U << 11)
// The flags a loaded TA may carry; the loader's report of any other bit is
// refused.
#define TA_FLAGS_MASK 0x7FFU
