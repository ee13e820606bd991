// The test build's TA kind: contexts with the session manager's full rule
// set (the flags of a user TA), entered in the kernel.
#include <assert.h>
#include <kernel/tee_ta_manager.h>
#include <kernel/tee_time.h>
#include <stdlib.h>
#include <string.h>
#include <trace.h>

#include "test_tas.h"

// Puts kernel-resident services behind the session manager. test_init_session finds the UUID in
// test_tas, builds a test_ta_ctx with that row's flags and links it into tee_ctxes;
// test_complete_session then plays the load phase for contexts marked as initializing. Later
// entries go through enter, which makes the session current around the callback, and run_command
// picks the command. The kept-session helpers call back into the manager from inside an entry, so
// one context can have at most one session of its own open to another TA, named by kept_id.
struct test_ta_head {
	TEE_UUID uuid;
	uint32_t flags;
};

static const struct test_ta_head test_tas[TEST_TA_COUNT] = {
	{ TEST_TA_UUID(TEST_TA_SINGLE), TA_FLAG_SINGLE_INSTANCE | TA_FLAG_INSTANCE_KEEP_ALIVE },
	{ TEST_TA_UUID(TEST_TA_MULTI), 0 },
	{ TEST_TA_UUID(TEST_TA_CHAIN_A), TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION },
	{ TEST_TA_UUID(TEST_TA_CHAIN_B), TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION },
	{ TEST_TA_UUID(TEST_TA_PANIC), TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION |
					       TA_FLAG_INSTANCE_KEEP_ALIVE },
	{ TEST_TA_UUID(TEST_TA_SLOW_LOAD), TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION },
	{ TEST_TA_UUID(TEST_TA_LOAD_FAIL), TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION },
};

struct test_ta_ctx {
	struct tee_ta_ctx ctx;
	uint32_t instance;
	// Sessions this TA opened to others; one is kept at a time.
	struct tee_ta_session_head open_sessions;
	// Id of the session in open_sessions, 0 while none is kept; open_kept refuses a second one
	// while this is set.
	uint32_t kept_id;
};

// Source of the instance numbers: the first context gets 1 and the count is not reset, so two
// equal numbers mean the same context served both sessions.
static uint32_t instances;

// Valid just for contexts built by test_init_session, since it steps back from the embedded ts_ctx
// to the enclosing structure.
static struct test_ta_ctx *to_test_ctx(struct ts_ctx *ctx)
{
	return container_of(ctx, struct test_ta_ctx, ctx.ts_ctx);
}

using value_t = decltype(tee_ta_param::u[0].val);

// Gives NULL both for missing parameters and for a slot of another type, so callers need one null
// check before touching the value. The index n is not checked here.
static value_t *value_param(struct tee_ta_param *p, size_t n, uint32_t type)
{
	return p && TEE_PARAM_TYPE_GET(p->types, n) == type ? &p->u[n].val : NULL;
}

// Results go to slot 1; a caller that did not pass a value output there loses them without an
// error.
static void report(struct tee_ta_param *p, uint32_t a, uint32_t b)
{
	value_t *out = value_param(p, 1, TEE_PARAM_TYPE_VALUE_OUTPUT);

	if (out) {
		out->a = a;
		out->b = b;
	}
}

static TEE_Result close_kept(struct test_ta_ctx *tc)
{
	struct tee_ta_session *s = NULL;
	TEE_Result res = TEE_SUCCESS;

	if (!tc->kept_id)
		return TEE_ERROR_ITEM_NOT_FOUND;
	s = tee_ta_get_session(tc->kept_id, true, &tc->open_sessions);
	res = tee_ta_close_session(s, &tc->open_sessions, KERN_IDENTITY);
	// Busy: the session stays open, and kept.
	if (res != TEE_ERROR_BUSY)
		tc->kept_id = 0;
	return res;
}

