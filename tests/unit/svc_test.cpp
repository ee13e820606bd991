// The TA system calls on the host over a TA whose address space is a host
// arena: dispatch by number and caller state, the access rules of every
// call that takes a pointer, the bounce buffer, the properties, TA-to-TA
// parameters, cancellation, waiting and the persistent time.
#include "fake_svc_env.h"
#include "fake_user_mmu.h"

#include <kernel/scall.h>
#include <kernel/tee_time.h>
#include <kernel/user_access.h>
#include <tee/tee_svc.h>
#include <tee_api_defines.h>
#include <tee_syscall_numbers.h>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace fake_svc;

// The largest allocation asked of the kernel heap since the last reset.
static size_t largest_malloc;

// Drives the system call layer as a TA would: a test fills the TA's pages, builds a register
// frame, passes it to call() and checks the result register, the memory and what the fakes
// recorded. The fixture's sys and u wrap that path, while some tests call the kernel helpers
// beneath it directly. Clock, sessions, log lines and sleeps are shared fake state, reset before
// each test and advanced by the calls, so the order of steps inside a test matters. The pages sit
// in one host arena, where PRIVATE, SHARED, READ_ONLY, GUARD1, UNMAPPED and BOUNCE differ in what
// the TA may do with them.
extern "C" void *__real_malloc(size_t size);
// Takes the place of malloc when the linker wraps that symbol, with __real_malloc as the way to
// the real one. The size is noted before the allocation, so a request that fails counts too. The
// record covers the whole process; a test that relies on it must zero it first.
extern "C" void *__wrap_malloc(size_t size)
{
	if (size > largest_malloc)
		largest_malloc = size;
	return __real_malloc(size);
}

namespace {

// Saved program state that marks the caller as 32-bit. A frame left at zero counts as an AArch64
// caller.
constexpr uint64_t A32 = SPSR_MODE_RW_32;

// gtest builds a new fixture for each test, so t is fresh every time; reset() runs after t has
// been constructed.
struct SvcTest : testing::Test {
	ta t;

	void SetUp() override { reset(); }

	// One AArch64 call: the result, and whether the TA goes on.
	uint32_t sys(uint64_t scn, std::initializer_list<uint64_t> args, bool *resume = nullptr)
	{
		// The frame starts zeroed, so arguments that a test leaves out reach the service as 0.
		struct thread_scall_regs regs = { };
		// Writes the registers as an array from x0 upwards. At most eight arguments fit, x0 to x7;
		// a ninth would land in x8 and be replaced by the call number.
		uint64_t *x = &regs.x0;
		size_t n = 0;

		for (uint64_t a : args)
			x[n++] = a;
		regs.x8 = scn;
		bool r = call(&regs);
		if (resume)
			*resume = r;
		// Cut to 32 bits, the width of a TEE_Result.
		return (uint32_t)regs.x0;
	}

	// The address of a TA page as a register value, for passing as a system call argument.
	uint64_t u(page p, size_t offs = 0) { return (uint64_t)(uintptr_t)t.at(p, offs); }
};

TEST_F(SvcTest, NumbersWithoutServiceAnswerNotSupportedAndTheTaGoesOn)
{
	// Gaps in the numbering, numbers beyond it, and 1ULL << 32, which would turn into 0 if the
	// dispatcher cut the number to 32 bits.
	const uint64_t numbers[] = { 15, 33, 41, 54, 55, 69, 70, 71, 1000, 1ULL << 32,
				     ~0ULL };

	for (uint64_t n : numbers) {
		bool resume = false;

		EXPECT_EQ(sys(n, { u(PRIVATE), 16 }, &resume), TEE_ERROR_NOT_SUPPORTED) << n;
		EXPECT_TRUE(resume) << n;
	}
	// None of the numbers may slip through to a session service.
	EXPECT_EQ(sessions().opens + sessions().invokes, 0);
}

TEST_F(SvcTest, Aarch32CallsTakeTheirNumberFromR7AndRefuseNineStackedArguments)
{
	struct thread_scall_regs regs = { };
	TEE_Time got = { };

	// Nine stacked arguments: refused before the service runs.
	regs.spsr = A32;
	// x7 carries the number, and x0 and x1 form a valid log request of four bytes, so the count of
	// nine in x6 is the one thing left to refuse. Had the service run, "abcd" would be in the log.
	regs.x7 = TEE_SCN_LOG;
	regs.x0 = u(PRIVATE);
	regs.x1 = 4;
	regs.x6 = 9;
	memcpy(t.at(PRIVATE), "abcd", 4);
	EXPECT_TRUE(call(&regs));
	EXPECT_EQ(regs.x0, TEE_ERROR_GENERIC);
	EXPECT_TRUE(puts_lines().empty());

	// Eight are fine; the number in x8 is not looked at.
	regs = { };
	regs.spsr = A32;
	regs.x7 = TEE_SCN_GET_TIME;
	regs.x8 = TEE_SCN_PANIC;
	regs.x0 = UTEE_TIME_CAT_SYSTEM;
	regs.x1 = u(PRIVATE, 64);
	// x5 points at the stacked arguments and x6 counts them. They lie at offset 128, clear of the
	// time written at offset 64.
	regs.x5 = u(PRIVATE, 128);
	regs.x6 = 8;
	EXPECT_TRUE(call(&regs));
	EXPECT_EQ(regs.x0, TEE_SUCCESS);
	memcpy(&got, t.at(PRIVATE, 64), sizeof(got));
	// The fake clock stands at 10 s 700 ms after a reset.
	EXPECT_EQ(got.seconds, 10u);
	EXPECT_EQ(got.millis, 700u);
}

TEST_F(SvcTest, ReturnAndPanicLeaveUserModeEveryOtherCallResumes)
{
	bool resume = true;

	// Return hands its argument through as the result, whereas a panic answers TARGET_DEAD
	// whatever its code. resume is overwritten by each call, so the three checks are independent.
	EXPECT_EQ(sys(TEE_SCN_RETURN, { 0x1234 }, &resume), 0x1234u);
	EXPECT_FALSE(resume);
	EXPECT_EQ(sys(TEE_SCN_PANIC, { 0x55 }, &resume), TEE_ERROR_TARGET_DEAD);
	EXPECT_FALSE(resume);
	EXPECT_EQ(sys(TEE_SCN_WAIT, { 0 }, &resume), TEE_SUCCESS);
	EXPECT_TRUE(resume);
}

// Every served number reaches its own service.
TEST_F(SvcTest, EveryServedNumberReachesItsService)
{
	// word and time are output slots that the calls below share. Each expectation has to follow
	// its own call directly, before the next one writes over the slot.
	uint32_t *word = (uint32_t *)t.at(PRIVATE, 256);
	TEE_Time *time = (TEE_Time *)t.at(PRIVATE, 512);

	memcpy(t.at(PRIVATE), "hello", 5);
	sys(TEE_SCN_LOG, { u(PRIVATE), 5 });
	ASSERT_EQ(puts_lines().size(), 1u);
	EXPECT_EQ(puts_lines()[0], "hello");

	// Just the type is requested: zero for the name, the value and their lengths means that the
	// caller does not want them.
	EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY,
		      { TEE_PROPSET_CURRENT_CLIENT, 1, 0, 0, 0, 0, u(PRIVATE, 256) }),
		  TEE_SUCCESS);
	EXPECT_EQ(*word, (uint32_t)USER_TA_PROP_TYPE_U32);

	// 13 is the twelve characters of the name plus its NUL.
	strcpy((char *)t.at(PRIVATE), "gpd.ta.appID");
	EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY_NAME_TO_INDEX,
		      { TEE_PROPSET_CURRENT_TA, u(PRIVATE), 13, u(PRIVATE, 256) }),
		  TEE_SUCCESS);
	EXPECT_EQ(*word, 0u);

	// Sixteen equal bytes serve as the destination UUID and overwrite the name stored there
	// before. The open puts the session id at offset 256 and the origin at 260.
	memset(t.at(PRIVATE), 0x11, 16);
	EXPECT_EQ(sys(TEE_SCN_OPEN_TA_SESSION, { u(PRIVATE), 0, 0, u(PRIVATE, 256),
						 u(PRIVATE, 260) }),
		  TEE_SUCCESS);
	EXPECT_EQ(sessions().opens, 1);
	EXPECT_EQ(*word, 7u);
	EXPECT_EQ(sys(TEE_SCN_INVOKE_TA_COMMAND, { 7, 0, 99, 0, u(PRIVATE, 260) }), TEE_SUCCESS);
	EXPECT_EQ(sessions().cmd, 99u);
	EXPECT_EQ(sys(TEE_SCN_CLOSE_TA_SESSION, { 7 }), TEE_SUCCESS);
	EXPECT_EQ(sessions().closes, 1);

	EXPECT_EQ(sys(TEE_SCN_CHECK_ACCESS_RIGHTS, { TEE_MEMORY_ACCESS_WRITE, u(READ_ONLY), 1 }),
		  TEE_ERROR_ACCESS_DENIED);

	// Both mask calls return the previous state. Unmasking gives 1 because the session started out
	// masked; with the request now visible the flag reads 1 and the wait is cancelled. Masking
	// gives 0, and the same wait then runs to its end although cancel is still set.
	t.sess.cancel = true;
	EXPECT_EQ(sys(TEE_SCN_UNMASK_CANCELLATION, { u(PRIVATE, 256) }), TEE_SUCCESS);
	EXPECT_EQ(*word, 1u);
	EXPECT_EQ(sys(TEE_SCN_GET_CANCELLATION_FLAG, { u(PRIVATE, 256) }), TEE_SUCCESS);
	EXPECT_EQ(*word, 1u);
	EXPECT_EQ(sys(TEE_SCN_WAIT, { 10 }), TEE_ERROR_CANCEL);
	EXPECT_EQ(sys(TEE_SCN_MASK_CANCELLATION, { u(PRIVATE, 256) }), TEE_SUCCESS);
	EXPECT_EQ(*word, 0u);
	EXPECT_EQ(sys(TEE_SCN_WAIT, { 10 }), TEE_SUCCESS);

	*time = { 500, 0 };
	EXPECT_EQ(sys(TEE_SCN_SET_TA_TIME, { u(PRIVATE, 512) }), TEE_SUCCESS);
	// This reading replaces the 500 in the shared slot, so the 500 read back afterwards must come
	// from the stored persistent time.
	EXPECT_EQ(sys(TEE_SCN_GET_TIME, { UTEE_TIME_CAT_REE, u(PRIVATE, 512) }), TEE_SUCCESS);
	EXPECT_EQ(time->seconds, 1700000000u);
	EXPECT_EQ(sys(TEE_SCN_GET_TIME, { UTEE_TIME_CAT_TA_PERSISTENT, u(PRIVATE, 512) }),
		  TEE_SUCCESS);
	EXPECT_EQ(time->seconds, 500u);
	EXPECT_EQ(sys(TEE_SCN_GET_TIME, { 3, u(PRIVATE, 512) }), TEE_ERROR_BAD_PARAMETERS);
}

