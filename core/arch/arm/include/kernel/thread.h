// Threads, per-core records and the exception mask.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <compiler.h>
#include <conf.h>
#include <types_ext.h>
#include <mirel_smc.h>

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
// The kernel runs as host code here, whose frames are larger than AArch64's:
// four nested user-TA entries, the last loading its TA, need some 10 KiB.
#define STACK_THREAD_SIZE 16384

enum thread_state {
	THREAD_STATE_FREE = 0,
	THREAD_STATE_SUSPENDED = 1,
	THREAD_STATE_ACTIVE = 2,
};

#define THREAD_FLAGS_COPY_ARGS_ON_RETURN 0x1U
#define THREAD_FLAGS_FOREIGN_INTR_ENABLE 0x2U
#define THREAD_FLAGS_EXIT_ON_FOREIGN_INTR 0x4U
#define THREAD_FLAGS_PM_SEQUENCE 0x10U

// EL1 with SP_EL0, IRQ and SError masked, FIQ unmasked.
#define THREAD_CPSR_STD_ENTRY 0x184

#define THREAD_RPC_NUM_ARGS 4

// The resumable state of a thread that is not running. On the board's
// cores `sp` is the host stack pointer of the saved context.
struct thread_ctx_regs {
	uint64_t sp;
	uint64_t pc;
	uint64_t cpsr;
	uint64_t x[31];
	uint64_t tpidr_el0;
};

struct core_mmu_user_map {
	uint64_t user_map;
	uint32_t asid;
};

struct vfp_reg {
	uint64_t v[2];
};

struct vfp_state {
	struct vfp_reg reg[32];
	uint32_t fpsr;
	uint32_t fpcr;
	uint32_t cpacr_el1;
};

struct thread_user_vfp_state {
	struct vfp_state vfp;
	bool lazy_saved;
	bool saved;
};

struct thread_vfp_state {
	bool ns_saved;
	bool sec_saved;
	bool sec_lazy_saved;
	struct vfp_state ns;
	struct vfp_state sec;
	struct thread_user_vfp_state *uvfp;
};

struct ts_session;
struct ts_ctx;
struct mobj;
struct thread_shm_cache_entry;

// The user registers that the system-call entry saves on the thread's
// kernel stack, and that the return to user mode loads.
struct thread_scall_regs {
	uint64_t elr;
	uint64_t spsr;
	uint64_t x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12, x13, x14;
	uint64_t x30;
	uint64_t sp_el0;
	uint64_t pad;
};

// The registers of an exception that the abort handler sees and may change.
struct thread_abort_regs {
	uint64_t x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10;
	uint64_t x11, x12, x13, x14, x15, x16, x17, x18, x19, x20;
	uint64_t x21, x22, x23, x24, x25, x26, x27, x28, x29, x30;
	uint64_t elr;
	uint64_t spsr;
	uint64_t sp_el0;
};

struct thread_specific_data {
	// Active sessions, innermost first.
	struct ts_session *sess_stack_first;
	struct ts_ctx *ctx;
	uint32_t abort_type;
	uint32_t abort_descr;
	vaddr_t abort_va;
	unsigned int abort_core;
	struct thread_abort_regs abort_regs;
	unsigned int syscall_recursion;
	void *ftmn_arg;
};

struct thread_shm_cache {
	struct thread_shm_cache_entry *first;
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
	struct thread_ctx_regs regs;
	enum thread_state state;
	vaddr_t stack_va_end;
	uint32_t flags;
	struct core_mmu_user_map user_map;
	bool have_user_map;
	vaddr_t kern_sp;
	struct thread_vfp_state vfp_state;
	void *rpc_arg;
	struct mobj *rpc_mobj;
	struct thread_shm_cache shm_cache;
	struct thread_specific_data tsd;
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

// Returns only when the call could neither start nor resume a thread.
uint32_t thread_handle_std_smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
			       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7);

