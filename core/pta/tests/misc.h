// Commands of the self-test service that live beside its dispatcher.
#pragma once
#include <tee_api_types.h>
#include <tee_api_defines.h>

// PTA_INVOKE_TESTS_CMD_MUTEX.
TEE_Result test_mutex(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);

// PTA_INVOKE_TESTS_CMD_SELF_TESTS: the heap and binary-search self-tests.
TEE_Result core_self_tests(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS]);
