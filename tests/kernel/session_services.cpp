// Standard-call services of the test build that look into the session
// manager and the pseudo-TA framework from inside the kernel.
#include <kernel/pseudo_ta.h>
#include <kernel/std_call_test.h>
#include <kernel/tee_ta_manager.h>
#include <kernel/thread.h>
#include <mirel_smc.h>
#include <pta_invoke_tests.h>

#include "session_services.h"
#include "std_call_services.h"

static void report(uint32_t value)
{
	uint32_t rv[THREAD_RPC_NUM_ARGS] = { MIREL_SMC_RETURN_RPC_OCALL2, TEST_REPORT_MAGIC,
					     value, 0 };

	thread_rpc(rv);
}

static uint32_t session_state(uint32_t op, uint32_t, uint32_t, uint32_t, uint32_t)
{
	uint32_t n = 0;
	struct tee_ta_ctx *ctx = NULL;

	mutex_lock(&tee_ta_mutex);
	TAILQ_FOREACH(ctx, &tee_ctxes, link)
		n += op == TEST_SESSION_CONTEXTS ? 1 : op == TEST_SESSION_ATTACHED ? ctx->ref_count : 0;
	mutex_unlock(&tee_ta_mutex);
	if (op == TEST_SESSION_STACKS)
		for (const struct thread_ctx &t : threads)
			n += t.tsd.sess_stack_first != NULL;
	report(n);
	return MIREL_SMC_RETURN_OK;
}

static struct tee_ta_session *open_pta(struct tee_ta_session_head *list)
{
	static const TEE_UUID uuid = PTA_INVOKE_TESTS_UUID;
	struct tee_ta_param param = { };
	struct tee_ta_session *s = NULL;
	uint32_t origin = 0;

	if (tee_ta_open_session(&origin, &s, list, &uuid, KERN_IDENTITY, TEE_TIMEOUT_INFINITE,
				&param))
		return NULL;
	report(tee_ta_session_id(s));
	tee_ta_put_session(s);
	return s;
}

static void close_pta(struct tee_ta_session_head *list, struct tee_ta_session *s)
{
	tee_ta_close_session(tee_ta_get_session(tee_ta_session_id(s), true, list), list,
			     KERN_IDENTITY);
}

static uint32_t session_ids(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
	struct tee_ta_session_head list = { };
	struct tee_ta_session *s[5] = { };

	s[0] = open_pta(&list);
	s[1] = open_pta(&list);
	close_pta(&list, s[0]);
	s[2] = open_pta(&list);
	// As if the owner had opened and closed some four billion sessions.
	mutex_lock(&tee_ta_mutex);
	s[2]->id = 0xfffffffe;
	mutex_unlock(&tee_ta_mutex);
	s[3] = open_pta(&list);
	s[4] = open_pta(&list);
	for (size_t n = 1; n < 5; n++)
		if (s[n])
			close_pta(&list, s[n]);
	return MIREL_SMC_RETURN_OK;
}

static uint32_t session_deadline(uint32_t seconds, uint32_t millis, uint32_t timeout,
				 uint32_t, uint32_t)
{
	TEE_Time now = { .seconds = seconds, .millis = millis };
	TEE_Time deadline = { };
	bool set = tee_ta_get_deadline(&now, timeout, &deadline);

	report(set);
	report(deadline.seconds);
	report(deadline.millis);
	return MIREL_SMC_RETURN_OK;
}

static uint32_t session_clients(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
	static const TEE_UUID uuid = PTA_INVOKE_TESTS_UUID;
	const TEE_Identity self = { TEE_LOGIN_TRUSTED_APP, { 1, 2, 3, { 4 } } };
	const TEE_Identity other = { TEE_LOGIN_TRUSTED_APP, { 1, 2, 3, { 5 } } };
	const TEE_Identity *ids[] = { NSAPP_IDENTITY, &other, &self };
	struct tee_ta_session_head list = { };
	struct tee_ta_param param = { };
	struct tee_ta_session *s = NULL;
	uint32_t origin = 0;

	if (tee_ta_open_session(&origin, &s, &list, &uuid, &self, TEE_TIMEOUT_INFINITE, &param))
		return MIREL_SMC_RETURN_EBADCMD;
	tee_ta_put_session(s);
	for (const TEE_Identity *id : ids) {
		uint32_t id_num = tee_ta_session_id(s);

		s = tee_ta_get_session(id_num, true, &list);
		report(tee_ta_invoke_command(&origin, s, id, TEE_TIMEOUT_INFINITE,
					     PTA_INVOKE_TESTS_CMD_TRACE, &param));
		report(tee_ta_cancel_command(&origin, s, id));
		report(tee_ta_close_session(s, &list, id));
		if (!list.first)
			break;
		s = list.first;
	}
	report(list.first != NULL);
	return MIREL_SMC_RETURN_OK;
}

static TEE_Result pta_invoke(void *, uint32_t, uint32_t, TEE_Param *)
{
	return TEE_SUCCESS;
}

#define PTA_UUID(n) { 0x11, 0, 0, { (n) } }
#define PTA(n, nm, fl, inv) \
	{ .uuid = PTA_UUID(n), .name = (nm), .flags = (fl), .invoke_command_entry_point = (inv) }

static const struct pseudo_ta_head pta_tables[TEST_PTA_TABLES][2] = {
	{ PTA(1, "a", PTA_DEFAULT_FLAGS, pta_invoke), PTA(2, "b", PTA_ALLOWED_FLAGS, pta_invoke) },
	{ PTA(1, "a", PTA_DEFAULT_FLAGS, pta_invoke), PTA(1, "b", PTA_DEFAULT_FLAGS, pta_invoke) },
	{ PTA(1, "a", PTA_DEFAULT_FLAGS, pta_invoke), PTA(2, NULL, PTA_DEFAULT_FLAGS, pta_invoke) },
	{ PTA(1, "a", PTA_DEFAULT_FLAGS, pta_invoke), PTA(2, "b", PTA_DEFAULT_FLAGS, NULL) },
	{ PTA(1, "a", 0x14, pta_invoke), PTA(2, "b", PTA_DEFAULT_FLAGS, pta_invoke) },
	{ PTA(1, "a", PTA_DEFAULT_FLAGS, pta_invoke), PTA(2, "b", 0x41c, pta_invoke) },
};

static uint32_t pta_conformance(uint32_t table, uint32_t, uint32_t, uint32_t, uint32_t)
{
	if (table >= TEST_PTA_TABLES)
		return MIREL_SMC_RETURN_EBADCMD;
	pseudo_ta_check_conformance(pta_tables[table], pta_tables[table] + 2);
	report(0);
	return MIREL_SMC_RETURN_OK;
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_SESSION_STATE, session_state);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_SESSION_IDS, session_ids);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_SESSION_DEADLINE, session_deadline);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_PTA_CONFORMANCE, pta_conformance);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_SESSION_CLIENTS, session_clients);
