// The thread table, per-core records, stacks and their canaries, and the
// exception mask.
#include <arm64.h>
#include <assert.h>
#include <kernel/boot.h>
#include <kernel/misc.h>
#include <kernel/panic.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <kernel/thread_private.h>
#include <kernel/thread_smc.h>
#include <mm/core_mmu.h>
#include <mm/mobj.h>
#include <mm/pgt_cache.h>
#include <mirel_smc.h>
#include <string.h>
#include <trace.h>

#define START_CANARY_VALUE 0xdededede
#define END_CANARY_VALUE 0xabababab

struct thread_ctx threads[CFG_NUM_THREADS];
struct thread_core_local thread_core_local[CFG_TEE_CORE_NB_CORE];

uint32_t stack_tmp[CFG_TEE_CORE_NB_CORE][STACK_ELEM_WORDS(STACK_TMP_SIZE)]
	__aligned(16) __section(".bss.nozi.stack_tmp");
uint32_t stack_abt[CFG_TEE_CORE_NB_CORE][STACK_ELEM_WORDS(STACK_ABT_SIZE)]
	__aligned(16) __section(".bss.nozi.stack_abt");
uint32_t stack_thread[CFG_NUM_THREADS][STACK_ELEM_WORDS(STACK_THREAD_SIZE)]
	__aligned(16) __section(".bss.nozi.stack_thread");

// The page of kernel data that user mode may see; it also ends the heap.
uint8_t thread_user_kdata_page[SMALL_PAGE_SIZE] __aligned(SMALL_PAGE_SIZE)
	__section(".bss.kdata_page");

static uint32_t start_canary_value = START_CANARY_VALUE;
static uint32_t end_canary_value = END_CANARY_VALUE;
static unsigned int thread_global_lock = SPINLOCK_UNLOCK;
bool thread_prealloc_rpc_cache;

uint32_t thread_get_exceptions(void)
{
	return (read_daif() >> 6) & THREAD_EXCP_ALL;
}

void thread_set_exceptions(uint32_t exceptions)
{
	uint64_t daif = read_daif();

	// Foreign interrupts may move the thread to the other core: never
	// with a spin lock held.
	if (!(exceptions & THREAD_EXCP_FOREIGN_INTR))
		assert(!have_spinlock());
	daif &= ~((uint64_t)THREAD_EXCP_ALL << 6);
	daif |= (uint64_t)(exceptions & THREAD_EXCP_ALL) << 6;
	write_daif(daif);
}

uint32_t thread_mask_exceptions(uint32_t exceptions)
{
	uint32_t state = thread_get_exceptions();

	thread_set_exceptions(state | (exceptions & THREAD_EXCP_ALL));
	return state;
}

void thread_unmask_exceptions(uint32_t state)
{
	thread_set_exceptions(state & THREAD_EXCP_ALL);
}

struct thread_core_local *thread_core_local_at(size_t pos)
{
	return &thread_core_local[pos];
}

struct thread_core_local *thread_get_core_local(void)
{
	size_t pos = 0;

	assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
	pos = __get_core_pos();
	assert(pos < CFG_TEE_CORE_NB_CORE);
	return &thread_core_local[pos];
}

short int thread_get_id_may_fail(void)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	short int ct = thread_get_core_local()->curr_thread;

	thread_unmask_exceptions(exceptions);
	return ct;
}

short int thread_get_id(void)
{
	short int ct = thread_get_id_may_fail();

	assert(ct >= 0 && ct < CFG_NUM_THREADS);
	return ct;
}

void thread_lock_global(void)
{
	cpu_spin_lock(&thread_global_lock);
}

void thread_unlock_global(void)
{
	cpu_spin_unlock(&thread_global_lock);
}

static vaddr_t stack_end(const void *elem, size_t size)
{
	return (vaddr_t)elem + 16 + size;
}

void thread_init_thread_core_local(void)
{
	for (size_t n = 0; n < CFG_TEE_CORE_NB_CORE; n++) {
		thread_core_local[n].curr_thread = THREAD_ID_INVALID;
		thread_core_local[n].flags = THREAD_CLF_TMP;
	}
	thread_core_local[0].tmp_stack_va_end = stack_end(stack_tmp[0], STACK_TMP_SIZE);
}

