// System time from the kernel's time source, and the normal world's time and
// sleep by RPC.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <tee_api_types.h>

struct time_source {
	const char *name;
	uint32_t protection_level;	// reported to TAs with the system time
	TEE_Result (*get_sys_time)(TEE_Time *time);
};

// The one time source, installed at boot by register_time_source.
extern struct time_source _time_source;

extern "C" {
// Installs the platform's time source in _time_source (the arch's half).
void time_source_init(void);
// Init call: installs the time source; always 0.
TEE_Result register_time_source(void);

// Time since the counter started; usable from any context once the time
// source is installed (asserted).
TEE_Result tee_time_get_sys_time(TEE_Time *time);
uint32_t tee_time_get_sys_time_protection_level(void);

// The generic counter as a time source: seconds and the milliseconds of the
// current second, both truncated; always TEE_SUCCESS.
TEE_Result arm_cntpct_get_sys_time(TEE_Time *time);

// The normal world's wall-clock time by the GET_TIME RPC: null time gives
// TEE_ERROR_BAD_PARAMETERS; otherwise the RPC's result. Only from a thread.
TEE_Result tee_time_get_ree_time(TEE_Time *time);
// A TA's persistent time, kept per TA UUID as an offset from the system
// time. Get: TEE_ERROR_TIME_NOT_SET before any set; TEE_ERROR_OVERFLOW,
// with the wrapped time written, when now plus the offset leaves 32-bit
// seconds. Set: milliseconds of 1000 or more are TEE_ERROR_BAD_PARAMETERS.
TEE_Result tee_time_get_ta_time(const TEE_UUID *uuid, TEE_Time *time);
TEE_Result tee_time_set_ta_time(const TEE_UUID *uuid, const TEE_Time *time);
TEE_Result tee_time_ta_set_offs(const TEE_UUID *uuid, const TEE_Time *offs, bool positive);

// Sleeps in the normal world for at least milliseconds_delay by the SUSPEND
// RPC; the normal world's answer is ignored. Only from a thread.
void tee_time_wait(uint32_t milliseconds_delay);
}
