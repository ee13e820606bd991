// Boot of the primary core, secondary cores and the end-of-boot canaries.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <mm/core_mmu.h>

extern "C" {
extern uintptr_t __stack_chk_guard;

void boot_init_primary_early(unsigned long pageable_part, unsigned long nsec_entry);
void boot_init_primary_late(unsigned long fdt, unsigned long manifest);
uint32_t boot_cpu_on_handler(uint64_t a0, uint64_t a1);
void init_tee_runtime(void);
void enable_mmu(size_t core_pos);
void __attribute__((noreturn)) unhandled_cpu(void);

// Platform hooks of start-up.
void console_init(void);
void boot_primary_init_intc(void);
void boot_secondary_init_intc(void);

void plat_get_random_stack_canaries(void *buf, size_t ncan, size_t size);

// Non-secure DDR from the memory nodes of a device tree.
struct core_mmu_phys_mem *get_nsec_memory(void *fdt, size_t *nelems);
int get_nsec_memory_helper(void *fdt, struct core_mmu_phys_mem *mem);
uint64_t get_dt_val_and_advance(const void *data, size_t *offs, int cell_size);
}
