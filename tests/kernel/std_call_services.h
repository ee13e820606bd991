// Function identifiers of the test build's standard-call services.
#pragma once

#define TEST_STD_RPC_WORDS 0x3200ff01U
#define TEST_STD_RPC_LOOP 0x3200ff02U
#define TEST_STD_FOREIGN_INTR_WAIT 0x3200ff03U

// RPC commands from a thread (the message transport's client side). These
// report their result by an OCALL2 (TEST_REPORT_MAGIC, result) before the
// call ends: a standard call's own result cannot carry a TEE_Result, whose
// codes share the RPC prefix.
#define TEST_REPORT_MAGIC 0x5e5e0001U
#define TEST_STD_RPC_TOO_MANY 0x3200ff10U
#define TEST_STD_RPC_GET_TIME 0x3200ff11U
#define TEST_STD_RPC_SUSPEND 0x3200ff12U
#define TEST_STD_RPC_NOTIF 0x3200ff13U
#define TEST_STD_RPC_VALUE_CMD 0x3200ff14U
#define TEST_STD_PAYLOAD 0x3200ff15U
#define TEST_STD_SHM_CACHE 0x3200ff16U
#define TEST_STD_OCALL2 0x3200ff17U
#define TEST_STD_CMD_THEN_OCALL 0x3200ff18U

// Results of TEST_STD_PAYLOAD and TEST_STD_SHM_CACHE.
#define TEST_PAYLOAD_OK 0U
#define TEST_PAYLOAD_NO_BUFFER 1U
#define TEST_PAYLOAD_BAD_DATA 2U
#define TEST_CACHE_REUSED 0U
#define TEST_CACHE_NEW_BUFFER 1U

// Sleeping locks: TEST_STD_LOCK_OP(op) on the test build's shared objects.
#define TEST_STD_LOCK_OP 0x3200ff20U
#define TEST_LOCK_LOCK 1U
#define TEST_LOCK_UNLOCK 2U
#define TEST_LOCK_READ_LOCK 3U
#define TEST_LOCK_READ_UNLOCK 4U
#define TEST_LOCK_TRYLOCK 5U		// answers 1 when taken
#define TEST_LOCK_CV_WAIT 6U		// with the mutex held for writing
#define TEST_LOCK_CV_READ_WAIT 7U	// with the mutex held for reading
#define TEST_LOCK_CV_SIGNAL 8U
#define TEST_LOCK_CV_BROADCAST 9U
#define TEST_LOCK_RECURSIVE_3 10U	// lock 3 times, answer the depth, unlock 3 times
#define TEST_LOCK_DESTROY 11U
#define TEST_LOCK_CV_OTHER_MUTEX 12U	// wait on the condition variable with another mutex
#define TEST_LOCK_INCREMENT 13U		// locked read-modify-write of a counter
#define TEST_LOCK_COUNTER 14U		// the counter