// Each pointer a call takes, replaced by one the TA may not use that way:
// every call answers an error and nothing of it is touched.
TEST_F(SvcTest, EveryPointerIsCheckedBeforeUse)
{
	// Lies outside the TA's arena and starts as zeros, which the check after the loops relies on.
	static uint8_t kernel_object[64];
	const struct {
		const char *what;
		uint64_t ptr;
		// True when the page is good for reading, so that the row applies just to arguments the
		// call writes through.
		bool for_output;
	} bad[] = {
		{ "kernel", (uint64_t)(uintptr_t)kernel_object, false },
		{ "unmapped", u(UNMAPPED), false },
		{ "guard", u(GUARD1), false },
		{ "bounce buffer", u(BOUNCE), false },
		{ "straddling a guard page", u(PRIVATE, 4094), false },
		{ "read-only", u(READ_ONLY), true },
	};
	// Each call with one of its pointers at index arg, its other
	// pointers good.
	const struct {
		uint64_t scn;
		std::vector<uint64_t> args;
		// Position in args that the bad pointer replaces; the 0 standing there in the table is a
		// placeholder.
		size_t arg;
		bool writes;
	} calls[] = {
		{ TEE_SCN_GET_PROPERTY, { TEE_PROPSET_TEE_IMPLEMENTATION, 0, 0, 0, 0, 0, 0 }, 6, true },
		{ TEE_SCN_GET_PROPERTY,
		  { TEE_PROPSET_TEE_IMPLEMENTATION, 0, 0, 0, u(PRIVATE, 512), 0, 0 }, 5, true },
		{ TEE_SCN_GET_PROPERTY,
		  { TEE_PROPSET_TEE_IMPLEMENTATION, 0, 0, 0, 0, u(PRIVATE, 64), 0 }, 4, true },
		{ TEE_SCN_GET_PROPERTY,
		  { TEE_PROPSET_TEE_IMPLEMENTATION, 0, u(PRIVATE, 512), 0, 0, 0, 0 }, 3, true },
		{ TEE_SCN_GET_PROPERTY,
		  { TEE_PROPSET_TEE_IMPLEMENTATION, 0, 0, u(PRIVATE, 64), 0, 0, 0 }, 2, true },
		{ TEE_SCN_GET_PROPERTY_NAME_TO_INDEX,
		  { TEE_PROPSET_TEE_IMPLEMENTATION, 0, 20, u(PRIVATE, 64) }, 1, false },
		{ TEE_SCN_GET_PROPERTY_NAME_TO_INDEX,
		  { TEE_PROPSET_TEE_IMPLEMENTATION, u(PRIVATE, 256), 20, 0 }, 3, true },
		{ TEE_SCN_OPEN_TA_SESSION, { 0, 0, 0, u(PRIVATE, 64), u(PRIVATE, 68) }, 0, false },
		{ TEE_SCN_OPEN_TA_SESSION, { u(PRIVATE, 256), 0, 0, u(PRIVATE, 64), u(PRIVATE, 68) },
		  2, true },
		{ TEE_SCN_INVOKE_TA_COMMAND, { 7, 0, 0, 0, u(PRIVATE, 68) }, 3, true },
		{ TEE_SCN_CHECK_ACCESS_RIGHTS, { TEE_MEMORY_ACCESS_READ, 0, 16 }, 1, false },
		{ TEE_SCN_GET_CANCELLATION_FLAG, { 0 }, 0, true },
		{ TEE_SCN_UNMASK_CANCELLATION, { 0 }, 0, true },
		{ TEE_SCN_MASK_CANCELLATION, { 0 }, 0, true },
		{ TEE_SCN_GET_TIME, { UTEE_TIME_CAT_SYSTEM, 0 }, 1, true },
		{ TEE_SCN_SET_TA_TIME, { 0 }, 0, false },
	};

	// 20 is this name's length with its NUL, as the lookup rows pass it. The open row uses the
	// same bytes as a UUID, where their content does not matter.
	strcpy((char *)t.at(PRIVATE, 256), "gpd.tee.description");
	for (const auto &c : calls) {
		// Memory and session state are set up again for every pair: the word at offset 64 is a
		// length going in for some calls and an output for others, so an earlier round may have
		// changed it.
		for (const auto &b : bad) {
			std::vector<uint64_t> args = c.args;
			struct thread_scall_regs regs = { };
			uint8_t before[16] = { };

			// A read-only page is a fault only for what the call writes.
			if (b.for_output && !c.writes)
				continue;
			*(uint32_t *)t.at(PRIVATE, 64) = 64;
			// An open to a TA; the invoke needs a session first.
			sessions().callee_is_pta = false;
			// Puts a session with id 7 in the TA's list, so the invoke row gets past its session
			// lookup and fails on the parameter block.
			t.utc.open_sessions.first = &sessions().callee;
			sessions().callee.id = 7;
			// The unmapped and guard pages cannot be read from here either, and the kernel object
			// is checked after the loops. Two bytes is what remains of the page at offset 4094; a
			// full 16 are kept for the read-only page, the one case compared below.
			if (b.ptr != (uint64_t)(uintptr_t)kernel_object && b.ptr != u(UNMAPPED) &&
			    b.ptr != u(GUARD1))
				memcpy(before, (void *)b.ptr, b.for_output ? 16 : 2);
			args[c.arg] = b.ptr;
			memcpy(&regs.x0, args.data(), args.size() * 8);
			regs.x8 = c.scn;
			// A bad pointer costs the TA an error code, not its life: the call must still resume
			// it.
			EXPECT_TRUE(call(&regs));
			EXPECT_NE(regs.x0, TEE_SUCCESS) << c.scn << " arg " << c.arg << " " << b.what;
			if (b.for_output)
				EXPECT_EQ(memcmp(before, (void *)b.ptr, 16), 0) << c.scn;
		}
	}
	EXPECT_EQ(memcmp(kernel_object, std::vector<uint8_t>(64).data(), 64), 0);
	// Neither an open nor an invoke may get as far as the callee when one of its pointers is bad.
	EXPECT_EQ(sessions().opens + sessions().invokes, 0);
}

