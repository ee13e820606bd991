// The TA's entry: the kernel enters here for open, invoke and close with
// the parameter block, and the result goes back with the return call.
#include <string.h>
#include <ta_kit.h>
#include <utee_syscalls.h>

// Unpacks the parameter block, picks the TA's function by func and leaves through the return
// system call, never by a C return. The session list and the created flag are static, so they last
// from one entry to the next. An id must have been opened before an invoke or close can find it;
// an unknown one gives TEE_ERROR_BAD_STATE.
struct ta_session {
	uint32_t id;
	void *ctx;
	struct ta_session *next;
};

static struct ta_session *sessions;
static int created;

void __ta_entry(unsigned long func, unsigned long session_id, struct utee_params *up,
		unsigned long cmd_id) __attribute__((noreturn));

__attribute__((weak)) TEE_Result TA_CreateEntryPoint(void)
{
	return TEE_SUCCESS;
}

__attribute__((weak)) void TA_DestroyEntryPoint(void)
{
}

// Returns the link that points to the session, not the session itself, so close_session can unlink
// the head and a middle entry in the same way. For an unknown id the link holds NULL.
static struct ta_session **find(uint32_t id)
{
	struct ta_session **s = &sessions;

	while (*s && (*s)->id != id)
		s = &(*s)->next;
	return s;
}

static TEE_Result open_session(uint32_t id, uint32_t types, TEE_Param *params)
{
	struct ta_session *s;
	TEE_Result res;

	if (!created) {
		res = TA_CreateEntryPoint();
		if (res)
			return res;
		// Set only after success, so a failed create is tried again at the next open.
		created = 1;
	}
	s = malloc(sizeof(*s));
	if (!s)
		return TEE_ERROR_OUT_OF_MEMORY;
	s->id = id;
	s->ctx = NULL;
	res = TA_OpenSessionEntryPoint(types, params, &s->ctx);
	if (res) {
		free(s);
		return res;
	}
	// Linked only once the TA has accepted the session; a refused one never reaches the list.
	s->next = sessions;
	sessions = s;
	return TEE_SUCCESS;
}

static TEE_Result close_session(uint32_t id)
{
	struct ta_session **p = find(id);
	struct ta_session *s = *p;
	// Both flags are needed to keep the instance: with keep-alive alone, 0x10 & 0x14 is 0x10, not
	// 0x14, and it is destroyed.
	uint32_t keep = TA_FLAG_SINGLE_INSTANCE | TA_FLAG_INSTANCE_KEEP_ALIVE;

	if (!s)
		return TEE_ERROR_BAD_STATE;
	TA_CloseSessionEntryPoint(s->ctx);
	*p = s->next;
	free(s);
	/* A kept-alive instance lives on; any other ends with its last session. */
	if (!sessions && (ta_head.flags & keep) != keep) {
		TA_DestroyEntryPoint();
		created = 0;
	}
	return TEE_SUCCESS;
}

void __ta_entry(unsigned long func, unsigned long session_id, struct utee_params *up,
		unsigned long cmd_id)
{
	// Four types of four bits each fill the low 16 bits.
	uint32_t types = (uint32_t)up->types & 0xFFFF;
	TEE_Param params[TEE_NUM_PARAMS];
	struct ta_session *s;
	TEE_Result res;

	utee_params_to_ta(params, types, up, 0);
	switch (func) {
	case UTEE_ENTRY_FUNC_OPEN_SESSION:
		res = open_session((uint32_t)session_id, types, params);
		break;
	case UTEE_ENTRY_FUNC_INVOKE_COMMAND:
		s = *find((uint32_t)session_id);
		res = s ? TA_InvokeCommandEntryPoint(s->ctx, (uint32_t)cmd_id, types, params) :
			  TEE_ERROR_BAD_STATE;
		break;
	case UTEE_ENTRY_FUNC_CLOSE_SESSION:
		res = close_session((uint32_t)session_id);
		break;
	default:
		res = TEE_ERROR_NOT_SUPPORTED;
		break;
	}
	if (func != UTEE_ENTRY_FUNC_CLOSE_SESSION)
		utee_params_from_ta(up, types, params);
	_utee_return(res);
}
