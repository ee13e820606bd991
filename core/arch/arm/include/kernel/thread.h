// Threads, per-core records and the exception mask.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <compiler.h>
#include <conf.h>
#include <types_ext.h>

#define THREAD_EXCP_NATIVE_INTR 0x1U	// FIQ
#define THREAD_EXCP_FOREIGN_INTR 0x2U	// IRQ
#define THREAD_EXCP_SERROR 0x4U
#define THREAD_EXCP_ALL (THREAD_EXCP_NATIVE_INTR | THREAD_EXCP_FOREIGN_INTR | THREAD_EXCP_SERROR)

#define THREAD_ID_INVALID -1

#define THREAD_CLF_SAVED_SHIFT 4
#define THREAD_CLF_TMP 0x1U
#define THREAD_CLF_ABORT 0x2U
#define THREAD_CLF_IRQ 0x4U
#define THREAD_CLF_FIQ 0x8U
#define THREAD_CLF_MASK 0xfU

#define STACK_CANARY_SIZE 32
#define STACK_TMP_SIZE 2048
#define STACK_ABT_SIZE 3072
#define STACK_THREAD_SIZE 8192

enum thread_state {
	THREAD_STATE_FREE = 0,
	THREAD_STATE_SUSPENDED = 1,
	THREAD_STATE_ACTIVE = 2,
};

struct thread_core_local {
	uint64_t x[4];
	vaddr_t tmp_stack_va_end;
	int64_t kcode_offset;
	int16_t curr_thread;
	uint32_t flags;
	vaddr_t abt_stack_va_end;
	unsigned int locked_count;
	uint8_t bhb_loop_count;
	void *ftmn_arg;
};

struct thread_ctx {
	enum thread_state state;
	vaddr_t stack_va_end;
	uint32_t flags;
	void *rpc_arg;
	void *rpc_mobj;
};

extern "C" {
extern struct thread_ctx threads[CFG_NUM_THREADS];
extern struct thread_core_local thread_core_local[CFG_TEE_CORE_NB_CORE];
extern uint8_t thread_user_kdata_page[];

uint32_t thread_get_exceptions(void);
void thread_set_exceptions(uint32_t exceptions);
uint32_t thread_mask_exceptions(uint32_t exceptions);
void thread_unmask_exceptions(uint32_t state);

// This core's record; foreign interrupts must be masked.
struct thread_core_local *thread_get_core_local(void);
// The record of the core at position pos, for the entry code (SP_EL1).
struct thread_core_local *thread_core_local_at(size_t pos);
short int thread_get_id_may_fail(void);
short int thread_get_id(void);

void thread_init_thread_core_local(void);
void thread_init_core_local_stacks(void);
void thread_init_boot_thread(void);
void thread_clr_boot_thread(void);
void thread_init_primary(void);
void thread_init_per_cpu(void);

void thread_init_canaries(void);
void thread_check_canaries(void);
void thread_update_canaries(void);

vaddr_t thread_stack_start(void);
size_t thread_stack_size(void);
bool get_stack_limits(vaddr_t *start, vaddr_t *end, bool hard);
void print_kernel_stack(void);

void thread_lock_global(void);
void thread_unlock_global(void);

bool thread_disable_prealloc_rpc_cache(uint64_t *cookie);
bool thread_enable_prealloc_rpc_cache(void);

uint32_t thread_handle_std_smc(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
			       uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7);

void cpu_idle(void);
}

// The stack arrays, each element a stack with a 16-byte guard below and above.
#define STACK_ELEM_WORDS(size) (((size) + STACK_CANARY_SIZE) / sizeof(uint32_t))
extern "C" uint32_t stack_tmp[CFG_TEE_CORE_NB_CORE][STACK_ELEM_WORDS(STACK_TMP_SIZE)];
extern "C" uint32_t stack_abt[CFG_TEE_CORE_NB_CORE][STACK_ELEM_WORDS(STACK_ABT_SIZE)];
extern "C" uint32_t stack_thread[CFG_NUM_THREADS][STACK_ELEM_WORDS(STACK_THREAD_SIZE)];