TEST_F(SvcTest, LengthsThatWrapAreRefused)
{
	// Added to an address P, the first two lengths wrap to P - 1 and P - 4095, below the start, so
	// a plain comparison of the end would accept them. The third does not wrap for a host address
	// but reaches far past the TA.
	const uint64_t lens[] = { ~0ULL, ~0ULL - 4094, 1ULL << 63 };

	for (uint64_t len : lens) {
		EXPECT_EQ(sys(TEE_SCN_CHECK_ACCESS_RIGHTS, { TEE_MEMORY_ACCESS_READ, u(PRIVATE), len }),
			  TEE_ERROR_ACCESS_DENIED);
	}
	// A log call answers nothing, so the refusal shows in the absence of a line.
	sys(TEE_SCN_LOG, { u(PRIVATE), ~0ULL });
	EXPECT_TRUE(puts_lines().empty());
	EXPECT_EQ(copy_from_user(t.at(PRIVATE), t.at(PRIVATE, 16), ~0ULL - 8),
		  TEE_ERROR_ACCESS_DENIED);
	EXPECT_EQ(clear_user(t.at(PRIVATE, 16), ~0ULL), TEE_ERROR_ACCESS_DENIED);
	// Block sizes are rounded up to a multiple of 16, and here that rounding would wrap to 0. The
	// answer must be no block, not an empty one.
	EXPECT_EQ(bb_alloc(~0ULL), nullptr);
}

TEST_F(SvcTest, CopiesTellTheTasOwnMemoryFromSharedMemory)
{
	uint8_t k[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };

	EXPECT_EQ(copy_to_user(t.at(SHARED), k, 8), TEE_SUCCESS);
	// The private variants refuse shared memory that the plain copy just accepted, because another
	// holder of it could change the contents.
	EXPECT_EQ(copy_to_user_private(t.at(SHARED), k, 8), TEE_ERROR_ACCESS_DENIED);
	EXPECT_EQ(copy_to_user_private(t.at(PRIVATE), k, 8), TEE_SUCCESS);
	EXPECT_EQ(copy_from_user_private(k, t.at(SHARED), 8), TEE_ERROR_ACCESS_DENIED);
	// Private means the TA's own, not writable: reading from its read-only page is allowed.
	EXPECT_EQ(copy_from_user_private(k, t.at(READ_ONLY), 8), TEE_SUCCESS);
	EXPECT_EQ(copy_kaddr_to_uref((uint32_t *)t.at(SHARED), __text_start),
		  TEE_ERROR_ACCESS_DENIED);
	EXPECT_EQ(copy_kaddr_to_uref((uint32_t *)t.at(PRIVATE), __text_start + 0), TEE_SUCCESS);
	// A reference is the distance from __text_start, so the start itself becomes 0. The word held
	// 1, 2, 3, 4 from the copy above, so a 0 also proves that it was written.
	EXPECT_EQ(*(uint32_t *)t.at(PRIVATE), 0u);
	EXPECT_EQ(uref_to_kaddr(0x40), (void *)(__text_start + 0x40));
}

TEST_F(SvcTest, WithoutAUserContextEveryCopyAnswersGeneric)
{
	// The session stack is emptied by hand and put back at the end. The checks between are
	// EXPECTs, which do not leave the function, so the restore is reached even when one fails.
	struct ts_session *s = thread_get_tsd()->sess_stack_first;
	uint8_t k[4] = { };

	thread_get_tsd()->sess_stack_first = nullptr;
	EXPECT_EQ(copy_from_user(k, t.at(PRIVATE), 4), TEE_ERROR_GENERIC);
	EXPECT_EQ(copy_to_user(t.at(PRIVATE), k, 4), TEE_ERROR_GENERIC);
	EXPECT_EQ(copy_to_user_private(t.at(PRIVATE), k, 4), TEE_ERROR_GENERIC);
	EXPECT_EQ(clear_user(t.at(PRIVATE), 4), TEE_ERROR_GENERIC);
	EXPECT_EQ(check_user_access(TEE_MEMORY_ACCESS_READ, t.at(PRIVATE), 4), TEE_ERROR_GENERIC);
	EXPECT_EQ(bb_alloc(4), nullptr);
	thread_get_tsd()->sess_stack_first = s;
}

