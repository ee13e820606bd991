// A TA with its own entry that writes its parameter block directly: the
// kernel must read results back by the session's types, not the block's.
#include <test_ta.h>
#include <utee_syscalls.h>

void __ta_entry(unsigned long func, unsigned long session_id, struct utee_params *up,
		unsigned long cmd_id) __attribute__((noreturn));

void __ta_entry(unsigned long func, unsigned long session_id, struct utee_params *up,
		unsigned long cmd_id)
{
	if (func == UTEE_ENTRY_FUNC_INVOKE_COMMAND) {
		up->vals[0] = RAW_TA_VALUE_A;
		up->vals[1] = RAW_TA_VALUE_B;
		up->types = 0x6666;
	}
	_utee_return(TEE_SUCCESS);
}
