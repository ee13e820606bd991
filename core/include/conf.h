// Build configuration of the kernel: one place for every CFG_ value.
#pragma once

#define CFG_TZDRAM_START 0x82000000
#define CFG_TZDRAM_SIZE 0x02000000
#define CFG_TEE_RAM_VA_SIZE 0x00400000
#define CFG_TEE_CORE_NB_CORE 2
#define CFG_NUM_THREADS 5
#define CFG_CORE_HEAP_SIZE 393216
#define CFG_TEE_CORE_LOG_LEVEL 2
#define CFG_MSG_LONG_PREFIX_MASK 0x1a
#define CFG_TEE_CORE_DEBUG 1
#define CFG_UNWIND 1
#define CFG_HALT_CORES_ON_PANIC 1
#define CFG_HALT_CORES_ON_PANIC_SGI 15
#define CFG_CORE_MAX_SYSCALL_RECURSION 4
#define CFG_WDT_SM_HANDLER_ID 0xbc000000
#define CFG_VASK_EARLY_CONSOLE_UART 2

// Every public-key number is allocated at this size, whatever the key's.
#define CFG_CORE_BIGNUM_MAX_BITS 4096

// Release, reported by the OS revision fast call and the version banner.
#define CFG_MIREL_REVISION_MAJOR 4
#define CFG_MIREL_REVISION_MINOR 0
#ifndef CFG_MIREL_BUILD_ID
#define CFG_MIREL_BUILD_ID 0x2a5b1d12
#endif

#define SMALL_PAGE_SHIFT 12
#define SMALL_PAGE_SIZE 0x1000
