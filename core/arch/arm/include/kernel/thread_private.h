// Entry handlers behind the monitor's vector table.
#pragma once
#include <stdint.h>

extern "C" {
uint32_t cpu_on_handler(uint64_t a0, uint64_t a1);
uint32_t thread_cpu_off_handler(uint64_t a0, uint64_t a1);
uint32_t thread_cpu_resume_handler(uint64_t a0, uint64_t a1);
uint32_t thread_cpu_suspend_handler(uint64_t a0, uint64_t a1);
uint32_t thread_system_off_handler(uint64_t a0, uint64_t a1);
uint32_t thread_system_reset_handler(uint64_t a0, uint64_t a1);
void vfp_disable(void);
void vfp_enable(void);
bool vfp_is_enabled(void);
}
