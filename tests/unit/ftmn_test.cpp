// The fault-mitigation protocol: the boot self-test, and each check's
// refusal when a callee skips its report, reports something else, or a
// caller's step count falls short.
#include <fault_mitigation.h>
#include <gtest/gtest.h>
#include <tee_api_types.h>

#include <cstring>

extern "C" TEE_Result ftmn_boot_tests(void);

namespace {

// The current link's slot: one per host thread, as the kernel has one per
// thread; "no slot" stands for code that has nowhere to link.
thread_local void *link_slot;
thread_local bool have_slot = true;

}  // namespace

// Supplies the hook through which the macros find the current link. It returns the slot's address,
// not its content, so that a push can replace the pointer and a pop can put the old one back.
extern "C" void **__ftmn_get_tsd_func_arg_pp(void)
{
	return have_slot ? &link_slot : nullptr;
}

namespace {

class FtmnTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// In this style the child process runs the test again from its start up to the death
		// statement, instead of forking in the middle of it.
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		link_slot = nullptr;
		// Needed for each test, because one of them leaves have_slot false.
		have_slot = true;
	}
};

// Returns the right result but leaves the linked record without a report.
TEE_Result __attribute__((noinline)) silent_callee(TEE_Result res)
{
	return res;
}

// Reports success whatever it returns. For TEE_SUCCESS the report is therefore true, and only the
// function hash can give it away.
TEE_Result __attribute__((noinline)) lying_callee(TEE_Result res)
{
	FTMN_CALLEE_DONE(TEE_SUCCESS);
	return res;
}

TEE_Result __attribute__((noinline)) honest_callee(TEE_Result res)
{
	FTMN_CALLEE_DONE(res);
	return res;
}

TEST_F(FtmnTest, BootSelfTestPasses)
{
	EXPECT_EQ(ftmn_boot_tests(), TEE_SUCCESS);
	// Each push made during the self-test was matched by a pop.
	EXPECT_EQ(link_slot, nullptr);
}

TEST_F(FtmnTest, StoredResultIsMaskedAndCounted)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;

	FTMN_CALL_FUNC(res, &ftmn, FTMN_INCR2, honest_callee, TEE_SUCCESS);
	EXPECT_EQ(res, TEE_SUCCESS);
	// A zeroed record must not read as a success.
	EXPECT_EQ(ftmn.check.res, FTMN_DEFAULT_HASH);
	EXPECT_EQ(ftmn.check.steps, (uint64_t)FTMN_INCR2);
	// The hash ties caller and callee together by XOR. The caller is TestBody because that is the
	// name of the method which TEST_F generates.
	EXPECT_EQ(ftmn.arg.hash, FTMN_FUNC_HASH(TestBody) ^ FTMN_FUNC_HASH(honest_callee));
	// The arguments count steps by kind: one FTMN_INCR0, no FTMN_INCR1 and one FTMN_INCR2.
	EXPECT_EQ(FTMN_STEP_COUNT(1, 0, 1), (uint64_t)FTMN_INCR0 + FTMN_INCR2);
}

TEST_F(FtmnTest, CalleeThatDoesNotReportIsCaught)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;

	// The returned value is correct, yet the check fails on the missing hash. The expected text is
	// a regular expression, hence the escaped parentheses and caret.
	EXPECT_DEATH(FTMN_CALL_FUNC(res, &ftmn, FTMN_INCR0, silent_callee, TEE_SUCCESS),
		     "f->arg.hash == \\(f->my_hash \\^ f->called_hash\\)");
}

TEST_F(FtmnTest, CalleeThatReportsAnotherResultIsCaught)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;

	// The function hash matches this time, so the check gets as far as the result: the report
	// unmasks to 0, while the callee returned TEE_ERROR_SIGNATURE_INVALID.
	EXPECT_DEATH(FTMN_CALL_FUNC(res, &ftmn, FTMN_INCR0, lying_callee,
				    TEE_ERROR_SIGNATURE_INVALID),
		     "\\(f->arg.hash \\^ f->arg.res\\) == res");
}

TEST_F(FtmnTest, CallingTheWrongFunctionIsCaught)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;

	// The push is done by hand so that the announced function and the called one can differ. Both
	// would return success, which leaves the hash as the only difference.
	FTMN_PUSH_LINKED_CALL(&ftmn, FTMN_FUNC_HASH(honest_callee));
	res = lying_callee(TEE_SUCCESS);
	EXPECT_DEATH(FTMN_SET_CHECK_RES_FROM_CALL(&ftmn, FTMN_INCR0, res),
		     "f->arg.hash == \\(f->my_hash \\^ f->called_hash\\)");
	// The death happened in a child process, so this process still holds the link and must undo
	// it.
	FTMN_POP_LINKED_CALL(&ftmn);
}

// The out-of-line half repeats the inline check, for a glitch that skips it.
TEST_F(FtmnTest, OutOfLineChecksRepeatTheInlineOnes)
{
	struct ftmn ftmn = { };
	struct ftmn_check check = { };

	FTMN_PUSH_LINKED_CALL(&ftmn, FTMN_FUNC_HASH(honest_callee));
	(void)honest_callee(TEE_ERROR_GENERIC);
	// The callee reported TEE_ERROR_GENERIC, and the helper is given TEE_SUCCESS.
	EXPECT_DEATH(___ftmn_copy_linked_call_res(&ftmn, FTMN_INCR0, TEE_SUCCESS), "Panic");
	FTMN_POP_LINKED_CALL(&ftmn);

	// Leaves one FTMN_INCR0 step and an error in the record. The next two checks each get one of
	// these wrong: first the result, then the step count.
	___ftmn_set_check_res(&check, FTMN_INCR0, TEE_ERROR_GENERIC);
	EXPECT_DEATH(___ftmn_expect_state(&check, FTMN_INCR1, FTMN_INCR0, TEE_SUCCESS), "Panic");
	EXPECT_DEATH(___ftmn_expect_state(&check, FTMN_INCR1, FTMN_INCR1, TEE_ERROR_GENERIC),
		     "Panic");
	EXPECT_DEATH(___ftmn_set_check_res_not_zero(&check, FTMN_INCR0, 0), "Panic");
}

