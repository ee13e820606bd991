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

// Notification state: TEST_STD_NOTIF_OP(op, arg).
#define TEST_STD_NOTIF_OP 0x3200ff30U
#define TEST_NOTIF_ALLOC 1U		// answers the value, or 0xffff for none
#define TEST_NOTIF_SEND_ASYNC 2U
#define TEST_NOTIF_SEND_IT 3U
#define TEST_NOTIF_REGISTER 4U		// registers a test driver (asks for a bottom half)
#define TEST_NOTIF_ATOMIC_CALLS 5U	// how often its atomic callback ran
#define TEST_NOTIF_YIELDING_CALLS 6U

// Scratch pools: TEST_STD_MEMPOOL_HOLD takes a block, suspends in an OCALL2
// while holding it, then frees it; TEST_STD_MEMPOOL_TAKE takes and frees one.
#define TEST_STD_MEMPOOL_HOLD 0x3200ff31U
#define TEST_STD_MEMPOOL_TAKE 0x3200ff32U

// TEST_STD_LOCK_LOOP(n): n uncontended lock and unlock pairs.
#define TEST_STD_LOCK_LOOP 0x3200ff33U

// Time: TEST_STD_TIME(op, arg), reporting by OCALL2 like the RPC services.
#define TEST_STD_TIME 0x3200ff40U
#define TEST_TIME_WAIT 1U		// tee_time_wait(arg), reports 0
#define TEST_TIME_REE_SECONDS 2U	// reports the normal world's seconds
#define TEST_TIME_SYS_MILLIS 3U		// reports the system time in ms (low 32 bits)

// Writes to the kernel's own code, which its tables map read-only.
#define TEST_STD_WRITE_TEXT 0x3200ff50U

// Registered shared memory: TEST_STD_SHM(TEST_SHM_OP(op, flags, cookie),
// a2, a3), reporting by OCALL2 like the RPC services, one report per value.
#define TEST_STD_SHM 0x3200ff60U
#define TEST_SHM_OP(op, flags, cookie) ((op) | (flags) << 8 | (uint32_t)(cookie) << 16)
// a2 page-list address (with the data offset), a3 size. Reports the result
// and, on success, the object's size and the physical addresses at offset
// 0 (granule 0, then 4 KiB) and of the last byte.
#define TEST_SHM_REGISTER 1U
#define TEST_SHM_TEMPORARY 0x1U		// stays guarded: reports the release's
					// refusal and the bytes at 0 and at the
					// end (mapped), then drops the object
#define TEST_SHM_MAP_BUFFER 0x2U
// Reports the release's result.
#define TEST_SHM_UNREGISTER 2U
// a2 fill byte: takes a reference and the mapping, reports the result and
// the mapping's address, fills the buffer, then sends an OCALL2
// (TEST_SHM_HELD, 0) and keeps both until it is answered.
#define TEST_SHM_HOLD 3U
#define TEST_SHM_HELD 0x5e5e0002U
// a2 rounds of map, access, unmap: reports the failed rounds.
#define TEST_SHM_MAP_LOOP 4U
// Reports the bytes in use in the shared-memory window, or on the heap.
#define TEST_SHM_WINDOW 5U
#define TEST_SHM_HEAP 6U
