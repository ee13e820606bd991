// The MMU's instructions as the kernel uses them: ASIDs, TLB and cache
// maintenance, hardware address translation and the class of an abort.
#include <arm64.h>
#include <assert.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <mm/core_mmu.h>

static uint64_t g_asid;
static unsigned int g_asid_spinlock;

unsigned int asid_alloc(void)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&g_asid_spinlock);
	unsigned int r = 0;

	for (unsigned int i = 0; i < MMU_NUM_ASID_PAIRS; i++) {
		if (!(g_asid & BIT64(i))) {
			g_asid |= BIT64(i);
			r = i * 2 + 2;
			break;
		}
	}
	cpu_spin_unlock_xrestore(&g_asid_spinlock, exceptions);
	return r;
}

void asid_free(unsigned int asid)
{
	uint32_t exceptions = 0;
	unsigned int i = 0;

	if (!asid)
		return;
	assert(!(asid & 1));
	i = (asid - 2) / 2;
	exceptions = cpu_spin_lock_xsave(&g_asid_spinlock);
	assert(i < MMU_NUM_ASID_PAIRS && (g_asid & BIT64(i)));
	g_asid &= ~BIT64(i);
	cpu_spin_unlock_xrestore(&g_asid_spinlock, exceptions);
}

void tlbi_va_range_asid(vaddr_t va, size_t len, size_t granule, uint32_t asid)
{
	assert(granule == CORE_MMU_PGDIR_SIZE || granule == SMALL_PAGE_SIZE);
	assert(!(va & (granule - 1)) && !(len & (granule - 1)));

	dsb_ish();
	for (size_t off = 0; off < len; off += granule) {
		uint64_t page = (va + off) >> SMALL_PAGE_SHIFT;

		tlbi_vale1is(((uint64_t)asid << TTBR_ASID_SHIFT) | page);
		tlbi_vale1is(((uint64_t)(asid | 1) << TTBR_ASID_SHIFT) | page);
	}
	dsb_ish();
	isb();
}

TEE_Result cache_op_inner(enum cache_op op, void *va, size_t len)
{
	switch (op) {
	case DCACHE_CLEAN:
		arch_cache_all(ARCH_DCACHE_CLEAN);
		break;
	case DCACHE_AREA_CLEAN:
		arch_dcache_range(ARCH_DCACHE_CLEAN, (uintptr_t)va, len);
		break;
	case DCACHE_INVALIDATE:
		arch_cache_all(ARCH_DCACHE_INV);
		break;
	case DCACHE_AREA_INVALIDATE:
		arch_dcache_range(ARCH_DCACHE_INV, (uintptr_t)va, len);
		break;
	case ICACHE_INVALIDATE:
		icache_inv_all();
		break;
	case ICACHE_AREA_INVALIDATE:
		arch_dcache_range(ARCH_ICACHE_INV, (uintptr_t)va, len);
		break;
	case DCACHE_CLEAN_INV:
		arch_cache_all(ARCH_DCACHE_CLEAN_INV);
		break;
	case DCACHE_AREA_CLEAN_INV:
		arch_dcache_range(ARCH_DCACHE_CLEAN_INV, (uintptr_t)va, len);
		break;
	default:
		return TEE_ERROR_NOT_IMPLEMENTED;
	}
	return TEE_SUCCESS;
}

bool arch_va2pa_helper(void *va, paddr_t *pa)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);
	uint64_t par = 0;

	write_at_s1e1r((uintptr_t)va);
	isb();
	par = read_par_el1();
	thread_unmask_exceptions(exceptions);
	if (par & PAR_F)
		return false;
	*pa = (((par >> PAR_PA_SHIFT) & PAR_PA_MASK) << PAR_PA_SHIFT) |
	      ((uintptr_t)va & SMALL_PAGE_MASK);
	return true;
}

bool cpu_mmu_enabled(void)
{
	return read_sctlr_el1() & SCTLR_M;
}

#define ESR_EC_PC_ALIGN 0x22

enum core_mmu_fault core_mmu_get_fault_type(uint32_t fault_descr)
{
	uint32_t fsc = fault_descr & ESR_FSC_MASK;

	switch ((fault_descr >> ESR_EC_SHIFT) & ESR_EC_MASK) {
	case ESR_EC_IABT_EL0:
	case ESR_EC_IABT_EL1:
	case ESR_EC_DABT_EL0:
	case ESR_EC_DABT_EL1:
		break;
	case ESR_EC_PC_ALIGN:
	case ESR_EC_SP_ALIGN:
		return CORE_MMU_FAULT_ALIGNMENT;
	default:
		return CORE_MMU_FAULT_OTHER;
	}
	if (fsc <= 0x07)
		return CORE_MMU_FAULT_TRANSLATION;
	if ((fsc >= 0x09 && fsc <= 0x0b) || (fsc >= 0x0d && fsc <= 0x0f))
		return fault_descr & ESR_WNR ? CORE_MMU_FAULT_WRITE_PERMISSION
					     : CORE_MMU_FAULT_READ_PERMISSION;
	if (fsc == 0x11)
		return CORE_MMU_FAULT_TAG_CHECK;
	if (fsc == 0x21)
		return CORE_MMU_FAULT_ALIGNMENT;
	return CORE_MMU_FAULT_OTHER;
}
