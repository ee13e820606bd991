// 32-bit atomic counters. On AArch64 these compile to the exclusive
// load-acquire/store loop.
#include <atomic.h>

uint32_t atomic_inc32(volatile uint32_t *v)
{
	return __atomic_add_fetch(v, 1, __ATOMIC_ACQUIRE);
}

uint32_t atomic_dec32(volatile uint32_t *v)
{
	return __atomic_sub_fetch(v, 1, __ATOMIC_ACQUIRE);
}