void thread_init_core_local_stacks(void)
{
	for (size_t n = 0; n < CFG_TEE_CORE_NB_CORE; n++) {
		thread_core_local[n].tmp_stack_va_end = stack_end(stack_tmp[n], STACK_TMP_SIZE);
		thread_core_local[n].abt_stack_va_end = stack_end(stack_abt[n], STACK_ABT_SIZE);
	}
}

static bool thread_init_stack(uint32_t thread_id, vaddr_t sp)
{
	if (thread_id >= CFG_NUM_THREADS)
		return false;
	threads[thread_id].stack_va_end = sp;
	return true;
}

void thread_init_boot_thread(void)
{
	struct thread_core_local *l = thread_get_core_local();

	for (size_t n = 0; n < CFG_NUM_THREADS; n++) {
		if (!thread_init_stack(n, stack_end(stack_thread[n], STACK_THREAD_SIZE)))
			panic("thread_init_stack failed");
		threads[n].tsd.sess_stack_first = NULL;
	}
	pgt_init();
	l->curr_thread = 0;
	threads[0].state = THREAD_STATE_ACTIVE;
}

void thread_clr_boot_thread(void)
{
	struct thread_core_local *l = thread_get_core_local();

	assert(l->curr_thread >= 0 && l->curr_thread < CFG_NUM_THREADS);
	assert(threads[l->curr_thread].state == THREAD_STATE_ACTIVE);
	threads[l->curr_thread].state = THREAD_STATE_FREE;
	l->curr_thread = THREAD_ID_INVALID;
}

// Every stack array, for the canary words at both ends of each element.
static const struct {
	const char *name;
	uint32_t *base;
	size_t count;
	size_t elem_words;
} stack_arrays[] = {
	{ "stack_tmp", &stack_tmp[0][0], CFG_TEE_CORE_NB_CORE, ARRAY_SIZE(stack_tmp[0]) },
	{ "stack_abt", &stack_abt[0][0], CFG_TEE_CORE_NB_CORE, ARRAY_SIZE(stack_abt[0]) },
	{ "stack_thread", &stack_thread[0][0], CFG_NUM_THREADS, ARRAY_SIZE(stack_thread[0]) },
};

void thread_init_canaries(void)
{
	for (const auto &s : stack_arrays) {
		for (size_t n = 0; n < s.count; n++) {
			uint32_t *elem = s.base + n * s.elem_words;

			elem[0] = start_canary_value;
			elem[s.elem_words - 1] = end_canary_value;
		}
	}
}

void thread_check_canaries(void)
{
	for (const auto &s : stack_arrays) {
		for (size_t n = 0; n < s.count; n++) {
			uint32_t *start = s.base + n * s.elem_words;
			uint32_t *end = start + s.elem_words - 1;

			if (*start != start_canary_value) {
				EMSG_RAW("Dead canary at start of '%s[%zu]' (%p)", s.name, n,
					 (void *)start);
				panic();
			}
			if (*end != end_canary_value) {
				EMSG_RAW("Dead canary at end of '%s[%zu]' (%p)", s.name, n,
					 (void *)end);
				panic();
			}
		}
	}
}

void thread_update_canaries(void)
{
	uint32_t canaries[2] = { };
	uint32_t exceptions = 0;

	plat_get_random_stack_canaries(canaries, ARRAY_SIZE(canaries), sizeof(canaries[0]));
	exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);
	thread_check_canaries();
	start_canary_value = canaries[0];
	end_canary_value = canaries[1];
	thread_init_canaries();
	thread_unmask_exceptions(exceptions);
}

void thread_init_primary(void)
{
	thread_init_canaries();
	thread_init_user_kcode();
}

// The CPSR mode of a context saved from user mode: AArch32 state, or EL0.
static bool is_from_user(uint32_t cpsr)
{
	return (cpsr & 0x10) || !((cpsr >> 2) & 0x3);
}

