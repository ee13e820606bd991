// Bring-up of the primary core, secondary cores and the runtime.
#include <arm64.h>
#include <assert.h>
#include <conf.h>
#include <console.h>
#include <crypto/crypto.h>
#include <initcall.h>
#include <kernel/boot.h>
#include <kernel/dt.h>
#include <kernel/misc.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <kernel/thread_private.h>
#include <kernel/thread_smc.h>
#include <kernel/version.h>
#include <malloc.h>
#include <mm/core_mmu.h>
#include <scattered_array.h>
#include <stdlib.h>
#include <string.h>
#include <trace.h>

// Brings up the heap, threads, device tree, interrupt controller and initcalls in the order they
// depend on each other. On the primary core, boot_init_primary_early runs first on the temporary
// stack, and boot_init_primary_late follows on the stack of thread 0. The late stage finds
// non-secure memory, then opens native interrupts while the initcalls run. Secondary cores go
// through boot_cpu_on_handler, which sets up just their per-core state.
extern "C" uint8_t __heap1_start[];

// The guard that stack-protected functions check; random from the end of
// boot on (see _start), so it lives in initialised data.
uintptr_t __stack_chk_guard __section(".data") = 0x00000aff00000aff;

extern "C" void __noreturn __stack_chk_fail(void)
{
	panic("stack smashing detected");
}

extern "C" void __noreturn __panic_at_smc_return(void)
{
	panic();
}

// Link-time list of non-secure DDR ranges, and the list of compatibles for
// which such ranges would be patched in; both empty in this build.
#define register_ddr_overall(addr, size) \
	SCATTERED_ARRAY_DEFINE_ITEM(phys_ddr_overall, struct core_mmu_phys_mem) = \
		{ .name = "ddr", .type = MEM_AREA_DDR_OVERALL, .addr = (addr), .size = (size) }

// The first source that yields ranges wins: the external device tree, then the embedded one, then
// the link-time list. If all are empty, nothing is registered.
static void discover_nsec_memory(void)
{
	const struct core_mmu_phys_mem *begin = NULL;
	const struct core_mmu_phys_mem *end = NULL;
	struct core_mmu_phys_mem *mem = NULL;
	size_t nelems = 0;
	void *fdt = get_external_dt();

	if (fdt) {
		mem = get_nsec_memory(fdt, &nelems);
		if (mem) {
			core_mmu_set_discovered_nsec_ddr(mem, nelems);
			return;
		}
	}
	fdt = get_embedded_dt();
	if (fdt) {
		mem = get_nsec_memory(fdt, &nelems);
		if (mem) {
			core_mmu_set_discovered_nsec_ddr(mem, nelems);
			return;
		}
	}

	assert(SCATTERED_ARRAY_BEGIN(phys_ddr_overall_compat, struct core_mmu_phys_mem) ==
	       SCATTERED_ARRAY_END(phys_ddr_overall_compat, struct core_mmu_phys_mem));
	begin = SCATTERED_ARRAY_BEGIN(phys_ddr_overall, struct core_mmu_phys_mem);
	end = SCATTERED_ARRAY_END(phys_ddr_overall, struct core_mmu_phys_mem);
	nelems = end - begin;
	if (!nelems)
		return;
	// The linked list is copied to the heap so that every source hands over a heap array; it is
	// not freed here.
	mem = (struct core_mmu_phys_mem *)malloc(nelems * sizeof(*mem));
	if (!mem)
		panic();
	memcpy(mem, begin, nelems * sizeof(*mem));
	core_mmu_set_discovered_nsec_ddr(mem, nelems);
}

extern "C" void plat_get_random_stack_canaries(void *buf, size_t ncan, size_t size)
{
	// Canaries lie size bytes apart. With ncan 2 and size 8, bytes 0 to 15 are filled and then
	// bytes 0 and 8 are cleared.
	uint8_t *p = (uint8_t *)buf;

	assert(buf && ncan && size);
	if (!crypto_rng_hw_is_registered()) {
		IMSG("WARNING: Using fixed value for stack canary");
		memset(buf, 0xab, ncan * size);
	} else if (crypto_rng_read(buf, ncan * size)) {
		panic("Failed to generate random stack canary");
	}
	// A zero first byte stops string overruns at the canary.
	for (size_t i = 0; i < ncan; i++)
		p[i * size] = 0;
}

extern "C" void init_tee_runtime(void)
{
	core_mmu_init_ta_ram();
	call_preinitcalls();
	call_initcalls();
	// Comes after the initcalls, so a random source registered by one of them can be used.
	thread_update_canaries();
}

extern "C" void boot_init_primary_early(unsigned long pageable_part, unsigned long nsec_entry)
{
	thread_init_core_local_stacks();
	// Exceptions stay masked until the late stage has set up the interrupt controller.
	thread_set_exceptions(THREAD_EXCP_ALL);
	vfp_disable();
	// Boot runs as thread 0, whose stack the late stage uses.
	thread_core_local_at(__get_core_pos())->curr_thread = 0;
	// The heap pool reaches from __heap1_start up to thread_user_kdata_page.
	malloc_add_pool(__heap1_start, thread_user_kdata_page - __heap1_start);
	IMSG("\n");
	thread_init_boot_thread();
	thread_init_primary();
	thread_init_per_cpu();
}

extern "C" void boot_init_primary_late(unsigned long fdt, unsigned long manifest)
{
	// Must precede the memory discovery, which asks for the external tree.
	init_external_dt(fdt);
	discover_nsec_memory();
	configure_console_from_dt();

	IMSG("Mirel version: %s", core_v_str);
	IMSG("WARNING: This Mirel configuration might be insecure!");
	IMSG("WARNING: Please check docs/porting.md before a production deployment");
	IMSG("Primary CPU initializing");
	boot_primary_init_intc();
	// Native interrupts can be taken only now that the controller is initialised; they are masked
	// again before the core leaves for the normal world.
	thread_set_exceptions(thread_get_exceptions() & ~THREAD_EXCP_NATIVE_INTR);
	init_tee_runtime();
	call_finalcalls();
	IMSG("Primary CPU switching to normal world boot");
	thread_set_exceptions(thread_get_exceptions() | THREAD_EXCP_NATIVE_INTR);
}

extern "C" uint32_t boot_cpu_on_handler(uint64_t a0, uint64_t a1)
{
	size_t pos = __get_core_pos();

	IMSG("Secondary CPU %zu initializing", pos);
	thread_set_exceptions(THREAD_EXCP_ALL);
	thread_init_per_cpu();
	boot_secondary_init_intc();
	vfp_disable();
	IMSG("Secondary CPU %zu switching to normal world boot", pos);
	return 0;
}