// A pseudo-TA works in the memory of the TA that called it, and in none
// when the normal world did.
TEST_F(SvcTest, APseudoTaCopiesInItsCallingTasMemory)
{
	struct ts_session pta = { };
	uint8_t k[4] = { 1, 2, 3, 4 };

	pta.ctx = pta_ctx();
	// link_tsd.next is the session beneath the pseudo-TA on the thread's stack, which is where the
	// caller's user context is found.
	pta.link_tsd.next = &t.sess.ts_sess;
	thread_get_tsd()->sess_stack_first = &pta;
	EXPECT_EQ(get_current_uctx(), &t.utc.uctx);
	EXPECT_EQ(copy_to_user(t.at(PRIVATE), k, 4), TEE_SUCCESS);
	EXPECT_EQ(copy_from_user(k, t.at(SHARED), 4), TEE_SUCCESS);
	// Working for the caller does not widen its rights: the caller's read-only page stays
	// read-only for the pseudo-TA.
	EXPECT_EQ(copy_to_user(t.at(READ_ONLY), k, 4), TEE_ERROR_ACCESS_DENIED);

	// With no session underneath there is no user context, and the same addresses now fail with
	// GENERIC, not ACCESS_DENIED.
	pta.link_tsd.next = nullptr;
	EXPECT_EQ(get_current_uctx(), nullptr);
	EXPECT_EQ(copy_to_user(t.at(PRIVATE), k, 4), TEE_ERROR_GENERIC);
	EXPECT_EQ(copy_from_user(k, t.at(PRIVATE), 4), TEE_ERROR_GENERIC);
	// pta is a local, so the thread must stop pointing at it before the test returns.
	thread_get_tsd()->sess_stack_first = &t.sess.ts_sess;
}

TEST_F(SvcTest, BounceBlocksComeBackOnlyFromTheTop)
{
	// 100 bytes take 112, the next multiple of 16, which is why the second block starts at offset
	// 112.
	uint8_t *a = (uint8_t *)bb_alloc(100);
	uint8_t *b = (uint8_t *)bb_alloc(100);

	ASSERT_EQ(a, t.at(BOUNCE));
	ASSERT_EQ(b, t.at(BOUNCE, 112));
	// In allocation order: only the second's space comes back.
	bb_free(a, 100);
	// Freeing a had no effect while b lay above it. Freeing b moves the top back to 112 and no
	// further; a's space stays taken until the reset.
	bb_free(b, 100);
	EXPECT_EQ(bb_alloc(16), t.at(BOUNCE, 112));
	bb_reset();

	// In reverse order both frees hit the top, so it goes from 224 to 112 to 0.
	a = (uint8_t *)bb_alloc(100);
	b = (uint8_t *)bb_alloc(100);
	bb_free(b, 100);
	bb_free(a, 100);
	EXPECT_EQ(bb_alloc(16), t.at(BOUNCE));

	// Nothing beyond the buffer, and a system call starts it empty.
	EXPECT_EQ(bb_alloc(4096), nullptr);
	// The wait is there just for its side effect: entering a system call empties the buffer, so a
	// full 4096 bytes fit again, and after them not even one more.
	sys(TEE_SCN_WAIT, { 0 });
	EXPECT_EQ(bb_alloc(4096), t.at(BOUNCE));
	EXPECT_EQ(bb_alloc(1), nullptr);
	bb_reset();

	// A block of another's memory, or a misaligned one, is left alone.
	bb_alloc(32);
	bb_free(t.at(PRIVATE), 32);
	// The range from 8 to 32 ends exactly at the current top, yet nothing is given back: the next
	// block starts at 32.
	bb_free(t.at(BOUNCE, 8), 24);
	EXPECT_EQ(bb_alloc(16), t.at(BOUNCE, 32));
}

TEST_F(SvcTest, BounceCopiesOfUserMemory)
{
	char *s = nullptr;
	// Starts at a value the call cannot return by chance, so the 0 expected below must have been
	// stored.
	size_t l = 99;
	void *p = nullptr;

	// maxlen 0: an empty string, no user memory read.
	ASSERT_EQ(bb_strndup_user((const char *)t.at(UNMAPPED), 0, &s, &l), TEE_SUCCESS);
	EXPECT_EQ(l, 0u);
	EXPECT_STREQ(s, "");

	memcpy(t.at(SHARED), "abcdef", 6);
	// The terminator is added after the four copied bytes, since the source has none within
	// maxlen.
	ASSERT_EQ(bb_strndup_user((const char *)t.at(SHARED), 4, &s, &l), TEE_SUCCESS);
	EXPECT_EQ(l, 4u);
	EXPECT_STREQ(s, "abcd");
	// The whole maxlen range must be readable, even past the NUL.
	EXPECT_EQ(bb_strndup_user((const char *)t.at(PRIVATE, 4000), 200, &s, &l),
		  TEE_ERROR_ACCESS_DENIED);

	EXPECT_EQ(bb_memdup_user(t.at(SHARED), 6, &p), TEE_SUCCESS);
	EXPECT_EQ(memcmp(p, "abcdef", 6), 0);
	EXPECT_EQ(bb_memdup_user_private(t.at(SHARED), 6, &p), TEE_ERROR_ACCESS_DENIED);
	// 5000 bytes cannot fit in a bounce buffer of 4096, which is reported as lack of memory.
	EXPECT_EQ(bb_memdup_user(t.at(SHARED), 5000, &p), TEE_ERROR_OUT_OF_MEMORY);
}

// Reads property index of set through the system call.
struct prop {
	TEE_Result res;
	uint32_t type;
	std::vector<uint8_t> value;
	std::string name;
};

// Works through fixed slots in PRIVATE: value length at 0, name length at 4, type at 8, value at
// 512 and name at 1024, with 256 bytes offered for each buffer. Tests that call it must keep their
// own data out of these slots.
prop read_prop(SvcTest &f, uint32_t set, uint32_t index)
{
	uint32_t *blen = (uint32_t *)f.t.at(PRIVATE, 0);
	uint32_t *nlen = (uint32_t *)f.t.at(PRIVATE, 4);
	uint32_t *type = (uint32_t *)f.t.at(PRIVATE, 8);
	prop p = { };

	*blen = 256;
	*nlen = 256;
	*type = 0xff;
	p.res = f.sys(TEE_SCN_GET_PROPERTY, { set, index, f.u(PRIVATE, 1024), f.u(PRIVATE, 4),
					      f.u(PRIVATE, 512), f.u(PRIVATE, 0), f.u(PRIVATE, 8) });
	p.type = *type;
	// The length has been replaced by the property's real size. After a failed lookup the value
	// has no meaning, so callers should check res first.
	p.value.assign(f.t.at(PRIVATE, 512), f.t.at(PRIVATE, 512 + *blen));
	if (!p.res)
		p.name.assign((const char *)f.t.at(PRIVATE, 1024), *nlen - 1);
	return p;
}

// Expected bytes of a string property; the NUL is part of the value and of its length.
std::vector<uint8_t> str(const char *s)
{
	return std::vector<uint8_t>(s, s + strlen(s) + 1);
}

std::vector<uint8_t> u32(uint32_t v)
{
	return std::vector<uint8_t>((uint8_t *)&v, (uint8_t *)&v + 4);
}

