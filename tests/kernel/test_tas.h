// Trusted services of the test build that behave as user TAs would where
// the built-in pseudo-TAs cannot: other flag sets, TA-to-TA calls, panics,
// slow opens and cancellation. They run in the kernel.
#pragma once

// UUIDs d96a5b40-0000-0000-0000-00000000000N, N the index below.
#define TEST_TA_UUID(n) \
	{ 0xd96a5b40, 0, 0, { 0, 0, 0, 0, 0, 0, 0, (n) } }
#define TEST_TA_SINGLE 1	// single instance, one session at a time, keep-alive
#define TEST_TA_MULTI 2		// a context per session
#define TEST_TA_CHAIN_A 3	// single instance, multi-session
#define TEST_TA_CHAIN_B 4	// the same
#define TEST_TA_PANIC 5		// single instance, multi-session, keep-alive
#define TEST_TA_SLOW_LOAD 6	// single instance, multi-session: loads for
				// TEST_LOAD_MS without the manager's mutex
#define TEST_TA_LOAD_FAIL 7	// the same, then fails to load
#define TEST_TA_COUNT 7
#define TEST_LOAD_MS 300
#define TEST_LOAD_LINE "test TA loading"

// Open: an optional value inout parameter 0, a = TEST_OPEN_*, b = the
// milliseconds of a slow open; it comes back with a = the context's
// instance number, b = its session count.
#define TEST_OPEN_PLAIN 0
#define TEST_OPEN_PANIC 1
#define TEST_OPEN_SLOW 2	// logs TEST_OPEN_SLOW_LINE, then sleeps b ms
#define TEST_OPEN_SLOW_LINE "test TA open waiting"

// Commands. Those that call on other sessions answer success and put the
// inner result in value output parameter 1 (a result, b origin or the
// nested command's own inner result).
#define TEST_CMD_INFO 0		// out p0: a instance, b sessions
#define TEST_CMD_OPEN 1		// in p0 a: TA index to open and keep
#define TEST_CMD_INVOKE_KEPT 2	// in p0 a: command, b: its p0 a
#define TEST_CMD_CLOSE_KEPT 3
#define TEST_CMD_WAIT_CANCEL 4	// in p0 a: unmask, b: ms; out p1 a: cancelled
#define TEST_CMD_PANIC 5

// A pseudo-TA of the test build that counts its create and destroy entries
// (TEST_PTA_CMD_COUNTS, out p0) and describes the memory reference it got
// (TEST_PTA_CMD_MEMREF, p0 any memref; out p1: a = buffer is null, b = size).
#define TEST_PTA_UUID { 0xd96a5b40, 0, 0, { 0, 0, 0, 0, 0, 0, 0, 0xff } }
#define TEST_PTA_CMD_COUNTS 0
#define TEST_PTA_CMD_MEMREF 1

// Early-TA records of the test build that only the device list reads: one
// for each enumeration flag, and one with both (skipped, logged).
#define TEST_EARLY_ENUM_UUID { 0xd96a5b40, 0, 0, { 0, 0, 0, 0, 0, 0, 0xee, 1 } }
#define TEST_EARLY_ENUM_SUPP_UUID { 0xd96a5b40, 0, 0, { 0, 0, 0, 0, 0, 0, 0xee, 2 } }
#define TEST_EARLY_ENUM_BOTH_UUID { 0xd96a5b40, 0, 0, { 0, 0, 0, 0, 0, 0, 0xee, 3 } }
