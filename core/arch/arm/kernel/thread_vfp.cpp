// Lazy saving of the floating-point and SIMD unit between the normal world,
// the kernel and user mode: the unit stays off in the kernel, and the
// normal world's registers are saved only when user code needs the unit.
#include <arm64.h>
#include <assert.h>
#include <kernel/thread.h>
#include <kernel/thread_private.h>

bool vfp_is_enabled(void)
{
	return (read_cpacr_el1() >> CPACR_EL1_FPEN_SHIFT) & CPACR_EL1_FPEN_MASK;
}

void vfp_enable(void)
{
	write_cpacr_el1(read_cpacr_el1() | (CPACR_EL1_FPEN_MASK << CPACR_EL1_FPEN_SHIFT));
	isb();
}

void vfp_disable(void)
{
	write_cpacr_el1(read_cpacr_el1() & ~(CPACR_EL1_FPEN_MASK << CPACR_EL1_FPEN_SHIFT));
	isb();
}

void vfp_lazy_save_state_init(struct vfp_state *state)
{
	state->cpacr_el1 = read_cpacr_el1();
	vfp_disable();
}

void vfp_lazy_save_state_final(struct vfp_state *state, bool force_save)
{
	if (!((state->cpacr_el1 >> CPACR_EL1_FPEN_SHIFT) & CPACR_EL1_FPEN_MASK) && !force_save)
		return;
	assert(!vfp_is_enabled());
	vfp_enable();
	arch_vfp_save(state->reg, &state->fpsr, &state->fpcr);
	vfp_disable();
}

void vfp_lazy_restore_state(struct vfp_state *state, bool full_state)
{
	if (full_state) {
		vfp_enable();
		arch_vfp_restore(state->reg, state->fpsr, state->fpcr);
	}
	write_cpacr_el1(state->cpacr_el1);
	isb();
}

static struct thread_ctx *current_thread(void)
{
	struct thread_core_local *l = thread_get_core_local();

	assert(l->curr_thread != THREAD_ID_INVALID);
	return &threads[l->curr_thread];
}

void thread_lazy_save_ns_vfp(void)
{
	struct thread_ctx *thr = current_thread();

	thr->vfp_state.ns_saved = false;
	vfp_lazy_save_state_init(&thr->vfp_state.ns);
}

void thread_lazy_restore_ns_vfp(void)
{
	struct thread_ctx *thr = current_thread();
	struct thread_user_vfp_state *tuv = thr->vfp_state.uvfp;

	assert(!thr->vfp_state.sec_lazy_saved && !thr->vfp_state.sec_saved);
	if (tuv && tuv->lazy_saved && !tuv->saved) {
		vfp_lazy_save_state_final(&tuv->vfp, false);
		tuv->saved = true;
	}
	vfp_lazy_restore_state(&thr->vfp_state.ns, thr->vfp_state.ns_saved);
	thr->vfp_state.ns_saved = false;
}

void thread_user_enable_vfp(struct thread_user_vfp_state *uvfp)
{
	struct thread_ctx *thr = current_thread();
	struct thread_user_vfp_state *tuv = thr->vfp_state.uvfp;

	assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
	assert(!vfp_is_enabled());

	if (!thr->vfp_state.ns_saved) {
		vfp_lazy_save_state_final(&thr->vfp_state.ns, true);
		thr->vfp_state.ns_saved = true;
	} else if (tuv && uvfp != tuv) {
		if (tuv->lazy_saved && !tuv->saved) {
			vfp_lazy_save_state_final(&tuv->vfp, false);
			tuv->saved = true;
		}
	}
	if (uvfp->lazy_saved)
		vfp_lazy_restore_state(&uvfp->vfp, uvfp->saved);
	uvfp->lazy_saved = false;
	uvfp->saved = false;
	thr->vfp_state.uvfp = uvfp;
	vfp_enable();
}

void thread_user_save_vfp(void)
{
	struct thread_ctx *thr = current_thread();
	struct thread_user_vfp_state *tuv = thr->vfp_state.uvfp;

	assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
	if (!vfp_is_enabled())
		return;
	assert(tuv && !tuv->lazy_saved && !tuv->saved);
	vfp_lazy_save_state_init(&tuv->vfp);
	tuv->lazy_saved = true;
}

// Called by threads after a user-mode run, with foreign interrupts unmasked.
void thread_user_clear_vfp(struct thread_user_vfp_state *uvfp)
{
	struct thread_ctx *thr = &threads[thread_get_id()];

	if (thr->vfp_state.uvfp == uvfp)
		thr->vfp_state.uvfp = NULL;
	uvfp->lazy_saved = false;
	uvfp->saved = false;
}

void thread_kernel_save_vfp(void)
{
	struct thread_ctx *thr = current_thread();

	assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
	if (vfp_is_enabled()) {
		vfp_lazy_save_state_init(&thr->vfp_state.sec);
		thr->vfp_state.sec_lazy_saved = true;
	}
}

void thread_kernel_restore_vfp(void)
{
	struct thread_ctx *thr = current_thread();

	assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
	assert(!vfp_is_enabled());
	if (thr->vfp_state.sec_lazy_saved) {
		vfp_lazy_restore_state(&thr->vfp_state.sec, thr->vfp_state.sec_saved);
		thr->vfp_state.sec_saved = false;
		thr->vfp_state.sec_lazy_saved = false;
	}
}