void thread_alloc_and_run(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
			  uint32_t a5)
{
	struct thread_core_local *l = thread_get_core_local();
	struct thread_ctx *thr = NULL;
	size_t n = 0;

	assert(l->curr_thread == THREAD_ID_INVALID);

	thread_lock_global();
	for (n = 0; n < CFG_NUM_THREADS; n++) {
		if (threads[n].state == THREAD_STATE_FREE) {
			threads[n].state = THREAD_STATE_ACTIVE;
			break;
		}
	}
	thread_unlock_global();
	if (n == CFG_NUM_THREADS)
		return;

	l->curr_thread = n;
	thr = &threads[n];
	thr->flags = 0;
	thr->regs = {};
	thr->regs.pc = (uintptr_t)thread_std_smc_entry;
	thr->regs.cpsr = THREAD_CPSR_STD_ENTRY;
	thr->regs.sp = thr->stack_va_end;
	thr->regs.x[0] = a0;
	thr->regs.x[1] = a1;
	thr->regs.x[2] = a2;
	thr->regs.x[3] = a3;
	thr->regs.x[4] = a4;
	thr->regs.x[5] = a5;
	thr->regs.x[29] = 0;

	thread_lazy_save_ns_vfp();
	l->flags &= ~THREAD_CLF_TMP;
	thread_resume(&thr->regs);
}

void thread_resume(struct thread_ctx_regs *regs)
{
	if (is_from_user(regs->cpsr))
		thread_resume_user(regs);
	if (regs->pc == (uintptr_t)arch_ctx_resume_point)
		arch_ctx_restore(regs->sp);
	arch_ctx_enter(regs->sp, regs->pc, regs->x, regs->cpsr & (DAIF_D | DAIF_AIF));
}

void thread_resume_from_rpc(uint64_t thread_id, uint32_t a0, uint32_t a1, uint32_t a2,
			    uint32_t a3)
{
	struct thread_core_local *l = thread_get_core_local();
	struct thread_ctx *thr = NULL;
	bool found = false;

	assert(l->curr_thread == THREAD_ID_INVALID);

	// The id comes from the normal world: any value of 5 or more, in all
	// 64 bits, names no thread.
	thread_lock_global();
	if (thread_id < CFG_NUM_THREADS && threads[thread_id].state == THREAD_STATE_SUSPENDED) {
		threads[thread_id].state = THREAD_STATE_ACTIVE;
		found = true;
	}
	thread_unlock_global();
	if (!found)
		return;

	l->curr_thread = thread_id;
	thr = &threads[thread_id];
	if (thr->have_user_map)
		core_mmu_set_user_map(&thr->user_map);
	if (thr->flags & THREAD_FLAGS_COPY_ARGS_ON_RETURN) {
		thr->regs.x[0] = a0;
		thr->regs.x[1] = a1;
		thr->regs.x[2] = a2;
		thr->regs.x[3] = a3;
		thr->flags &= ~THREAD_FLAGS_COPY_ARGS_ON_RETURN;
	}
	thread_lazy_save_ns_vfp();
	l->flags &= ~THREAD_CLF_TMP;
	thread_resume(&thr->regs);
}

// A thread leaves the core to the monitor from the temporary stack. The
// next entry from the monitor starts there too, as the real vector table's
// entry code sets it: whatever a user-mode run left in SP_EL0 (the TA's
// stack, or the thread's own kernel stack under a suspended frame) must
// not be where it starts.
static void enter_next_on_tmp_stack(struct thread_core_local *l)
{
	write_sp_el0(l->tmp_stack_va_end);
}

int thread_state_suspend(uint32_t flags, uint32_t cpsr, vaddr_t pc)
{
	struct thread_core_local *l = thread_get_core_local();
	int ct = l->curr_thread;
	struct thread_ctx *thr = NULL;

	assert(ct != THREAD_ID_INVALID);
	thread_check_canaries();
	if (is_from_user(cpsr))
		thread_user_save_vfp();
	thread_lazy_restore_ns_vfp();

	thr = &threads[ct];
	thread_lock_global();
	assert(threads[ct].state == THREAD_STATE_ACTIVE);
	thr->regs.pc = pc;
	thr->regs.cpsr = cpsr;
	thr->flags |= flags;
	thr->state = THREAD_STATE_SUSPENDED;
	thr->have_user_map = core_mmu_user_mapping_is_active();
	if (thr->have_user_map) {
		core_mmu_get_user_map(&thr->user_map);
		core_mmu_set_user_map(NULL);
	}
	l->curr_thread = THREAD_ID_INVALID;
	thread_unlock_global();
	enter_next_on_tmp_stack(l);
	return ct;
}

