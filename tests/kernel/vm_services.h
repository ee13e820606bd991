// Function identifier of the test build's address-space services.
#pragma once

// TEST_STD_VM_OP(op, arg): answers 0 when every check held, else the line
// of the first check that failed (TEST_VM_ASIDS answers a count).
#define TEST_STD_VM_OP 0x3200ffb0U
// Maps, re-protects, remaps and unmaps regions of a running context; after
// each step walks the real tables and reads every mapped page through its
// user address.
#define TEST_VM_STEPS 1U
// arg random operations (seed 1) on a running context, checked likewise;
// user code also probes the ends of each change right after it, and every
// mapped page every 20 steps.
#define TEST_VM_RANDOM 2U
// User code of a running context reads every page from the bottom of the
// user slot to one page past the last region: exactly the pages of regions
// with user read access read their own page, every other read faults; a
// page made read-only faults on a write it took before.
#define TEST_VM_EL0 4U
// TEST_STD_VM_OP(TEST_VM_PARAMS, list, size): over the normal world's page
// list (with its data offset), two memory references, the whole buffer and
// its second page, are mapped for a call into a running context: one
// mapping, each reference at its own address, reading what the normal world
// wrote (byte k of the buffer is k * 7); a byte 0xa5 is written at the
// second reference; afterwards no parameter mapping is left.
#define TEST_VM_PARAMS 6U
// arg & 0xffff switches into a context of three 2 MiB pieces and out again;
// with bit 31 its tables are freed before each switch in, so that every
// switch fills them anew. Answers 0.
#define TEST_VM_SWITCH 5U
#define TEST_VM_SWITCH_REFILL (1U << 31)
// Contexts made until vm_info_init fails: the count, with bit 16 set when
// the failure was TEE_ERROR_GENERIC; all are released again.
#define TEST_VM_ASIDS 3U
