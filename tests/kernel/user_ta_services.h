// A pseudo-TA of the test build for user TAs: it serves TA images the
// normal world hands it through a TA store asked before every other, logs
// the regions of user TA contexts, and runs the loader's system calls
// against their contract.
#pragma once

#define TA_IMAGES_PTA_UUID { 0xd96a5b41, 0, 0, { 0, 0, 0, 0, 0, 0, 0, 1 } }

// in p0: the UUID to serve under (16 bytes), in p1: the image, in p2 value
// a: the result the store's close answers (its end-of-image check), 0 for
// a good one. An image of size 0 withdraws it.
#define TA_IMAGES_CMD_SET 0
// in p0: a UUID; every user TA context of it logs its regions, and out p1
// a is how many did.
#define TA_IMAGES_CMD_PRINT_MAPPINGS 1
// in p0: a UUID; its contexts forget the loader's dump entry, so that a
// crash logs their regions instead.
#define TA_IMAGES_CMD_DROP_DUMP_ENTRY 3
// The loader-call table: out p0 a, the line of user_ta_services.cpp of the
// first check that failed, or 0.
#define TA_IMAGES_CMD_CONTRACT 2

// The result the test store's failing close answers.
#define TA_IMAGES_CLOSE_FAILURE 0xFFFF3071 // TEE_ERROR_MAC_INVALID
