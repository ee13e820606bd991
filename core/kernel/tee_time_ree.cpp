// The normal world's time and sleep, each one RPC to its supplicant.
#include <kernel/tee_time.h>
#include <kernel/thread_rpc.h>

TEE_Result tee_time_get_ree_time(TEE_Time *time)
{
	struct thread_param param = THREAD_PARAM_VALUE(OUT, 0, 0, 0);
	TEE_Result res = TEE_SUCCESS;

	if (!time)
		return TEE_ERROR_BAD_PARAMETERS;
	res = thread_rpc_cmd(MIREL_RPC_CMD_GET_TIME, 1, &param);
	if (res != TEE_SUCCESS)
		return res;
	// The answer is the normal world's: one that no TEE_Time can hold
	// (nanoseconds of a second or more, seconds beyond 32 bits) is refused
	// rather than passed on as a time with 1000 or more milliseconds.
	if (param.u.value.b >= 1000000000 || param.u.value.a > UINT32_MAX)
		return TEE_ERROR_BAD_FORMAT;
	time->seconds = (uint32_t)param.u.value.a;
	time->millis = (uint32_t)(param.u.value.b / 1000000);
	return TEE_SUCCESS;
}

void tee_time_wait(uint32_t milliseconds_delay)
{
	struct thread_param param = THREAD_PARAM_VALUE(IN, milliseconds_delay, 0, 0);

	thread_rpc_cmd(MIREL_RPC_CMD_SUSPEND, 1, &param);
}
