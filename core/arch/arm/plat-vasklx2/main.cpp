// Platform port: interrupt controller and power hooks of the entry vectors.
#include <drivers/gic.h>
#include <kernel/boot.h>
#include <kernel/pm.h>
#include <kernel/thread_private.h>
#include <mm/core_mmu.h>
#include <platform_config.h>
#include <trace.h>

// The OTP mirror page, the debug unit (reached from the normal world too)
// and every bus the kernel's drivers reach; APB1 also non-secure, for the
// early console.
register_phys_mem(MEM_AREA_RAM_SEC, SRAM1_BASE, SMALL_PAGE_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_NSEC, DBGMCU_BASE, SMALL_PAGE_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, GIC_BASE, GIC_REG_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, SAHB_BASE, SAHB_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, SAPB_BASE, SAPB_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, AHB5_BASE, AHB5_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, AHB4_BASE, AHB4_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, AHB3_BASE, AHB3_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, AHB2_BASE, AHB2_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, APB4_BASE, APB4_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, APB3_BASE, APB3_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, APB2_BASE, APB2_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_SEC, APB1_BASE, APB1_SIZE);
register_phys_mem_pgdir(MEM_AREA_IO_NSEC, APB1_BASE, APB1_SIZE);

void boot_primary_init_intc(void)
{
	gic_init(GICC_BASE, GICD_BASE);
}

void boot_secondary_init_intc(void)
{
	gic_cpu_init();
}

// The power level the monitor passes, as the callbacks' hint: states above
// 3 lose the context, the others only clocks.
static uint32_t suspend_hint(uint64_t level)
{
	return ((uint32_t)level << PM_HINT_PLATFORM_STATE_SHIFT) |
	       (level > 3 ? PM_HINT_CONTEXT_STATE : PM_HINT_CLOCK_STATE);
}

// The platform's own low-power sequencing (debug fix-ups, the power
// controller) comes with the power-management platform code; the
// callbacks run here already.
uint32_t thread_cpu_suspend_handler(uint64_t a0, uint64_t a1)
{
	return pm_change_state(PM_OP_SUSPEND, suspend_hint(a0)) ? 1 : 0;
}

uint32_t thread_cpu_resume_handler(uint64_t a0, uint64_t a1)
{
	return pm_change_state(PM_OP_RESUME, suspend_hint(a0)) ? 1 : 0;
}

// Platform state 5 (system off) with clocks lost. The PMIC's switch-off
// follows when its driver exists.
uint32_t thread_system_off_handler(uint64_t a0, uint64_t a1)
{
	TEE_Result res = pm_change_state(PM_OP_SUSPEND, 0x50001);

	if (res)
		EMSG("pm_change_state(SUSPEND) failed: %#" PRIx32, res);
	return res;
}