TEST_F(SvcTest, TheTeePropertySet)
{
	// The hashed input is 17 bytes: the five letters of the name, then twelve bytes of die
	// identifier, filled in below as 0xd0 to 0xdb.
	uint8_t die_id[17] = { 'M', 'I', 'R', 'E', 'L' };
	uint8_t digest[32] = { };
	const struct {
		const char *name;
		uint32_t type;
		std::vector<uint8_t> value;
	} expect[] = {
		{ "gpd.tee.apiversion", USER_TA_PROP_TYPE_STRING, str("GPD-1.1-dev") },
		{ "gpd.tee.description", USER_TA_PROP_TYPE_STRING, str("MIREL") },
		{ "gpd.tee.deviceID", USER_TA_PROP_TYPE_UUID, { } },
		{ "gpd.tee.systemTime.protectionLevel", USER_TA_PROP_TYPE_U32, u32(1000) },
		{ "gpd.tee.TAPersistentTime.protectionLevel", USER_TA_PROP_TYPE_U32, u32(100) },
		{ "gpd.tee.cryptography.ecc", USER_TA_PROP_TYPE_BOOL, { 1 } },
		{ "gpd.tee.trustedStorage.antiRollback.protectionLevel", USER_TA_PROP_TYPE_U32,
		  u32(100) },
		{ "gpd.tee.trustedos.implementation.version", USER_TA_PROP_TYPE_STRING,
		  str("4.0.0-dev") },
		{ "gpd.tee.trustedos.implementation.binaryversion", USER_TA_PROP_TYPE_U32, u32(0) },
		{ "gpd.tee.trustedos.manufacturer", USER_TA_PROP_TYPE_STRING, str("DROVIK") },
		{ "gpd.tee.firmware.implementation.version", USER_TA_PROP_TYPE_STRING,
		  str("FW_IMPL_UNDEF") },
		{ "gpd.tee.firmware.implementation.binaryversion", USER_TA_PROP_TYPE_U32, u32(0) },
		{ "gpd.tee.firmware.manufacturer", USER_TA_PROP_TYPE_STRING, str("FW_MAN_UNDEF") },
		{ "gpd.tee.tui.securityIndicator", USER_TA_PROP_TYPE_BOOL, u32(0) },
		{ "gpd.tee.tui.session.timeout", USER_TA_PROP_TYPE_U32, u32(10000) },
	};

	// A version-5 UUID from the digest of the name and the die identifier.
	for (size_t n = 0; n < 12; n++)
		die_id[5 + n] = (uint8_t)(0xd0 + n);
	SHA256(die_id, sizeof(die_id), digest);
	// The UUID's third field is little-endian, so its high byte, with the version in the upper
	// nibble, is byte 7: 0xab becomes 0x5b. Byte 8 takes the variant in its top two bits: 0xff
	// becomes 0xbf.
	digest[7] = (digest[7] & 0x0f) | 0x50;
	digest[8] = (digest[8] & 0x3f) | 0x80;

	// A row's position is the index that a TA uses, so the order of the table is tested as well as
	// its contents. Each row is read by index and then looked up by name, which has to lead back
	// to the same index.
	for (uint32_t i = 0; i < std::size(expect); i++) {
		prop p = read_prop(*this, TEE_PROPSET_TEE_IMPLEMENTATION, i);
		std::vector<uint8_t> v = expect[i].value;

		// An empty value marks the device identifier, whose bytes are computed above.
		if (v.empty())
			v.assign(digest, digest + 16);
		ASSERT_EQ(p.res, TEE_SUCCESS) << i;
		EXPECT_EQ(p.name, expect[i].name);
		EXPECT_EQ(p.type, expect[i].type) << expect[i].name;
		EXPECT_EQ(p.value, v) << expect[i].name;

		uint32_t *idx = (uint32_t *)t.at(PRIVATE, 64);
		strcpy((char *)t.at(PRIVATE, 128), expect[i].name);
		EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY_NAME_TO_INDEX,
			      { TEE_PROPSET_TEE_IMPLEMENTATION, u(PRIVATE, 128),
				strlen(expect[i].name) + 1, u(PRIVATE, 64) }),
			  TEE_SUCCESS);
		EXPECT_EQ(*idx, i);
	}
	// The table has 15 rows, 0 to 14, so 15 is the first index past the end.
	EXPECT_EQ(read_prop(*this, TEE_PROPSET_TEE_IMPLEMENTATION, 15).res,
		  TEE_ERROR_ITEM_NOT_FOUND);
	EXPECT_EQ(read_prop(*this, 0x12345678, 0).res, TEE_ERROR_ITEM_NOT_FOUND);
}

TEST_F(SvcTest, ShortBuffersReportTheLengthNeeded)
{
	const struct {
		// Property 0 is an 11-character string that needs 12 bytes with its NUL, and property 2 is
		// a UUID of 16. Both are tried with an exact fit, and the UUID also with a single byte
		// missing.
		uint32_t index;
		uint32_t have;
		uint32_t need;
	} cases[] = { { 0, 4, 12 }, { 2, 15, 16 }, { 2, 16, 16 }, { 0, 12, 12 } };
	uint32_t *blen = (uint32_t *)t.at(PRIVATE, 0);

	for (const auto &c : cases) {
		*blen = c.have;
		EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY, { TEE_PROPSET_TEE_IMPLEMENTATION, c.index, 0, 0,
						      u(PRIVATE, 512), u(PRIVATE, 0), 0 }),
			  c.have < c.need ? TEE_ERROR_SHORT_BUFFER : TEE_SUCCESS);
		// The needed length is written back on success and on SHORT_BUFFER alike, so a TA can ask
		// once with a small buffer and then retry.
		EXPECT_EQ(*blen, c.need);
	}
	// The name: its length with the NUL.
	*blen = 5;
	EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY, { TEE_PROPSET_TEE_IMPLEMENTATION, 0, u(PRIVATE, 512),
					      u(PRIVATE, 0), 0, 0, 0 }),
		  TEE_ERROR_SHORT_BUFFER);
	// "gpd.tee.apiversion" has 18 characters, 19 with the NUL. Here the same length word serves
	// the name, not the value.
	EXPECT_EQ(*blen, 19u);
	// The length goes back to the TA even when the value cannot.
	*(uint32_t *)t.at(PRIVATE, 0) = 64;
	EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY, { TEE_PROPSET_TEE_IMPLEMENTATION, 0, 0, 0,
					      u(READ_ONLY), u(PRIVATE, 0), 0 }),
		  TEE_ERROR_ACCESS_DENIED);
	EXPECT_EQ(*blen, 12u);
}

TEST_F(SvcTest, NameLookupForcesTheLastByteToNul)
{
	uint32_t *idx = (uint32_t *)t.at(PRIVATE, 64);

	strcpy((char *)t.at(PRIVATE), "gpd.client.endian");
	// The name has 17 characters. With a length of 17 its final n is replaced by the NUL, so
	// "gpd.client.endia" is looked up and not found; 18 leaves room for the terminator.
	EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY_NAME_TO_INDEX,
		      { TEE_PROPSET_CURRENT_CLIENT, u(PRIVATE), 17, u(PRIVATE, 64) }),
		  TEE_ERROR_ITEM_NOT_FOUND);
	EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY_NAME_TO_INDEX,
		      { TEE_PROPSET_CURRENT_CLIENT, u(PRIVATE), 18, u(PRIVATE, 64) }),
		  TEE_SUCCESS);
	EXPECT_EQ(*idx, 1u);
	// With length 0 there is no last byte to overwrite, so the call is refused before any lookup.
	EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY_NAME_TO_INDEX,
		      { TEE_PROPSET_CURRENT_CLIENT, u(PRIVATE), 0, u(PRIVATE, 64) }),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(sys(TEE_SCN_GET_PROPERTY_NAME_TO_INDEX,
		      { 7, u(PRIVATE), 18, u(PRIVATE, 64) }),
		  TEE_ERROR_ITEM_NOT_FOUND);
}

