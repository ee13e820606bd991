// Core position from MPIDR.
#include <arm64.h>
#include <assert.h>
#include <kernel/misc.h>
#include <kernel/thread.h>

// Turns MPIDR affinity into a linear index with four cores per cluster: cluster 1, core 2 gives 6.
// With the MT bit set, the fields move up one level.
size_t get_core_pos_mpidr(uint64_t mpidr)
{
	uint64_t aff0 = (mpidr >> MPIDR_AFF0_SHIFT) & MPIDR_AFFLVL_MASK;
	uint64_t aff1 = (mpidr >> MPIDR_AFF1_SHIFT) & MPIDR_AFFLVL_MASK;
	uint64_t aff2 = (mpidr >> MPIDR_AFF2_SHIFT) & MPIDR_AFFLVL_MASK;

	if (mpidr & MPIDR_MT_MASK)
		return aff1 + 4 * aff2;
	return aff0 + 4 * aff1;
}

size_t __get_core_pos(void)
{
	return get_core_pos_mpidr(read_mpidr_el1());
}

size_t get_core_pos(void)
{
	// With foreign interrupts unmasked, the thread could move and make the result stale.
	assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
	return __get_core_pos();
}
