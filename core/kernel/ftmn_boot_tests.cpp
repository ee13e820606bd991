// Start-up self-test of the fault-mitigation protocol: simple, two-level
// and chained protected calls, each checked by its caller. A mismatch stops
// the boot at an assertion or a panic.
#include <assert.h>
#include <compiler.h>
#include <fault_mitigation.h>
#include <initcall.h>
#include <string.h>
#include <tee_api_types.h>

// noinline throughout: the protocol must hold across real calls, as it does
// for the kernel's protected decisions.

static TEE_Result __noinline simple_call_func(TEE_Result res)
{
	FTMN_CALLEE_DONE(res);
	return res;
}

static int __noinline simple_call_memcmp(const void *p1, const void *p2, size_t nb)
{
	return FTMN_CALLEE_DONE_MEMCMP(memcmp, p1, p2, nb);
}

static void simple_calls(void)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;
	int cmp = -1;

	FTMN_CALL_FUNC(res, &ftmn, FTMN_INCR0, simple_call_func, TEE_SUCCESS);
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(1), res);
	assert(res == TEE_SUCCESS);

	FTMN_CALL_FUNC(res, &ftmn, FTMN_INCR0, simple_call_func, TEE_ERROR_GENERIC);
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(2, 1), res);
	assert(res == TEE_ERROR_GENERIC);

	FTMN_CALL_FUNC(cmp, &ftmn, FTMN_INCR0, simple_call_memcmp, "s1", "s1", 3);
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(3, 2), (unsigned long)(long)cmp);
	assert(!cmp);
}

static TEE_Result __noinline two_level_call_memcmp(const char *str)
{
	if (FTMN_CALLEE_DONE_MEMCMP(memcmp, str, "s1", 3)) {
		FTMN_CALLEE_UPDATE_NOT_ZERO(TEE_ERROR_GENERIC);
		return TEE_ERROR_GENERIC;
	}
	return TEE_SUCCESS;
}

static TEE_Result __noinline two_level_call_func(const char *str)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;

	FTMN_CALL_FUNC(res, &ftmn, FTMN_INCR0, two_level_call_memcmp, str);
	FTMN_CALLEE_DONE_CHECK(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(1), res);
	return res;
}

static void two_level_calls(void)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;

	FTMN_CALL_FUNC(res, &ftmn, FTMN_INCR0, two_level_call_func, "s1");
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(1), res);
	assert(res == TEE_SUCCESS);

	FTMN_CALL_FUNC(res, &ftmn, FTMN_INCR0, two_level_call_func, "s2");
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(2, 1), res);
	assert(res == TEE_ERROR_GENERIC);
}

static const char chain_ref[] = "s1s2s1";

static int __noinline chained_call_memcmp(const char *str)
{
	return FTMN_CALLEE_DONE_MEMCMP(memcmp, str, chain_ref, 2);
}

// Passes the comparison's report on to its own caller's link, amending it
// where the decision changes: equal bytes elsewhere than in the reference
// are a state error, not a match.
static TEE_Result __noinline chained_call_func(const char *str)
{
	if (chained_call_memcmp(str)) {
		FTMN_CALLEE_UPDATE_NOT_ZERO(TEE_ERROR_GENERIC);
		return TEE_ERROR_GENERIC;
	}
	if (str != chain_ref) {
		FTMN_CALLEE_UPDATE_NOT_ZERO(TEE_ERROR_BAD_STATE);
		return TEE_ERROR_BAD_STATE;
	}
	return TEE_SUCCESS;
}

static TEE_Result chained_call(struct ftmn *ftmn, const char *str)
{
	TEE_Result res = TEE_ERROR_GENERIC;

	FTMN_PUSH_LINKED_CALL(ftmn, FTMN_FUNC_HASH(chained_call_memcmp));
	res = chained_call_func(str);
	FTMN_SET_CHECK_RES_FROM_CALL(ftmn, FTMN_INCR0, res);
	FTMN_POP_LINKED_CALL(ftmn);
	return res;
}

static void chained_calls(void)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;

	res = chained_call(&ftmn, chain_ref);
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(1), res);
	assert(res == TEE_SUCCESS);

	res = chained_call(&ftmn, "s2s1");
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(2, 1), res);
	assert(res == TEE_ERROR_GENERIC);

	res = chained_call(&ftmn, chain_ref + 4);
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(3, 2), res);
	assert(res == TEE_ERROR_BAD_STATE);
}

extern "C" TEE_Result ftmn_boot_tests(void)
{
	simple_calls();
	two_level_calls();
	chained_calls();
	return TEE_SUCCESS;
}

initcall(ftmn_boot_tests);
