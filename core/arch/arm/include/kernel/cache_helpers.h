// Cache and TLB maintenance primitives.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <types_ext.h>

// Cache operations a TA may ask for.
enum utee_cache_operation {
	TEE_CACHECLEAN = 0,
	TEE_CACHEFLUSH = 1,
	TEE_CACHEINVALIDATE = 2,
};

// Operations of the set/way walks.
#define DCACHE_OP_INV 0x0
#define DCACHE_OP_CLEAN_INV 0x1
#define DCACHE_OP_CLEAN 0x2

extern "C" {
// By address over [va, va + len), ending with the barrier the operation
// needs.
void dcache_cleaninv_range(void *va, size_t len);
void dcache_clean_range(void *va, size_t len);
void dcache_inv_range(void *va, size_t len);
void icache_inv_range(void *va, size_t len);
// By set and way, up to the level of unification inner shareable, of
// coherency, or of level 1 only.
void dcache_op_louis(unsigned long op);
void dcache_op_all(unsigned long op);
void dcache_op_level1(unsigned long op);
void tlbi_all(void);
// Both ASIDs of the pair: asid and the user-mode asid | 1.
void tlbi_asid(unsigned long asid);
// The instruction cache by user address, through the tables user mode
// runs on.
void icache_inv_user_range(void *va, size_t len);
// Maintenance of a kernel-mapped buffer for the self-test service.
TEE_Result cache_operation(enum utee_cache_operation op, void *va, size_t len);
}
