// Function identifier of the test build's memory-map services.
#pragma once

// TEST_STD_MMU_OP(op | arg << 8, a2, a3): each op reports its values by
// OCALL2 (TEST_REPORT_MAGIC, value), in order.
#define TEST_STD_MMU_OP 0x3200ffa0U
// Per region: type, granule, pa, va, size, attr, virt_to_phys(va) (0 for
// an address window); then the spare tables in use and the user range.
#define TEST_MMU_MAP 1U
#define TEST_MMU_NON_SEC 2U		// core_pbuf_is(CORE_MEM_NON_SEC, a2, a3)
#define TEST_MMU_XLAT 3U		// spare tables in use
// Maps the page a2 into every 2 MiB of the shared-memory window it can take:
// the pieces mapped and the spare tables in use before and after.
#define TEST_MMU_SPREAD_WINDOW 4U
// Splits the kernel's block entry at VA a2 into pages: 1 on success.
#define TEST_MMU_SPLIT 5U
// Maps page a2 in the window, repoints it at a3 without invalidating the
// TLB, then invalidates: the first word read each time.
#define TEST_MMU_STALE 6U
#define TEST_MMU_ADD 7U			// core_mmu_add_mapping(arg, a2, a3): the address
#define TEST_MMU_REMOVE 8U		// core_mmu_remove_mapping(arg, a2, a3): the result
#define TEST_MMU_RES_WINDOW 9U		// start and size of the reserved window
// arg rounds of adding and removing a device mapping of a3 bytes at a2 MiB:
// the rounds that failed.
#define TEST_MMU_ADD_REMOVE_LOOP 10U
// Installs the thread's (empty) user directory with ASID 4, then none:
// TTBR0's ASID, whether the mapping is active, whether get_user_map gives
// the map back and whether both base-table sets hold it; the same after.
#define TEST_MMU_USER_MAP 11U
