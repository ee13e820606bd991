// The standard-call dispatcher: gives the commands of a message their meaning.
#pragma once
#include <mirel_msg.h>
#include <tee_api_types.h>

extern "C" {
// TEE_SUCCESS when the command was recognised (its outcome is in arg->ret),
// TEE_ERROR_NOT_IMPLEMENTED for an unknown one.
TEE_Result tee_entry_std(struct mirel_msg_arg *arg, uint32_t num_params);
TEE_Result __tee_entry_std(struct mirel_msg_arg *arg, uint32_t num_params);
}
