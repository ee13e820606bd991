/* The TA system calls (numbers in tee_syscall_numbers.h). */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <utee_types.h>

/* Declares the raw calls beneath the TEE_ functions. Scalars mostly travel as unsigned long, the
   width of a register, and results come back through pointers. The AArch64 stub passes on only x0
   to x7, so a call can have at most eight arguments. */
void _utee_return(unsigned long ret) __attribute__((noreturn));
void _utee_log(const void *buf, size_t len);
void _utee_panic(unsigned long code) __attribute__((noreturn));
/* The lengths are uint32_t here but size_t in the TEE_ functions, so a caller needs a 32-bit
   local: on a 64-bit TA the pointer types differ in width. */
TEE_Result _utee_get_property(unsigned long prop_set, unsigned long index, void *name,
			      uint32_t *name_len, void *buf, uint32_t *blen, uint32_t *prop_type);
TEE_Result _utee_get_property_name_to_index(unsigned long prop_set, const void *name,
					    unsigned long name_len, uint32_t *index);
TEE_Result _utee_open_ta_session(const TEE_UUID *dest, unsigned long cancel_req_to,
				 struct utee_params *params, uint32_t *sess, uint32_t *ret_orig);
TEE_Result _utee_close_ta_session(unsigned long sess);
TEE_Result _utee_invoke_ta_command(unsigned long sess, unsigned long cancel_req_to,
				   unsigned long cmd_id, struct utee_params *params,
				   uint32_t *ret_orig);
TEE_Result _utee_check_access_rights(uint32_t flags, const void *buf, size_t len);
TEE_Result _utee_get_cancellation_flag(uint32_t *cancel);
TEE_Result _utee_unmask_cancellation(uint32_t *old_mask);
TEE_Result _utee_mask_cancellation(uint32_t *old_mask);
TEE_Result _utee_wait(unsigned long timeout);
TEE_Result _utee_get_time(unsigned long cat, TEE_Time *time);
TEE_Result _utee_set_ta_time(const TEE_Time *time);
