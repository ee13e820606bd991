// User mode driven from standard calls: TEST_STD_EL0(program << 8 | case, a1, a2)
// loads the user program into a fresh address space and runs the case.
// Reports, by OCALL2 (TEST_REPORT_MAGIC, value) like the RPC services, in
// this order: the physical address of the flag word and the start of the
// user range (before user mode is entered), then the run's result, its two exit words, the address the
// program noted, the recorded abort's type, address and PC, and the ten
// arguments the recording system call got.
#pragma once

#define TEST_STD_EL0 0x3200ff90U
#define TEST_EL0_PROG_A64 0U
#define TEST_EL0_PROG_A32 1U
// With the program: run the case, then rewrite the program's `mov x2, #5`
// as `mov x2, #6` through the kernel's mapping, invalidate the whole
// instruction cache and run it again; the reports are the second run's.
#define TEST_EL0_REWRITE_AND_RERUN 0x80U
// The same, invalidating the instruction cache by user address instead.
#define TEST_EL0_REWRITE_BY_ADDRESS 0x40U
// Reports after the two of the address space.
#define TEST_EL0_REPORTS 17U

// The user address space: code, stack, a read-only page, a page that is
// not executable and the flag page, at these offsets from the user range.
#define TEST_EL0_CODE_OFFS 0x10000U
#define TEST_EL0_STACK_OFFS 0x20000U
#define TEST_EL0_RO_OFFS 0x30000U
#define TEST_EL0_NX_OFFS 0x32000U
#define TEST_EL0_FLAG_OFFS 0x34000U
#define TEST_EL0_UNMAPPED_OFFS 0x40000U

// The cases of the AArch64 program.
#define EL0_A64_WEIGH 0U
#define EL0_A64_LOAD_UNMAPPED 1U
#define EL0_A64_STORE_READ_ONLY 2U
#define EL0_A64_EXEC_NO_EXEC 3U
#define EL0_A64_UNDEFINED 4U
#define EL0_A64_PRIVILEGED 5U
#define EL0_A64_FP_ADD 6U
#define EL0_A64_FP_WAIT_FLAG 7U
#define EL0_A64_PANIC 8U
#define EL0_A64_ARITH 9U
#define EL0_A64_NULL_SYSCALLS 10U
// The cases of the AArch32 program.
#define EL0_A32_WEIGH 0U
#define EL0_A32_STACKED_ARGS 1U
#define EL0_A32_UNREADABLE_ARGS 2U
#define EL0_A32_LOAD_UNMAPPED 3U
#define EL0_A32_FP_ADD 4U
#define EL0_A32_THUMB_LOAD_UNMAPPED 5U

// What weigh(a, b, c) answers, so that the order of arguments shows.
#define EL0_WEIGH(a, b, c) ((a) + 2 * (b) + 3 * (c))

// TEST_STD_EL0_OP(op): the kernel side of user mode.
#define TEST_STD_EL0_OP 0x3200ff91U
// Answers this core's vector table as its offset from the plain one, with
// the branch-history loop count of the core's record in bits 23:16 and of
// its record in the user-visible data page in bits 31:24.
#define TEST_EL0_OP_VECTOR 1U
// Reads an address the kernel does not map, on the thread's stack.
#define TEST_EL0_OP_FAULT_IN_THREAD 2U
// Makes SPI TEST_EL0_FAULT_LINE's handler read that address (outside any
// thread, on the temporary stack).
#define TEST_EL0_OP_HOOK_FAULTING_ITR 3U
// Reports cache_operation(arg) on a kernel buffer by OCALL2.
#define TEST_EL0_OP_CACHE 4U
#define TEST_EL0_FAULT_LINE 78U
