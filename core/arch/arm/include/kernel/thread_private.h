// Entry handlers behind the monitor's vector table.
#pragma once
#include <stdint.h>
#include <kernel/thread.h>

extern "C" {
extern const uint8_t thread_excp_vect[];
extern const uint8_t thread_excp_vect_end[];

// Exception entries of the vector table.
void elx_irq(void);
void elx_fiq(void);

uint32_t cpu_on_handler(uint64_t a0, uint64_t a1);
uint32_t thread_cpu_off_handler(uint64_t a0, uint64_t a1);
uint32_t thread_cpu_resume_handler(uint64_t a0, uint64_t a1);
uint32_t thread_cpu_suspend_handler(uint64_t a0, uint64_t a1);
uint32_t thread_system_off_handler(uint64_t a0, uint64_t a1);
uint32_t thread_system_reset_handler(uint64_t a0, uint64_t a1);
void vfp_disable(void);
void vfp_lazy_save_state_init(struct vfp_state *state);
void vfp_lazy_save_state_final(struct vfp_state *state, bool force_save);
void vfp_lazy_restore_state(struct vfp_state *state, bool full_state);
void vfp_enable(void);
bool vfp_is_enabled(void);
}