void thread_state_free(void)
{
	struct thread_core_local *l = thread_get_core_local();
	int ct = l->curr_thread;

	assert(ct != THREAD_ID_INVALID);
	thread_lazy_restore_ns_vfp();
	thread_lock_global();
	assert(threads[ct].state == THREAD_STATE_ACTIVE);
	threads[ct].state = THREAD_STATE_FREE;
	threads[ct].flags = 0;
	l->curr_thread = THREAD_ID_INVALID;
	thread_unlock_global();
	enter_next_on_tmp_stack(l);
}

vaddr_t thread_get_tmp_sp(void)
{
	struct thread_core_local *l = thread_get_core_local();

	l->flags |= THREAD_CLF_TMP;
	return l->tmp_stack_va_end;
}

vaddr_t thread_get_saved_thread_sp(void)
{
	struct thread_core_local *l = thread_get_core_local();
	int ct = l->curr_thread;

	assert(ct != THREAD_ID_INVALID);
	return threads[ct].kern_sp;
}

struct rpc_exit {
	const uint32_t *rv;
	uint32_t spsr;
};

static void __noreturn rpc_exit_on_tmp_stack(void *arg)
{
	const struct rpc_exit *e = (const struct rpc_exit *)arg;
	struct arch_smc_regs regs = { };
	int id = thread_state_suspend(THREAD_FLAGS_COPY_ARGS_ON_RETURN, e->spsr,
				      (vaddr_t)arch_ctx_resume_point);

	regs.x[0] = TEESMC_MIREL_RETURN_CALL_DONE;
	regs.x[1] = e->rv[0];
	regs.x[2] = e->rv[1];
	regs.x[3] = e->rv[2];
	regs.x[4] = id;
	arch_smc(&regs);
	__panic_at_smc_return();
}

void thread_rpc(uint32_t rv[THREAD_RPC_NUM_ARGS])
{
	uint32_t state = thread_get_exceptions();
	// The saved status word: this DAIF, EL1 on SP_EL0.
	struct rpc_exit e = { .rv = rv, .spsr = (state << 6) | 0x4 };
	struct thread_ctx *thr = NULL;

	thread_mask_exceptions(THREAD_EXCP_ALL);
	thr = &threads[thread_get_id()];
	arch_ctx_save_call(&thr->regs.sp, thread_get_tmp_sp(), rpc_exit_on_tmp_stack, &e);
	// Resumed by return-from-RPC, maybe on the other core.
	for (size_t n = 0; n < THREAD_RPC_NUM_ARGS; n++)
		rv[n] = thr->regs.x[n];
	thread_unmask_exceptions(state);
}

void thread_foreign_intr_exit(uint32_t thread_id)
{
	struct arch_smc_regs regs = { };

	regs.x[0] = TEESMC_MIREL_RETURN_CALL_DONE;
	regs.x[1] = MIREL_SMC_RETURN_RPC_FOREIGN_INTR;
	regs.x[4] = thread_id;
	arch_smc(&regs);
	__panic_at_smc_return();
}

struct thread_specific_data *thread_get_tsd(void)
{
	return &threads[thread_get_id()].tsd;
}

struct thread_ctx_regs *thread_get_ctx_regs(void)
{
	struct thread_core_local *l = thread_get_core_local();

	assert(l->curr_thread != THREAD_ID_INVALID);
	return &threads[l->curr_thread].regs;
}

bool thread_is_in_normal_mode(void)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	struct thread_core_local *l = thread_get_core_local();
	bool ret = l->curr_thread != THREAD_ID_INVALID && !(l->flags & ~THREAD_CLF_TMP);

	thread_unmask_exceptions(exceptions);
	return ret;
}

bool thread_is_from_abort_mode(void)
{
	struct thread_core_local *l = thread_get_core_local();

	return (l->flags >> THREAD_CLF_SAVED_SHIFT) & THREAD_CLF_ABORT;
}

