// Cache and TLB maintenance as the memory code and the self tests use it.
#include <arm64.h>
#include <kernel/cache_helpers.h>
#include <kernel/thread.h>
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>

// Maintains caches and TLBs by pairing each operation with the barriers that make it take effect.
// The range functions end in a barrier, so the maintenance is complete when they return. The
// whole-cache functions share one helper, and cache_operation maps the TEE cache requests to inner
// cache operations.
void dcache_cleaninv_range(void *va, size_t len)
{
	arch_dcache_range(ARCH_DCACHE_CLEAN_INV, (uintptr_t)va, len);
	dsb();
}

void dcache_clean_range(void *va, size_t len)
{
	arch_dcache_range(ARCH_DCACHE_CLEAN, (uintptr_t)va, len);
	dsb();
}

void dcache_inv_range(void *va, size_t len)
{
	arch_dcache_range(ARCH_DCACHE_INV, (uintptr_t)va, len);
	dsb();
}

void icache_inv_range(void *va, size_t len)
{
	arch_dcache_range(ARCH_ICACHE_INV, (uintptr_t)va, len);
	dsb_ish();
}

// The arch interface walks the levels: the host's caches have none to
// tell apart, and on hardware CLIDR_EL1 bounds the walk.
static void dcache_op_by_set_way(unsigned long op)
{
	// Indexed by op: 0 invalidates, 1 cleans and invalidates, 2 cleans. Larger values are ignored.
	static const enum arch_cache_op ops[] = { ARCH_DCACHE_INV, ARCH_DCACHE_CLEAN_INV,
						  ARCH_DCACHE_CLEAN };

	if (op >= sizeof(ops) / sizeof(ops[0]))
		return;
	dsb();
	arch_cache_all(ops[op]);
	dsb();
	isb();
}

void dcache_op_louis(unsigned long op)
{
	dcache_op_by_set_way(op);
}

void dcache_op_all(unsigned long op)
{
	dcache_op_by_set_way(op);
}

void dcache_op_level1(unsigned long op)
{
	dcache_op_by_set_way(op);
}

void tlbi_all(void)
{
	// Makes earlier table writes visible to the table walkers before the entries go; the barriers
	// afterwards wait for completion and resynchronise this core.
	dsb_ish();
	tlbi_vmalle1is();
	dsb_ish();
	isb();
}

void tlbi_asid(unsigned long asid)
{
	dsb_ish();
	// ASIDs are used in even and odd pairs, so both are flushed: 6 or 7 each flushes 6 and 7.
	tlbi_aside1is((uint64_t)(asid & ~1UL) << TTBR_ASID_SHIFT);
	tlbi_aside1is((uint64_t)(asid | 1UL) << TTBR_ASID_SHIFT);
	dsb_ish();
	isb();
}

void icache_inv_user_range(void *va, size_t len)
{
	// No handler may run, and the thread may not change cores, while TTBR0 is switched.
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);
	uint64_t ttbr = read_ttbr0_el1();

	// Selects the table 64 bytes further on and the odd ASID of the pair, so va is translated
	// through the user mapping.
	write_ttbr0_el1((ttbr + 64) | BIT64(TTBR_ASID_SHIFT));
	isb();
	arch_dcache_range(ARCH_ICACHE_INV, (uintptr_t)va, len);
	dsb_ish();
	write_ttbr0_el1(ttbr);
	isb();
	thread_unmask_exceptions(exceptions);
}

TEE_Result cache_operation(enum utee_cache_operation op, void *va, size_t len)
{
	// An address without a translation is refused before any maintenance is tried.
	if (!virt_to_phys(va))
		return TEE_ERROR_ACCESS_DENIED;
	switch (op) {
	case TEE_CACHECLEAN:
		return cache_op_inner(DCACHE_AREA_CLEAN, va, len);
	case TEE_CACHEFLUSH:
		return cache_op_inner(DCACHE_AREA_CLEAN_INV, va, len);
	case TEE_CACHEINVALIDATE:
		return cache_op_inner(DCACHE_AREA_INVALIDATE, va, len);
	default:
		return TEE_ERROR_NOT_SUPPORTED;
	}
}
