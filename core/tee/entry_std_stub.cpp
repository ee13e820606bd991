// The dispatcher until its commands are built (issue #11 replaces this
// file): every command is one it does not know.
#include <tee/entry_std.h>
#include <trace.h>

TEE_Result __tee_entry_std(struct mirel_msg_arg *arg, uint32_t num_params)
{
	EMSG("Unknown cmd 0x%x", __atomic_load_n(&arg->cmd, __ATOMIC_RELAXED));
	return TEE_ERROR_NOT_IMPLEMENTED;
}

TEE_Result tee_entry_std(struct mirel_msg_arg *arg, uint32_t num_params)
{
	return __tee_entry_std(arg, num_params);
}
