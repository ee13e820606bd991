// Each thread's stack of the sessions it serves, and the context whose
// address space follows from it.
#include <kernel/panic.h>
#include <kernel/pseudo_ta.h>
#include <kernel/thread.h>
#include <kernel/ts_manager.h>
#include <kernel/user_mode_ctx.h>
#include <mm/core_mmu.h>
#include <mm/vm.h>

// A pseudo-TA runs in its caller's address space: the current context is
// the top session's, or the one below a pseudo-TA on top.
static void update_current_ctx(struct thread_specific_data *tsd)
{
	struct ts_session *s = tsd->sess_stack_first;
	struct ts_ctx *ctx = NULL;

	if (s && is_pseudo_ta_ctx(s->ctx))
		s = s->link_tsd.next;
	if (s)
		ctx = s->ctx;
	if (ctx != tsd->ctx)
		vm_set_ctx(ctx);
	if (is_user_mode_ctx(ctx) != core_mmu_user_mapping_is_active())
		panic("unexpected active mapping");
}

void ts_push_current_session(struct ts_session *s)
{
	struct thread_specific_data *tsd = thread_get_tsd();

	s->link_tsd.next = tsd->sess_stack_first;
	tsd->sess_stack_first = s;
	update_current_ctx(tsd);
}

struct ts_session *ts_pop_current_session(void)
{
	struct thread_specific_data *tsd = thread_get_tsd();
	struct ts_session *s = tsd->sess_stack_first;

	if (s) {
		tsd->sess_stack_first = s->link_tsd.next;
		s->link_tsd.next = NULL;
		update_current_ctx(tsd);
	}
	return s;
}

struct ts_session *ts_get_current_session_may_fail(void)
{
	return thread_get_tsd()->sess_stack_first;
}

struct ts_session *ts_get_current_session(void)
{
	struct ts_session *s = ts_get_current_session_may_fail();

	if (!s)
		panic();
	return s;
}

struct ts_session *ts_get_calling_session(void)
{
	struct ts_session *s = ts_get_current_session();

	return s->link_tsd.next;
}
