// Standard-call services of the test build that look into the session
// manager. Each reports its values by OCALL2 (TEST_REPORT_MAGIC, value),
// one report per value, like the RPC services.
#pragma once

// TEST_STD_SESSION_STATE(op): one value.
#define TEST_STD_SESSION_STATE 0x3200ff80U
#define TEST_SESSION_CONTEXTS 1U	// contexts in the global list
#define TEST_SESSION_ATTACHED 2U	// sessions attached to them, summed
#define TEST_SESSION_STACKS 3U		// threads whose session stack is not empty

// Opens sessions to invoke_tests.pta on a list of its own and reports the
// id of each: two, then after closing the first one more; then it gives
// the newest id 0xfffffffe and reports two more (the wrap past 0). Closes
// them all.
#define TEST_STD_SESSION_IDS 0x3200ff81U

// TEST_STD_SESSION_DEADLINE(seconds, millis, timeout_ms): reports whether
// there is a deadline, then its seconds and milliseconds.
#define TEST_STD_SESSION_DEADLINE 0x3200ff82U

// TEST_STD_PTA_CONFORMANCE(table): runs the boot-time check over one of
// the tables below; reports 0 when it returns (a bad table panics).
#define TEST_STD_PTA_CONFORMANCE 0x3200ff83U
#define TEST_PTA_TABLE_GOOD 0U
#define TEST_PTA_TABLE_SAME_UUID 1U
#define TEST_PTA_TABLE_NO_NAME 2U
#define TEST_PTA_TABLE_NO_INVOKE 3U
#define TEST_PTA_TABLE_FLAGS_0X14 4U
#define TEST_PTA_TABLE_FLAGS_0X41C 5U
#define TEST_PTA_TABLES 6U

// Opens a session to invoke_tests.pta on a list of its own as a TA would
// (login TEE_LOGIN_TRUSTED_APP), then reports the answers of invoke,
// cancel and close made with the normal world's identity, with another
// TA's, and then with its own (close last).
#define TEST_STD_SESSION_CLIENTS 0x3200ff84U