TEST_F(SvcTest, ClientAndTaPropertiesComeFromTheSession)
{
	const TEE_Identity ta_client = { TEE_LOGIN_TRUSTED_APP,
					 { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } } };
	const TEE_Identity nw_client = { TEE_LOGIN_PUBLIC, { } };

	// Both kinds of client go through the same property. Changing the session between reads shows
	// that the identity is read from it on each call.
	for (const TEE_Identity &id : { nw_client, ta_client }) {
		t.sess.clnt_id = id;
		prop p = read_prop(*this, TEE_PROPSET_CURRENT_CLIENT, 0);
		ASSERT_EQ(p.res, TEE_SUCCESS);
		EXPECT_EQ(p.name, "gpd.client.identity");
		EXPECT_EQ(p.type, (uint32_t)USER_TA_PROP_TYPE_IDENTITY);
		// An ASSERT, because the comparison after it would read past a shorter value.
		ASSERT_EQ(p.value.size(), sizeof(TEE_Identity));
		EXPECT_EQ(memcmp(p.value.data(), &id, sizeof(id)), 0);
	}
	prop e = read_prop(*this, TEE_PROPSET_CURRENT_CLIENT, 1);
	EXPECT_EQ(e.value, u32(0));
	EXPECT_EQ(read_prop(*this, TEE_PROPSET_CURRENT_CLIENT, 2).res, TEE_ERROR_ITEM_NOT_FOUND);
	prop a = read_prop(*this, TEE_PROPSET_CURRENT_TA, 0);
	EXPECT_EQ(a.name, "gpd.ta.appID");
	ASSERT_EQ(a.value.size(), 16u);
	EXPECT_EQ(memcmp(a.value.data(), &t.utc.ta_ctx.ts_ctx.uuid, 16), 0);
	EXPECT_EQ(read_prop(*this, TEE_PROPSET_CURRENT_TA, 1).res, TEE_ERROR_ITEM_NOT_FOUND);
}

// A parameter block in the TA's memory for a call to another TA.
struct utee_params *block(SvcTest &f, uint32_t types, std::vector<uint64_t> vals)
{
	// Every block lies at the same place, so building a new one overwrites the block an earlier
	// pointer refers to.
	struct utee_params *p = (struct utee_params *)f.t.at(PRIVATE, 2048);

	*p = { };
	p->types = types;
	// Each parameter owns two consecutive entries, address and size or a and b: parameter 1 uses
	// vals[2] and vals[3]. Four parameters leave room for eight values, and vals must not hold
	// more.
	for (size_t n = 0; n < vals.size(); n++)
		p->vals[n] = vals[n];
	return p;
}

TEST_F(SvcTest, AnotherTaGetsOnlySharedMemoryAPseudoTaAnyOfTheCallers)
{
	const uint32_t in_out = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT,
						TEE_PARAM_TYPE_MEMREF_OUTPUT,
						TEE_PARAM_TYPE_VALUE_INOUT, TEE_PARAM_TYPE_NONE);
	struct tee_ta_param param = { };
	struct utee_params *p = nullptr;

	// The TA's own heap to another TA: refused.
	p = block(*this, in_out, { u(PRIVATE, 16), 8, u(SHARED, 64), 32, 5, 6 });
	sessions().callee_is_pta = false;
	EXPECT_EQ(tee_svc_copy_param(&t.utc.uctx, &sessions().callee, p, &param),
		  TEE_ERROR_BAD_PARAMETERS);
	// An open does not know its callee yet: the same rule.
	EXPECT_EQ(tee_svc_copy_param(&t.utc.uctx, nullptr, p, &param), TEE_ERROR_BAD_PARAMETERS);

	// Shared memory to another TA: the object and offset behind it.
	p = block(*this, in_out, { u(SHARED, 16), 8, u(SHARED, 64), 32, 5, 6 });
	ASSERT_EQ(tee_svc_copy_param(&t.utc.uctx, nullptr, p, &param), TEE_SUCCESS);
	EXPECT_EQ(param.types, in_out);
	// The callee gets a memory object and an offset in place of the caller's address: offset 16
	// into SHARED stays 16 in the object.
	EXPECT_EQ(param.u[0].mem.mobj, &t.shared_mobj);
	EXPECT_EQ(param.u[0].mem.offs, 16u);
	EXPECT_EQ(param.u[1].mem.offs, 64u);
	EXPECT_EQ(param.u[1].mem.size, 32u);
	EXPECT_EQ(param.u[2].val.a, 5u);
	EXPECT_EQ(param.u[2].val.b, 6u);

	// Outputs: sizes and values back into the block.
	param.u[1].mem.size = 20;
	param.u[2].val = { 0x77, 0x88 };
	ASSERT_EQ(tee_svc_update_out_param(&param, p), TEE_SUCCESS);
	EXPECT_EQ(p->vals[3], 20u);
	EXPECT_EQ(p->vals[4], 0x77u);
	EXPECT_EQ(p->vals[5], 0x88u);
	// The input's size is not an output and keeps its 8, while the output reference shrank from 32
	// to 20.
	EXPECT_EQ(p->vals[1], 8u);
}

TEST_F(SvcTest, ReferencesToAPseudoTaStayInTheCallersSpace)
{
	struct tee_ta_param param = { };
	struct utee_params *p = block(*this, TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INOUT, 0, 0, 0),
				      { u(PRIVATE, 16), 8 });

	sessions().callee_is_pta = true;
	t.utc.open_sessions.first = &sessions().callee;
	sessions().callee.id = 7;
	// The callee has to be known before the parameters are copied, as this session decides which
	// memory rule applies. A private address, refused for an ordinary TA, is accepted now.
	struct tee_ta_session *called = tee_ta_get_session(7, true, &t.utc.open_sessions);
	ASSERT_EQ(tee_svc_copy_param(&t.utc.uctx, called, p, &param), TEE_SUCCESS);
	// mobj_virt stands for the caller's own address space, so the offset is the virtual address
	// itself.
	EXPECT_EQ(param.u[0].mem.mobj, &mobj_virt);
	EXPECT_EQ(param.u[0].mem.offs, u(PRIVATE, 16));
	// An inout reference must be writable.
	p = block(*this, TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INOUT, 0, 0, 0), { u(READ_ONLY), 8 });
	EXPECT_EQ(tee_svc_copy_param(&t.utc.uctx, called, p, &param), TEE_ERROR_ACCESS_DENIED);
}

TEST_F(SvcTest, NullAndEmptyReferences)
{
	const uint32_t types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT,
					       TEE_PARAM_TYPE_MEMREF_OUTPUT, 0, 0);
	struct tee_ta_param param = { };

	// Address 0 with a size: refused; size 0 anywhere: a null reference.
	EXPECT_EQ(tee_svc_copy_param(&t.utc.uctx, nullptr, block(*this, types, { 0, 4 }), &param),
		  TEE_ERROR_BAD_PARAMETERS);
	// The second reference points into private memory, which another TA may not receive. Its size
	// of 0 turns it into a null reference before that rule can matter.
	ASSERT_EQ(tee_svc_copy_param(&t.utc.uctx, nullptr,
				     block(*this, types, { 0, 0, u(PRIVATE, 8), 0 }), &param),
		  TEE_SUCCESS);
	EXPECT_EQ(param.u[0].mem.mobj, nullptr);
	EXPECT_EQ(param.u[1].mem.mobj, nullptr);
	// No block: no parameters.
	ASSERT_EQ(tee_svc_copy_param(&t.utc.uctx, nullptr, nullptr, &param), TEE_SUCCESS);
	// param still held the reference types from the call before, so a 0 shows that it was cleared.
	EXPECT_EQ(param.types, 0u);
	// A block the TA cannot write is refused.
	EXPECT_EQ(tee_svc_copy_param(&t.utc.uctx, nullptr, (struct utee_params *)t.at(READ_ONLY),
				     &param),
		  TEE_ERROR_ACCESS_DENIED);
}

