// The core services of the TA system calls: log, properties, sessions to
// other TAs, access checks, cancellation, waiting and time. Pointer
// arguments are user addresses.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <utee_types.h>

struct tee_ta_param;
struct tee_ta_session;
struct ts_session;
struct user_mode_ctx;

// Property types as the TA sees them.
#define USER_TA_PROP_TYPE_BOOL 0
#define USER_TA_PROP_TYPE_U32 1
#define USER_TA_PROP_TYPE_UUID 2
#define USER_TA_PROP_TYPE_IDENTITY 3
#define USER_TA_PROP_TYPE_STRING 4
#define USER_TA_PROP_TYPE_BINARY_BLOCK 5
#define USER_TA_PROP_TYPE_U64 6

#define TEE_PROPSET_TEE_IMPLEMENTATION 0xFFFFFFFD
#define TEE_PROPSET_CURRENT_CLIENT 0xFFFFFFFE
#define TEE_PROPSET_CURRENT_TA 0xFFFFFFFF

// One property: a static value (data, len) or a function that writes the
// value to the user buffer buf, sets *blen to the length it needs and
// answers TEE_ERROR_SHORT_BUFFER when the caller's *blen is smaller.
struct tee_props {
	const char *name;
	uint32_t prop_type;
	TEE_Result (*get_prop_func)(struct ts_session *sess, void *buf, size_t *blen);
	const void *data;
	size_t len;
};

struct tee_vendor_props {
	const struct tee_props *props;
	size_t len;
};

extern "C" {
void syscall_log(const void *buf, size_t len);
TEE_Result syscall_get_property(unsigned long prop_set, unsigned long index, void *name,
				uint32_t *name_len, void *buf, uint32_t *blen,
				uint32_t *prop_type);
TEE_Result syscall_get_property_name_to_index(unsigned long prop_set, void *name,
					      unsigned long name_len, uint32_t *index);

TEE_Result syscall_open_ta_session(const TEE_UUID *dest, unsigned long cancel_req_to,
				   struct utee_params *usr_param, uint32_t *ta_sess,
				   uint32_t *ret_orig);
TEE_Result syscall_close_ta_session(unsigned long ta_sess);
TEE_Result syscall_invoke_ta_command(unsigned long ta_sess, unsigned long cancel_req_to,
				     unsigned long cmd_id, struct utee_params *usr_param,
				     uint32_t *ret_orig);

TEE_Result syscall_check_access_rights(unsigned long flags, const void *buf, size_t len);

TEE_Result syscall_get_cancellation_flag(uint32_t *cancel);
TEE_Result syscall_unmask_cancellation(uint32_t *old_mask);
TEE_Result syscall_mask_cancellation(uint32_t *old_mask);

TEE_Result syscall_wait(unsigned long timeout);
TEE_Result syscall_get_time(unsigned long cat, TEE_Time *time);
TEE_Result syscall_set_ta_time(const TEE_Time *time);

// The parameters of a call from the user context caller to the session
// called (null: its kind is not known yet, an open) from the user block
// usr_param (null: no parameters), and the outputs written back to it.
TEE_Result tee_svc_copy_param(struct user_mode_ctx *caller, struct tee_ta_session *called,
			      struct utee_params *usr_param, struct tee_ta_param *param);
TEE_Result tee_svc_update_out_param(struct tee_ta_param *param, struct utee_params *usr_param);
}
