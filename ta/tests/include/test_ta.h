/* Commands of the test TAs, shared with the tests that drive them. */
#pragma once

/* The kit TA (one source, AArch64 and AArch32 builds). */
#define KIT_TA_CMD_VALUES 0  /* v in (a, b); v out (a + b, a ^ b); v inout: each + 1 */
#define KIT_TA_CMD_MEMREF 1  /* m in; m out: the input reversed (short: needed size) */
#define KIT_TA_CMD_PANIC 2   /* v in: the panic code */
#define KIT_TA_CMD_FAULT 3   /* a write to address 0 */
#define KIT_TA_CMD_MALLOC 4  /* v in (count, size): allocate, fill, check, free */
#define KIT_TA_CMD_PROPS 5   /* m out: "gpd.tee.apiversion"; v out (tui timeout, ecc) */
#define KIT_TA_CMD_TIME 6    /* v out: system time; v out: REE time */
#define KIT_TA_CMD_WAIT 7    /* v in: milliseconds */
#define KIT_TA_CMD_CALL 8    /* v in: depth; opens itself depth times; v out: origin */
#define KIT_TA_CMD_LOG 9     /* logs "kit TA log <a>" */
#define KIT_TA_CMD_ARCH 10   /* v out: pointer size in bytes */

/* The raw-block TA: on invoke it writes 0x1_0000_0007 and 0x1_0000_0009 as
 * parameter 0's two words and rewrites types to four memory outputs. */
#define RAW_TA_VALUE_A 0x100000007ull
#define RAW_TA_VALUE_B 0x100000009ull

/* The system-call TA (AArch64 and AArch32 builds): raw calls for the
 * dispatcher's tests and a seeded stream of random calls for fuzzing.
 * SVC_TA_CMD_RAW: p0 value (number, AArch32: count of stacked arguments
 * given in r6), p1 memory input: up to eight u64 arguments, p2 value out
 * (result). SVC_TA_CMD_FUZZ: p0 value (seed, calls), p1 value out (calls
 * made, last result). */
#define SVC_TA_CMD_RAW 0
#define SVC_TA_CMD_FUZZ 1
#define SVC_TA_MAX_ARGS 8

/* The hello TA: value inout (a, b) becomes (a + b, b). */
#define HELLO_TA_CMD_ADD 0
