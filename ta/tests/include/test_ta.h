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
/* SVC_TA_CMD_ADDRS: p0, p1, p2 value out (low, high): a writable buffer of
 * the TA's own, read-only data, the TA's code. */
#define SVC_TA_CMD_ADDRS 2
/* SVC_TA_CMD_CALL_TA: p0 value in (SVC_TA_CALL_, -), p1 memory inout (the
 * client's buffer: its first half goes in, the second half out), p2 value
 * out (result, origin), p3 memory input (the UUID to open). */
#define SVC_TA_CMD_CALL_TA 3
#define SVC_TA_CALL_MEMREF_OWN 0	/* kit TA's MEMREF on the TA's heap */
#define SVC_TA_CALL_MEMREF_CLIENT 1	/* kit TA's MEMREF on the client's buffer */
#define SVC_TA_CALL_PARAMS_OWN 2	/* a pseudo-TA's PARAMS on the TA's heap */
/* The other TA's SVC_TA_CMD_WAIT of 300 ms, unmasked, with a deadline of
 * p0.b milliseconds (0: none). */
#define SVC_TA_CALL_WAIT 3
/* The other TA's SVC_TA_CMD_PROP of the client identity into the client's
 * buffer (value in the first half, name in the second). */
#define SVC_TA_CALL_CLIENT_ID 4
/* SVC_TA_CMD_WAIT: p0 value in (milliseconds, unmask cancellation first). */
#define SVC_TA_CMD_WAIT 4
/* SVC_TA_CMD_TA_TIME: p0 value in (seconds, millis), p1 value in (set
 * first?), p2 value out (the time read), p3 value out (set's, get's result). */
#define SVC_TA_CMD_TA_TIME 5
/* SVC_TA_CMD_PROP: p0 value in (set, index), p1 memory out (value), p2
 * memory out (name), p3 value out (type, result). */
#define SVC_TA_CMD_PROP 6
/* SVC_TA_CMD_ENUM: p0 value in (set), p1 memory out (the names, each with
 * its NUL), p2 value out (count, SVC_TA_ENUM_ bits that held). */
#define SVC_TA_CMD_ENUM 7
#define SVC_TA_ENUM_NEXT_UNSTARTED 0x1	/* next before start: not found */
#define SVC_TA_ENUM_NAME_UNSTARTED 0x2	/* name before start: not found */
#define SVC_TA_ENUM_NAME_AT_END 0x4	/* name past the last: not found */
#define SVC_TA_ENUM_RESTART 0x8		/* a new start: the first name again */
#define SVC_TA_ENUM_VALUE 0x10		/* the first value read through it */
#define SVC_TA_ENUM_RESET 0x20		/* next after reset: not found */

/* The hello TA: value inout (a, b) becomes (a + b, b). */
#define HELLO_TA_CMD_ADD 0