// Thread life cycle: each returns only on failure.
void thread_alloc_and_run(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
			  uint32_t a4, uint32_t a5);
void thread_resume_from_rpc(uint64_t thread_id, uint32_t a0, uint32_t a1, uint32_t a2,
			    uint32_t a3);
int thread_state_suspend(uint32_t flags, uint32_t cpsr, vaddr_t pc);
void thread_state_free(void);
__attribute__((noreturn)) void thread_resume(struct thread_ctx_regs *regs);
// Suspends the thread with an RPC request; rv holds the answer on return.
void thread_rpc(uint32_t rv[THREAD_RPC_NUM_ARGS]);
__attribute__((noreturn)) void thread_foreign_intr_exit(uint32_t thread_id);
vaddr_t thread_get_tmp_sp(void);
vaddr_t thread_get_saved_thread_sp(void);

struct thread_specific_data *thread_get_tsd(void);
struct thread_ctx_regs *thread_get_ctx_regs(void);
bool thread_is_in_normal_mode(void);
bool thread_is_from_abort_mode(void);
bool thread_is_for_pm(void);
void thread_set_foreign_intr(bool enable);
void thread_restore_foreign_intr(void);

// The first function of every standard-call thread, and the message
// transport's handling of the call.
void thread_std_smc_entry(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
			  uint32_t a4, uint32_t a5);
uint32_t __thread_std_smc_entry(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
				uint32_t a4, uint32_t a5);
extern bool thread_prealloc_rpc_cache;

// Floating point: the unit is off in the kernel except while user code uses it.
void thread_lazy_save_ns_vfp(void);
void thread_lazy_restore_ns_vfp(void);
void thread_user_enable_vfp(struct thread_user_vfp_state *uvfp);
void thread_user_save_vfp(void);
void thread_user_clear_vfp(struct thread_user_vfp_state *uvfp);
void thread_kernel_save_vfp(void);
void thread_kernel_restore_vfp(void);

void cpu_idle(void);

// User mode. The code window (the vector tables and the exit code) and the
// data page are what every user address space maps besides the user's own.
extern vaddr_t thread_user_kcode_va;
extern long thread_user_kcode_offset;
extern size_t thread_user_kcode_size;
extern long thread_user_kdata_sp_offset;
void thread_get_user_kcode(struct mobj **mobj, size_t *offset, vaddr_t *va, size_t *sz);
void thread_get_user_kdata(struct mobj **mobj, size_t *offset, vaddr_t *va, size_t *sz);

// Runs user code at entry_func with a0..a3 until it returns by a system
// call or faults; the two exit words are stored in *exit_status0/1.
uint32_t thread_enter_user_mode(unsigned long a0, unsigned long a1, unsigned long a2,
				unsigned long a3, unsigned long user_sp,
				unsigned long entry_func, bool is_32bit,
				uint32_t *exit_status0, uint32_t *exit_status1);
uint32_t __thread_enter_user_mode(struct thread_ctx_regs *regs, uint32_t *exit_status0,
				  uint32_t *exit_status1);
__attribute__((noreturn)) void thread_unwind_user_mode(uint32_t ret, uint32_t exit_status0,
						       uint32_t exit_status1);
void thread_scall_handler(struct thread_scall_regs *regs);
}

// The stack arrays, each element a stack with a 16-byte guard below and above.
#define STACK_ELEM_WORDS(size) (((size) + STACK_CANARY_SIZE) / sizeof(uint32_t))
extern "C" uint32_t stack_tmp[CFG_TEE_CORE_NB_CORE][STACK_ELEM_WORDS(STACK_TMP_SIZE)];
extern "C" uint32_t stack_abt[CFG_TEE_CORE_NB_CORE][STACK_ELEM_WORDS(STACK_ABT_SIZE)];
extern "C" uint32_t stack_thread[CFG_NUM_THREADS][STACK_ELEM_WORDS(STACK_THREAD_SIZE)];