// Answers success even when the inner open fails: the failure travels in p1. Indexes 0 to 7 are
// accepted, and 0 names a UUID that test_tas does not list. An index of 8, or a session already
// kept, is refused before the manager is called.
static TEE_Result open_kept(struct test_ta_ctx *tc, uint32_t index, struct tee_ta_param *p)
{
	static const TEE_UUID uuids[] = {
		TEST_TA_UUID(0), TEST_TA_UUID(1), TEST_TA_UUID(2), TEST_TA_UUID(3),
		TEST_TA_UUID(4), TEST_TA_UUID(5), TEST_TA_UUID(6), TEST_TA_UUID(7),
	};
	TEE_Identity id = { .login = TEE_LOGIN_TRUSTED_APP, .uuid = tc->ctx.ts_ctx.uuid };
	struct tee_ta_param none = { };
	struct tee_ta_session *s = NULL;
	uint32_t origin = 0;
	TEE_Result res = TEE_SUCCESS;

	if (index >= ARRAY_SIZE(uuids) || tc->kept_id)
		return TEE_ERROR_BAD_PARAMETERS;
	res = tee_ta_open_session(&origin, &s, &tc->open_sessions, &uuids[index], &id,
				  TEE_TIMEOUT_INFINITE, &none);
	if (!res) {
		tc->kept_id = tee_ta_session_id(s);
		// Drops the reference the open handed out; from here on the session is reached by its id
		// through tc->open_sessions.
		tee_ta_put_session(s);
	}
	report(p, res, origin);
	return TEE_SUCCESS;
}

static TEE_Result invoke_kept(struct test_ta_ctx *tc, uint32_t cmd, uint32_t arg,
			      struct tee_ta_param *p)
{
	TEE_Identity id = { .login = TEE_LOGIN_TRUSTED_APP, .uuid = tc->ctx.ts_ctx.uuid };
	struct tee_ta_param nested = { };
	struct tee_ta_session *s = NULL;
	uint32_t origin = 0;
	TEE_Result res = TEE_SUCCESS;

	s = tc->kept_id ? tee_ta_get_session(tc->kept_id, true, &tc->open_sessions) : NULL;
	if (!s)
		return TEE_ERROR_ITEM_NOT_FOUND;
	// The nested command gets a value input in slot 0, with b left 0, and a value output in slot
	// 1. So TEST_CMD_OPEN works nested, while TEST_CMD_INFO, which wants an output in slot 0,
	// reports bad parameters.
	nested.types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
				       TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
	nested.u[0].val.a = arg;
	res = tee_ta_invoke_command(&origin, s, &id, TEE_TIMEOUT_INFINITE, cmd, &nested);
	// Pairs with the lookup above and must happen whatever the command answered.
	tee_ta_put_session(s);
	report(p, res, nested.u[1].val.a);
	return TEE_SUCCESS;
}

// Polls as a TA's TEE_Wait would; with cancellation masked it never sees
// the request.
static TEE_Result wait_cancel(struct tee_ta_session *s, bool unmask, uint32_t ms,
			      struct tee_ta_param *p)
{
	TEE_Time start = { };
	TEE_Time now = { };

	__atomic_store_n(&s->cancel_mask, !unmask, __ATOMIC_RELAXED);
	tee_time_get_sys_time(&start);
	// The check comes before the time test, so even ms = 0 polls once. Unsigned arithmetic carries
	// over a change of second: from 1 s 900 ms to 2 s 100 ms gives 1000 + 100 - 900 = 200 ms.
	do {
		if (tee_ta_session_is_cancelled(s, NULL)) {
			report(p, 1, 0);
			return TEE_ERROR_CANCEL;
		}
		tee_time_wait(5);
		tee_time_get_sys_time(&now);
	} while ((now.seconds - start.seconds) * 1000 + now.millis - start.millis < ms);
	report(p, 0, 0);
	return TEE_SUCCESS;
}