TEST_F(SvcTest, OpenAndInvokeCarryTheCallersIdentityAndOrigin)
{
	uint32_t *sess = (uint32_t *)t.at(PRIVATE, 64);
	uint32_t *orig = (uint32_t *)t.at(PRIVATE, 68);
	const TEE_UUID dest = { 0xaabbccdd, 1, 2, { 3 } };
	struct utee_params *p = nullptr;

	memcpy(t.at(PRIVATE), &dest, sizeof(dest));
	p = block(*this, TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_OUTPUT, 0, 0, 0), { });
	// Acts as the callee: it fills the value output that must turn up in the caller's block
	// afterwards.
	sessions().serve = [](struct tee_ta_param *param) {
		param->u[0].val = { 0x10, 0x20 };
	};
	EXPECT_EQ(sys(TEE_SCN_OPEN_TA_SESSION, { u(PRIVATE), 1234, (uint64_t)(uintptr_t)p,
						 u(PRIVATE, 64), u(PRIVATE, 68) }),
		  TEE_SUCCESS);
	EXPECT_EQ(*sess, 7u);
	EXPECT_EQ(*orig, (uint32_t)TEE_ORIGIN_TRUSTED_APP);
	EXPECT_EQ(memcmp(&sessions().uuid, &dest, sizeof(dest)), 0);
	// The client identity is set by the kernel from the calling TA's own UUID, not taken from an
	// argument.
	EXPECT_EQ(sessions().clnt_id.login, (uint32_t)TEE_LOGIN_TRUSTED_APP);
	EXPECT_EQ(memcmp(&sessions().clnt_id.uuid, &t.utc.ta_ctx.ts_ctx.uuid, 16), 0);
	// The second argument of an open is the time limit for cancelling the request, passed on
	// unchanged.
	EXPECT_EQ(sessions().cancel_req_to, 1234u);
	EXPECT_EQ(p->vals[0], 0x10u);
	EXPECT_EQ(p->vals[1], 0x20u);

	// A dead callee: the result as it is, no outputs.
	sessions().result = TEE_ERROR_TARGET_DEAD;
	sessions().origin = TEE_ORIGIN_TEE;
	// Cleared so that an output copied by mistake would show.
	p->vals[0] = 0;
	EXPECT_EQ(sys(TEE_SCN_INVOKE_TA_COMMAND, { 7, 0, 5, (uint64_t)(uintptr_t)p,
						   u(PRIVATE, 68) }),
		  TEE_ERROR_TARGET_DEAD);
	EXPECT_EQ(p->vals[0], 0u);
	EXPECT_EQ(*orig, (uint32_t)TEE_ORIGIN_TEE);

	// An unknown session: refused, origin untouched.
	*orig = 0x99;
	EXPECT_EQ(sys(TEE_SCN_INVOKE_TA_COMMAND, { 8, 0, 5, 0, u(PRIVATE, 68) }),
		  TEE_ERROR_BAD_PARAMETERS);
	EXPECT_EQ(*orig, 0x99u);
	EXPECT_EQ(sys(TEE_SCN_CLOSE_TA_SESSION, { 8 }), TEE_ERROR_ITEM_NOT_FOUND);
	// Cut to 32 bits this would be 7, the id of a real session. The number must be compared in
	// full and refused.
	EXPECT_EQ(sys(TEE_SCN_CLOSE_TA_SESSION, { (1ULL << 32) | 7 }), TEE_ERROR_ITEM_NOT_FOUND);

	// A failed open writes its origin and no session.
	*sess = 0;
	sessions().result = TEE_ERROR_ITEM_NOT_FOUND;
	EXPECT_EQ(sys(TEE_SCN_OPEN_TA_SESSION, { u(PRIVATE), 0, 0, u(PRIVATE, 64),
						 u(PRIVATE, 68) }),
		  TEE_ERROR_ITEM_NOT_FOUND);
	// sess was set to 0 beforehand: a failed open must not hand out an id. The origin is written
	// all the same, so the TA can tell who refused.
	EXPECT_EQ(*sess, 0u);
	EXPECT_EQ(*orig, (uint32_t)TEE_ORIGIN_TEE);
}

TEST_F(SvcTest, WaitSleepsTheRestAndSeesCancellationBetweenSleeps)
{
	t.sess.cancel_mask = false;
	EXPECT_EQ(sys(TEE_SCN_WAIT, { 0 }), TEE_SUCCESS);
	EXPECT_TRUE(sleeps().empty());

	EXPECT_EQ(sys(TEE_SCN_WAIT, { 1500 }), TEE_SUCCESS);
	// The whole wait is a single sleep here, and it moves the fake clock from 10 s 700 ms to 12 s
	// 200 ms.
	EXPECT_EQ(sleeps(), std::vector<uint32_t>{ 1500 });
	EXPECT_EQ(sys_time().seconds, 12u);
	EXPECT_EQ(sys_time().millis, 200u);

	// Cancelled during the first sleep: seen before the second.
	sleeps().clear();
	// The request arrives while the wait sleeps. One recorded sleep means it was noticed right
	// after; an infinite wait that missed it would go on sleeping.
	on_sleep() = [this] { t.sess.cancel = true; };
	EXPECT_EQ(sys(TEE_SCN_WAIT, { TEE_TIMEOUT_INFINITE }), TEE_ERROR_CANCEL);
	EXPECT_EQ(sleeps().size(), 1u);
	// Masked, a cancelled session waits it out.
	t.sess.cancel_mask = true;
	// The hook is removed so that later sleeps no longer set the flag.
	on_sleep() = nullptr;
	EXPECT_EQ(sys(TEE_SCN_WAIT, { 0 }), TEE_SUCCESS);
}

// One round trip: the system clock at the set, the time the TA sets, the clock at the read, then
// the expected result and time. The time is checked for an overflow too, because a wrapped value
// is still handed out.
struct time_case {
	TEE_Time set_at;
	TEE_Time set;
	TEE_Time read_at;
	TEE_Result res;
	TEE_Time read;
};

