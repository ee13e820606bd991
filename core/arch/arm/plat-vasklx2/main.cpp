// Platform port: interrupt controller and power hooks of the entry vectors.
#include <kernel/boot.h>
#include <kernel/thread_private.h>

void boot_primary_init_intc(void)
{
	// The GIC driver (issue #19) sets up the controller here.
}

void boot_secondary_init_intc(void)
{
	// The GIC driver (issue #19) sets up this core's CPU interface here.
}

// Power entries: platform power management and the PM callbacks arrive with
// the power controller; until then no state needs saving.
uint32_t thread_cpu_suspend_handler(uint64_t a0, uint64_t a1)
{
	return 0;
}

uint32_t thread_cpu_resume_handler(uint64_t a0, uint64_t a1)
{
	return 0;
}

uint32_t thread_system_off_handler(uint64_t a0, uint64_t a1)
{
	return 0;
}