TEST_F(FtmnTest, ShortStepCountIsCaught)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;

	FTMN_CALL_FUNC(res, &ftmn, FTMN_INCR0, honest_callee, TEE_SUCCESS);
	// Two steps of the first kind are expected and only one was made. The result is right, so the
	// count alone causes the refusal.
	EXPECT_DEATH(FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(2), res),
		     "ftmn->check.steps == steps");
	EXPECT_DEATH(FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(1), TEE_ERROR_GENERIC),
		     "\\(ftmn->check.res \\^ FTMN_DEFAULT_HASH\\) == res");
	// The deaths above did not touch this process's record, so the correct state still passes. The
	// check then adds its own FTMN_INCR1, which the count below includes.
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(1), res);
	EXPECT_EQ(ftmn.check.steps, FTMN_STEP_COUNT(1, 1));
}

TEST_F(FtmnTest, WithoutALinkCalleeReportsAreSkipped)
{
	EXPECT_EQ(honest_callee(TEE_ERROR_GENERIC), TEE_ERROR_GENERIC);
	FTMN_CALLEE_UPDATE_NOT_ZERO(TEE_ERROR_GENERIC);
	// Comparing zero bytes is accepted here only because no link is set; the test after this one
	// shows the same length panicking when there is a record to fill.
	EXPECT_EQ(FTMN_CALLEE_DONE_MEMCMP(memcmp, "ab", "ab", 0), 0);
	EXPECT_EQ(link_slot, nullptr);

	// The second way to have no link: the hook returns no slot at all, rather than a slot holding
	// null.
	have_slot = false;
	EXPECT_EQ(honest_callee(TEE_SUCCESS), TEE_SUCCESS);
}

TEST_F(FtmnTest, EmptyComparisonPanicsEvenWhenEqual)
{
	struct ftmn_check check = { };
	struct ftmn_func_arg arg = { };

	EXPECT_DEATH(___ftmn_set_check_res_memcmp(&check, FTMN_INCR0, 0, memcmp, "a", "a", 0),
		     "Panic");
	EXPECT_DEATH(___ftmn_callee_done_memcmp(&arg, 1, 0, memcmp, "a", "a", 0), "Panic");
	// A comparison result that the second comparison contradicts.
	EXPECT_DEATH(___ftmn_set_check_res_memcmp(&check, FTMN_INCR0, 0, memcmp, "a", "b", 1),
		     "Panic");
	// The control case: one equal byte passes, so the panics above come from the length and the
	// contradiction, not from the way of calling.
	___ftmn_set_check_res_memcmp(&check, FTMN_INCR0, 0, memcmp, "a", "a", 1);
	EXPECT_EQ(check.res ^ FTMN_DEFAULT_HASH, 0u);
}

TEST_F(FtmnTest, NestedPushesRestoreInOrder)
{
	struct ftmn outer = { };
	struct ftmn inner = { };
	struct ftmn_func_arg before = { };

	// Stands for the link of a caller further out, which both pops together must bring back.
	link_slot = &before;
	FTMN_PUSH_LINKED_CALL(&outer, 1);
	EXPECT_EQ(link_slot, &outer.arg);
	FTMN_PUSH_LINKED_CALL(&inner, 2);
	EXPECT_EQ(link_slot, &inner.arg);
	EXPECT_EQ(inner.saved_arg, &outer.arg);
	FTMN_POP_LINKED_CALL(&inner);
	EXPECT_EQ(link_slot, &outer.arg);
	FTMN_POP_LINKED_CALL(&outer);
	EXPECT_EQ(link_slot, &before);
}

// A function linked under an alias's name still satisfies its caller.
TEE_Result __attribute__((noinline)) aliased_callee(TEE_Result res)
{
	// Puts the alias's hash in place of this function's own in the link before reporting, because
	// the caller announced alias_name.
	FTMN_CALLEE_SWAP_HASH(FTMN_FUNC_HASH(alias_name));
	FTMN_CALLEE_DONE(res);
	return res;
}

TEST_F(FtmnTest, SwappedHashMatchesTheAlias)
{
	struct ftmn ftmn = { };
	TEE_Result res = TEE_ERROR_GENERIC;

	FTMN_PUSH_LINKED_CALL(&ftmn, FTMN_FUNC_HASH(alias_name));
	res = aliased_callee(TEE_ERROR_SIGNATURE_INVALID);
	FTMN_SET_CHECK_RES_FROM_CALL(&ftmn, FTMN_INCR0, res);
	FTMN_POP_LINKED_CALL(&ftmn);
	// An error result passes as well: the protocol checks that callee and caller agree, not that
	// the call succeeded.
	FTMN_EXPECT_STATE(&ftmn, FTMN_INCR1, FTMN_STEP_COUNT(1), TEE_ERROR_SIGNATURE_INVALID);
}

}  // namespace