static TEE_Result run_command(struct tee_ta_session *s, struct test_ta_ctx *tc, uint32_t cmd)
{
	struct tee_ta_param *p = s->param;
	// Both look at slot 0 with different types, so at most one of in and info is non-null.
	value_t *in = value_param(p, 0, TEE_PARAM_TYPE_VALUE_INPUT);
	value_t *info = value_param(p, 0, TEE_PARAM_TYPE_VALUE_OUTPUT);

	switch (cmd) {
	case TEST_CMD_INFO:
		if (!info)
			return TEE_ERROR_BAD_PARAMETERS;
		info->a = tc->instance;
		info->b = tc->ctx.ref_count;
		return TEE_SUCCESS;
	case TEST_CMD_OPEN:
		return in ? open_kept(tc, in->a, p) : TEE_ERROR_BAD_PARAMETERS;
	case TEST_CMD_INVOKE_KEPT:
		return in ? invoke_kept(tc, in->a, in->b, p)
			  : TEE_ERROR_BAD_PARAMETERS;
	case TEST_CMD_CLOSE_KEPT:
		report(p, close_kept(tc), 0);
		return TEE_SUCCESS;
	case TEST_CMD_WAIT_CANCEL:
		return in ? wait_cancel(s, in->a, in->b, p) : TEE_ERROR_BAD_PARAMETERS;
	case TEST_CMD_PANIC:
		// Only marks the context and answers as a dead TA; nothing is released in this entry.
		tc->ctx.panicked = 1;
		return TEE_ERROR_TARGET_DEAD;
	default:
		return TEE_ERROR_NOT_IMPLEMENTED;
	}
}

// Each entry runs with its session on the thread's stack, like a user
// TA's, and clears a cancel request once done.
template <typename F> static TEE_Result enter(struct ts_session *ts, F fn)
{
	struct tee_ta_session *s = to_ta_session(ts);
	TEE_Result res = TEE_SUCCESS;

	// Pushed before fn runs, because fn may call the manager again and must do so with this
	// session as the current one.
	ts_push_current_session(ts);
	s->err_origin = TEE_ORIGIN_TRUSTED_APP;
	res = fn(s, to_test_ctx(ts->ctx));
	// Without this, a request aimed at the finished entry would still be pending at the start of
	// the next one.
	__atomic_store_n(&s->cancel, false, __ATOMIC_RELAXED);
	ts_pop_current_session();
	return res;
}

static TEE_Result test_enter_open_session(struct ts_session *ts)
{
	return enter(ts, [](struct tee_ta_session *s, struct test_ta_ctx *tc) -> TEE_Result {
		value_t *p = value_param(s->param, 0, TEE_PARAM_TYPE_VALUE_INOUT);
		// No inout value in slot 0 means a plain open, and so does a value of a that matches
		// neither case below.
		uint32_t how = p ? p->a : TEST_OPEN_PLAIN;

		if (how == TEST_OPEN_PANIC) {
			tc->ctx.panicked = 1;
			return TEE_ERROR_TARGET_DEAD;
		}
		if (how == TEST_OPEN_SLOW) {
			IMSG(TEST_OPEN_SLOW_LINE);
			// b is the sleep time here and is overwritten with the session count further down, so
			// the wait has to come first.
			tee_time_wait(p->b);
		}
		if (p) {
			p->a = tc->instance;
			p->b = tc->ctx.ref_count;
		}
		return TEE_SUCCESS;
	});
}

static TEE_Result test_enter_invoke_cmd(struct ts_session *ts, uint32_t cmd)
{
	return enter(ts, [cmd](struct tee_ta_session *s, struct test_ta_ctx *tc) {
		return run_command(s, tc, cmd);
	});
}

static void test_enter_close_session(struct ts_session *ts)
{
	enter(ts, [](struct tee_ta_session *, struct test_ta_ctx *) -> TEE_Result { return TEE_SUCCESS; });
}

// What a panicked TA held goes at once; its sessions stay until closed.
static void test_release_state(struct ts_ctx *ctx)
{
	struct test_ta_ctx *tc = to_test_ctx(ctx);

	// A close that succeeds clears kept_id, so test_destroy does not close the same session again.
	if (tc->kept_id)
		close_kept(tc);
}

