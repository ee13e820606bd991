/* Every TA system-call stub: name, number, argument count. */
UTEE_SYSCALL _utee_return, TEE_SCN_RETURN, 1
UTEE_SYSCALL _utee_log, TEE_SCN_LOG, 2
UTEE_SYSCALL _utee_panic, TEE_SCN_PANIC, 1
UTEE_SYSCALL _utee_get_property, TEE_SCN_GET_PROPERTY, 7
UTEE_SYSCALL _utee_get_property_name_to_index, TEE_SCN_GET_PROPERTY_NAME_TO_INDEX, 4
UTEE_SYSCALL _utee_open_ta_session, TEE_SCN_OPEN_TA_SESSION, 5
UTEE_SYSCALL _utee_close_ta_session, TEE_SCN_CLOSE_TA_SESSION, 1
UTEE_SYSCALL _utee_invoke_ta_command, TEE_SCN_INVOKE_TA_COMMAND, 5
UTEE_SYSCALL _utee_check_access_rights, TEE_SCN_CHECK_ACCESS_RIGHTS, 3
UTEE_SYSCALL _utee_get_cancellation_flag, TEE_SCN_GET_CANCELLATION_FLAG, 1
UTEE_SYSCALL _utee_unmask_cancellation, TEE_SCN_UNMASK_CANCELLATION, 1
UTEE_SYSCALL _utee_mask_cancellation, TEE_SCN_MASK_CANCELLATION, 1
UTEE_SYSCALL _utee_wait, TEE_SCN_WAIT, 1
UTEE_SYSCALL _utee_get_time, TEE_SCN_GET_TIME, 2
UTEE_SYSCALL _utee_set_ta_time, TEE_SCN_SET_TA_TIME, 1
