// Entry handlers behind the monitor's vector table.
#pragma once
#include <stdint.h>
#include <kernel/thread.h>

extern "C" {
// The three vector tables, back to back, and the end of the user-mode code
// window they start.
extern const uint8_t thread_excp_vect[];
extern const uint8_t thread_excp_vect_wa_spectre_v2[];
extern const uint8_t thread_excp_vect_wa_spectre_bhb[];
extern const uint8_t thread_excp_vect_end[];

// The table this core should use: the branch-predictor one when the
// monitor offers its workaround (else the plain one), and the
// branch-history one with loop_count recorded for the entry code.
const uint8_t *select_vector_wa_spectre_v2(void);
const uint8_t *select_vector_wa_spectre_bhb(uint8_t loop_count);
void thread_init_vbar(vaddr_t addr);
void thread_init_user_kcode(void);

// Exception entries of the vector tables.
void el1_sync_abort(void);
void elx_irq(void);
void elx_fiq(void);
void el0_sync_a64(void);
void el0_sync_a32(void);
void el0_irq(void);
void el0_fiq(void);

// Entry from and return to user mode.
void thread_el0_enter_kernel_map(void);
void thread_el0_restore_kernel_sp(void);
__attribute__((noreturn)) void eret_to_el0(void);
// Resumes a thread whose saved context is in user mode.
__attribute__((noreturn)) void thread_resume_user(struct thread_ctx_regs *regs);
void thread_abort_regs_from_core(struct thread_abort_regs *regs);
void thread_abort_regs_to_core(const struct thread_abort_regs *regs);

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