bool thread_is_for_pm(void)
{
	short int ct = thread_get_id_may_fail();

	return ct == THREAD_ID_INVALID || (threads[ct].flags & THREAD_FLAGS_PM_SEQUENCE);
}

void thread_set_foreign_intr(bool enable)
{
	struct thread_core_local *l = NULL;

	thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	l = thread_get_core_local();
	assert(l->curr_thread != THREAD_ID_INVALID);
	if (enable) {
		threads[l->curr_thread].flags |= THREAD_FLAGS_FOREIGN_INTR_ENABLE;
		thread_set_exceptions(thread_get_exceptions() & ~THREAD_EXCP_FOREIGN_INTR);
	} else {
		// No need to unmask: they were masked above.
		threads[l->curr_thread].flags &= ~THREAD_FLAGS_FOREIGN_INTR_ENABLE;
	}
}

void thread_restore_foreign_intr(void)
{
	struct thread_core_local *l = NULL;

	thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	l = thread_get_core_local();
	assert(l->curr_thread != THREAD_ID_INVALID);
	if (threads[l->curr_thread].flags & THREAD_FLAGS_FOREIGN_INTR_ENABLE)
		thread_set_exceptions(thread_get_exceptions() & ~THREAD_EXCP_FOREIGN_INTR);
}

size_t thread_stack_size(void)
{
	return STACK_THREAD_SIZE;
}

vaddr_t thread_stack_start(void)
{
	short int ct = thread_get_id_may_fail();

	if (ct == THREAD_ID_INVALID)
		return 0;
	return threads[ct].stack_va_end - STACK_THREAD_SIZE;
}

bool get_stack_limits(vaddr_t *start, vaddr_t *end, bool hard)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	struct thread_core_local *l = thread_get_core_local();
	short int ct = l->curr_thread;
	bool ret = true;

	if (l->flags & THREAD_CLF_TMP) {
		*end = l->tmp_stack_va_end;
		*start = *end - STACK_TMP_SIZE;
	} else if (l->flags & THREAD_CLF_ABORT) {
		*end = l->abt_stack_va_end;
		*start = *end - STACK_ABT_SIZE;
	} else if (!l->flags && ct != THREAD_ID_INVALID) {
		*end = threads[ct].stack_va_end;
		*start = *end - STACK_THREAD_SIZE;
	} else {
		ret = false;
	}
	thread_unmask_exceptions(exceptions);
	return ret;
}

static bool all_threads_free(void)
{
	for (size_t n = 0; n < CFG_NUM_THREADS; n++)
		if (threads[n].state != THREAD_STATE_FREE)
			return false;
	return true;
}

bool thread_disable_prealloc_rpc_cache(uint64_t *cookie)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	bool rv = false;

	thread_lock_global();
	if (all_threads_free()) {
		// One cached argument area a call; the call that finds none left
		// disables the cache.
		*cookie = 0;
		for (size_t n = 0; n < CFG_NUM_THREADS; n++) {
			if (threads[n].rpc_mobj) {
				*cookie = mobj_get_cookie(threads[n].rpc_mobj);
				mobj_put(threads[n].rpc_mobj);
				threads[n].rpc_arg = NULL;
				threads[n].rpc_mobj = NULL;
				break;
			}
		}
		if (!*cookie)
			thread_prealloc_rpc_cache = false;
		rv = true;
	}
	thread_unlock_global();
	thread_unmask_exceptions(exceptions);
	return rv;
}

bool thread_enable_prealloc_rpc_cache(void)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
	bool rv = false;

	thread_lock_global();
	if (all_threads_free()) {
		thread_prealloc_rpc_cache = true;
		rv = true;
	}
	thread_unlock_global();
	thread_unmask_exceptions(exceptions);
	return rv;
}

void cpu_idle(void)
{
	dsb();
	wfi();
}

uint32_t thread_cpu_off_handler(uint64_t a0, uint64_t a1)
{
	return 0;
}

uint32_t thread_system_reset_handler(uint64_t a0, uint64_t a1)
{
	return 0;
}

