/* Records shared by the kernel and TAs: the parameter block of an entry. */
#pragma once

#define UTEE_ENTRY_FUNC_OPEN_SESSION 0
#define UTEE_ENTRY_FUNC_CLOSE_SESSION 1
#define UTEE_ENTRY_FUNC_INVOKE_COMMAND 2

#define UTEE_TIME_CAT_SYSTEM 0
#define UTEE_TIME_CAT_TA_PERSISTENT 1
#define UTEE_TIME_CAT_REE 2

#ifndef __ASSEMBLER__
#include <stdint.h>

/* Parameter n: vals[2n] and vals[2n + 1] (a and b, or address and size). */
struct utee_params {
	uint64_t types;
	uint64_t vals[8];
};

#ifdef __cplusplus
static_assert(sizeof(struct utee_params) == 72);
#else
_Static_assert(sizeof(struct utee_params) == 72, "utee_params");
#endif
#endif