static void test_destroy(struct ts_ctx *ctx)
{
	struct test_ta_ctx *tc = to_test_ctx(ctx);

	if (tc->kept_id)
		close_kept(tc);
	// Freeing the context with a session still linked would leave that session on a list head in
	// freed memory.
	assert(!tc->open_sessions.first);
	free(tc);
}

static uint32_t test_get_instance_id(struct ts_ctx *ctx)
{
	return to_test_ctx(ctx)->instance;
}

static const struct ts_ops test_ta_ops = {
	.enter_open_session = test_enter_open_session,
	.enter_invoke_cmd = test_enter_invoke_cmd,
	.enter_close_session = test_enter_close_session,
	.release_state = test_release_state,
	.destroy = test_destroy,
	.get_instance_id = test_get_instance_id,
};

static TEE_Result test_init_session(const TEE_UUID *uuid, struct tee_ta_session *s)
{
	const struct test_ta_head *head = NULL;
	struct test_ta_ctx *tc = NULL;

	for (const struct test_ta_head &h : test_tas)
		if (!memcmp(&h.uuid, uuid, sizeof(*uuid)))
			head = &h;
	if (!head)
		return TEE_ERROR_ITEM_NOT_FOUND;
	tc = (struct test_ta_ctx *)calloc(1, sizeof(*tc));
	if (!tc)
		return TEE_ERROR_OUT_OF_MEMORY;
	tc->instance = ++instances;
	tc->ctx.flags = head->flags;
	tc->ctx.ref_count = 1;
	tc->ctx.ts_ctx.uuid = head->uuid;
	tc->ctx.ts_ctx.ops = &test_ta_ops;
	condvar_init(&tc->ctx.busy_cv);
	// Byte 7 of clockSeqAndNode is the index N of TEST_TA_UUID(N). The two loading TAs start out
	// unready; the others are usable as soon as they are linked.
	tc->ctx.is_initializing = head->uuid.clockSeqAndNode[7] == TEST_TA_SLOW_LOAD ||
				  head->uuid.clockSeqAndNode[7] == TEST_TA_LOAD_FAIL;
	s->ts_sess.ctx = &tc->ctx.ts_ctx;
	// Linked last, when flags, count, operations and condition variable are set, since others find
	// contexts through this list.
	TAILQ_INSERT_TAIL(&tee_ctxes, &tc->ctx, link);
	return TEE_SUCCESS;
}

// What a user TA's loading does around the loader: published while it
// loads, so that a racing open of the UUID waits; gone again on failure.
static TEE_Result test_complete_session(struct tee_ta_session *s)
{
	struct test_ta_ctx *tc = to_test_ctx(s->ts_sess.ctx);
	// Read up front, as tc is freed on the failing path.
	bool fail = tc->ctx.ts_ctx.uuid.clockSeqAndNode[7] == TEST_TA_LOAD_FAIL;

	if (!tc->ctx.is_initializing)
		return TEE_SUCCESS;
	IMSG(TEST_LOAD_LINE);
	tee_time_wait(TEST_LOAD_MS);
	// Clearing the flag, unlinking on failure and the broadcast share one hold of the mutex, so a
	// woken waiter sees the context either ready or gone, not in between.
	mutex_lock(&tee_ta_mutex);
	tc->ctx.is_initializing = false;
	if (fail)
		TAILQ_REMOVE(&tee_ctxes, &tc->ctx, link);
	condvar_broadcast(&tee_ta_init_cv);
	mutex_unlock(&tee_ta_mutex);
	if (!fail)
		return TEE_SUCCESS;
	// Freed after the unlinking above, so a search of tee_ctxes can no longer reach it.
	condvar_destroy(&tc->ctx.busy_cv);
	free(tc);
	return TEE_ERROR_ITEM_NOT_FOUND;
}

DECLARE_TEE_TA_KIND(TEE_TA_KIND_ORDER_TEST) = {
	.ops = &test_ta_ops,
	.init_session = test_init_session,
	.complete_session = test_complete_session,
};