TEST_F(SvcTest, PersistentTimeIsAnOffsetFromTheSystemTime)
{
	// The first row stores 12.200 - 10.700 = 1.500 and reads 12.800 + 1.500 = 14.300. The third
	// stores -0.600, so 20.050 reads as 19.450 with a borrow from the seconds. In the fifth one
	// millisecond carries past UINT32_MAX and gives 0; in the last, 50 - 100 = -50 wraps to
	// UINT32_MAX - 49.
	const time_case cases[] = {
		{ { 10, 700 }, { 12, 200 }, { 12, 800 }, TEE_SUCCESS, { 14, 300 } },
		{ { 10, 700 }, { 10, 700 }, { 99, 1 }, TEE_SUCCESS, { 99, 1 } },
		{ { 10, 700 }, { 10, 100 }, { 20, 50 }, TEE_SUCCESS, { 19, 450 } },
		{ { 10, 700 }, { 3, 900 }, { 20, 50 }, TEE_SUCCESS, { 13, 250 } },
		{ { 0, 0 }, { UINT32_MAX, 999 }, { 0, 1 }, TEE_ERROR_OVERFLOW, { 0, 0 } },
		{ { 100, 0 }, { 0, 0 }, { 50, 0 }, TEE_ERROR_OVERFLOW, { UINT32_MAX - 49, 0 } },
	};
	// All rows use the same UUID, so each set has to replace the offset stored by the row before.
	static const TEE_UUID uuid = { 1, 2, 3, { 4 } };
	TEE_Time got = { };

	for (const auto &c : cases) {
		sys_time() = c.set_at;
		ASSERT_EQ(tee_time_set_ta_time(&uuid, &c.set), TEE_SUCCESS);
		sys_time() = c.read_at;
		EXPECT_EQ(tee_time_get_ta_time(&uuid, &got), c.res) << c.set.seconds;
		EXPECT_EQ(got.seconds, c.read.seconds) << c.set.seconds;
		EXPECT_EQ(got.millis, c.read.millis) << c.set.seconds;
	}
	// Milliseconds run from 0 to 999, so 1000 is the first invalid value.
	const TEE_Time bad = { 5, 1000 };
	EXPECT_EQ(tee_time_set_ta_time(&uuid, &bad), TEE_ERROR_BAD_PARAMETERS);
	static const TEE_UUID other = { 9 };
	// An identity that never set a time gets its own error, not the time of another.
	EXPECT_EQ(tee_time_get_ta_time(&other, &got), TEE_ERROR_TIME_NOT_SET);
}

TEST_F(SvcTest, PersistentTimeReachesTheTaThroughItsCalls)
{
	TEE_Time *tm = (TEE_Time *)t.at(PRIVATE, 512);

	// Gives the TA an identity under which no time has been set, so the first read must fail.
	t.utc.ta_ctx.ts_ctx.uuid.timeLow = 0xfeed;
	EXPECT_EQ(sys(TEE_SCN_GET_TIME, { UTEE_TIME_CAT_TA_PERSISTENT, u(PRIVATE, 512) }),
		  TEE_ERROR_TIME_NOT_SET);
	*tm = { UINT32_MAX, 0 };
	ASSERT_EQ(sys(TEE_SCN_SET_TA_TIME, { u(PRIVATE, 512) }), TEE_SUCCESS);
	sys_time() = { 20, 0 };
	// Wrapped: written all the same, with the overflow.
	EXPECT_EQ(sys(TEE_SCN_GET_TIME, { UTEE_TIME_CAT_TA_PERSISTENT, u(PRIVATE, 512) }),
		  TEE_ERROR_OVERFLOW);
	// The set happened at 10.700 on the clock. By 20.000 another 9.300 have passed, and UINT32_MAX
	// + 9.300 wraps to 8.300, so the seconds read 8.
	EXPECT_EQ(tm->seconds, 20u - 11 - 1 + 0u);
	// Only the TA's own memory takes the time.
	EXPECT_EQ(sys(TEE_SCN_GET_TIME, { UTEE_TIME_CAT_SYSTEM, u(SHARED) }),
		  TEE_ERROR_ACCESS_DENIED);
	EXPECT_EQ(sys(TEE_SCN_SET_TA_TIME, { u(SHARED) }), TEE_ERROR_ACCESS_DENIED);
}

// Instances on several cores set and read their times at once while the
// table grows under them.
TEST(SvcTime, ConcurrentSetsAndGetsKeepEveryTasTime)
{
	constexpr int threads = 4;
	constexpr int per_thread = 200;
	std::vector<std::thread> th;
	std::atomic<int> bad { 0 };

	// No fixture here, so the test resets the fakes itself, before any thread starts.
	reset();
	// The clock stands still during the test, so each time read must equal the time set.
	sys_time() = { 1000, 0 };
	for (int n = 0; n < threads; n++) {
		th.emplace_back([n, &bad] {
			for (int i = 0; i < per_thread; i++) {
				// The thread number goes into timeLow and the round into timeMid, which makes 800
				// different identities and so 800 entries in the table.
				TEE_UUID uuid = { 0x7000 + (uint32_t)n, (uint16_t)i, 0, { } };
				TEE_Time set = { 2000 + (uint32_t)i, 0 };
				TEE_Time got = { };

				// A failed set, a failed get and a wrong time are all counted in the atomic, and
				// the test's own thread judges the sum after the joins.
				if (tee_time_set_ta_time(&uuid, &set) ||
				    tee_time_get_ta_time(&uuid, &got) || got.seconds != set.seconds)
					bad++;
			}
		});
	}
	for (auto &x : th)
		x.join();
	EXPECT_EQ(bad, 0);
	// A second pass once all insertions are done: entries made early must have survived the growth
	// that later ones caused.
	for (int n = 0; n < threads; n++) {
		for (int i = 0; i < per_thread; i++) {
			TEE_UUID uuid = { 0x7000 + (uint32_t)n, (uint16_t)i, 0, { } };
			TEE_Time got = { };

			ASSERT_EQ(tee_time_get_ta_time(&uuid, &got), TEE_SUCCESS);
			EXPECT_EQ(got.seconds, 2000u + i);
		}
	}
}

TEST_F(SvcTest, LogWritesTheTasBytesAsOneLine)
{
	// Copied without a NUL: the length of 15 alone ends the line.
	memcpy(t.at(SHARED), "from the client", 15);
	sys(TEE_SCN_LOG, { u(SHARED), 15 });
	sys(TEE_SCN_LOG, { u(SHARED), 0 });
	// 4090 + 16 = 4106 runs past the page end at 4096, so nothing is logged, not even the six
	// bytes that are readable.
	sys(TEE_SCN_LOG, { u(PRIVATE, 4090), 16 });
	sys(TEE_SCN_LOG, { u(UNMAPPED), 4 });
	// The empty message, the one across the page end and the unmapped one leave no line, so a
	// single line remains.
	ASSERT_EQ(puts_lines().size(), 1u);
	EXPECT_EQ(puts_lines()[0], "from the client");
}

} // namespace

// A length the TA does not hold is refused before the kernel allocates a
// buffer for it: a TA cannot make the kernel ask its heap for gigabytes.
TEST_F(SvcTest, LengthsBeyondTheTasMemoryAllocateNothing)
{
	// The name itself is valid, which leaves the length as the one reason to refuse the lookup.
	strcpy((char *)t.at(PRIVATE), "gpd.tee.description");
	// 8192 is just past the 4096-byte page; the others are far larger, up to one below SIZE_MAX.
	for (uint64_t len : { (uint64_t)8192, (uint64_t)0x7fffffff, (uint64_t)SIZE_MAX - 1 }) {
		// Zeroed on each round, so that allocations made earlier in the process do not count.
		largest_malloc = 0;
		sys(TEE_SCN_LOG, { u(PRIVATE), len });	// answers nothing
		EXPECT_NE(sys(TEE_SCN_GET_PROPERTY_NAME_TO_INDEX,
			      { TEE_PROPSET_TEE_IMPLEMENTATION, u(PRIVATE), len, u(PRIVATE, 512) }),
			  TEE_SUCCESS)
			<< len;
		// The bound leaves room for small allocations made along the way, while a buffer for even
		// the shortest length, 8192, would exceed it.
		EXPECT_LT(largest_malloc, (size_t)4096) << len;
	}
}
