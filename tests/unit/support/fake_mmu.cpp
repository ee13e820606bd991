// Host stand-in for cpu_mmu_enabled (fake_mmu.h).
#include "fake_mmu.h"

#include <mm/core_mmu.h>

bool fake_mmu_enabled = true;

bool cpu_mmu_enabled(void)
{
	return fake_mmu_enabled;
}
