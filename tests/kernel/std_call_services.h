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
