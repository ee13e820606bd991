// Host stand-ins around the system calls: the user TA, its session on the
// thread's stack, the session manager, the clocks, the log and the
// trampoline that calls a service with the user's registers.
#include "fake_svc_env.h"
#include "fake_user_mmu.h"

#include <kernel/ldelf_syscalls.h>
#include <kernel/pseudo_ta.h>
#include <kernel/scall.h>
#include <kernel/user_access.h>
#include <kernel/tee_time.h>
#include <kernel/ts_manager.h>
#include <kernel/user_mode_ctx.h>
#include <mm/core_memprot.h>
#include <trace.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace fake_svc {
namespace {

// Both tables are empty because contexts are told apart by the address of their ops:
// is_user_ta_ctx and is_pseudo_ta_ctx only compare pointers, so each kind needs an object of its
// own.
const struct ts_ops ta_ops = { };
const struct ts_ops pta_ops = { };

struct user_mode_ctx *ta_to_uctx(struct ts_ctx *ctx)
{
	return &to_user_ta_ctx(ctx)->uctx;
}

size_t shared_phys_offs(struct mobj *, size_t)
{
	return 0;
}

const struct mobj_ops shared_ops = { .get_phys_offs = shared_phys_offs };

session_calls the_sessions;
TEE_Time the_time;
std::vector<uint32_t> the_sleeps;
std::function<void()> the_on_sleep;
std::vector<std::string> the_lines;

} // namespace

DECLARE_USER_MODE_CTX_KIND(ta_ops, ta_to_uctx);

ta::ta()
{
	// Only these four pages get a region. The guards and UNMAPPED are left out, so they stay
	// PROT_NONE from the mmap below. BOUNCE has no user rights, so the TA may not name it as its
	// own memory.
	const struct {
		page p;
		uint16_t attr;
		uint16_t flags;
	} layout[] = {
		{ PRIVATE, TEE_MATTR_PRW | TEE_MATTR_URW, 0 },
		{ SHARED, TEE_MATTR_PRW | TEE_MATTR_URW, VM_FLAG_EPHEMERAL | VM_FLAG_SHAREABLE },
		{ READ_ONLY, TEE_MATTR_PR | TEE_MATTR_UR, 0 },
		{ BOUNCE, TEE_MATTR_PRW, 0 },
	};

	// Below 4 GiB, where AArch32 callers can point.
	arena = (uint8_t *)mmap(nullptr, NUM_PAGES * 4096, PROT_NONE,
				MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
				-1, 0);
	if (arena == MAP_FAILED)
		abort();
	shared_mobj = { &shared_ops, 4096, 0, { 1 } };
	TAILQ_INIT(&utc.uctx.vm_info.regions);
	for (size_t n = 0; n < 4; n++) {
		struct vm_region *r = regions + n;

		// The host address doubles as the user address. SHARED is page 2, for example, so its
		// region starts at arena + 0x2000.
		r->va = (vaddr_t)at(layout[n].p);
		r->size = 4096;
		r->attr = layout[n].attr;
		r->flags = layout[n].flags;
		r->mobj = layout[n].p == SHARED ? &shared_mobj : nullptr;
		// The layout runs in ascending page order, so appending keeps the region list sorted by
		// address.
		TAILQ_INSERT_TAIL(&utc.uctx.vm_info.regions, r, link);
		// The host page enforces the same limit as the region: a write to READ_ONLY that slips
		// past the access checks faults.
		mprotect(at(layout[n].p), 4096,
			 layout[n].p == READ_ONLY ? PROT_READ : PROT_READ | PROT_WRITE);
	}
	utc.uctx.bbuf = at(BOUNCE);
	utc.uctx.bbuf_size = 4096;
	// From here on the object holds pointers into itself, and the thread data points at it too, so
	// a ta must stay where it was built and not be copied.
	utc.uctx.ts_ctx = &utc.ta_ctx.ts_ctx;
	utc.ta_ctx.ts_ctx.ops = &ta_ops;
	utc.ta_ctx.ts_ctx.uuid = { 0x12345678, 0x9abc, 0xdef0, { 1, 2, 3, 4, 5, 6, 7, 8 } };
	sess.ts_sess.ctx = &utc.ta_ctx.ts_ctx;
	sess.clnt_id = { TEE_LOGIN_PUBLIC, { } };
	// With the mask set, tee_ta_session_is_cancelled answers false even when cancel is set; a test
	// of cancellation has to clear it.
	sess.cancel_mask = true;
	// The thread data lives in the state that fake_mmu::reset() replaces, so that reset belongs
	// before the construction of a ta, not after it.
	thread_get_tsd()->sess_stack_first = &sess.ts_sess;
	thread_get_tsd()->ctx = &utc.ta_ctx.ts_ctx;
}

ta::~ta()
{
	// The pointers return to null, not to earlier values, so only one ta can be in use at a time.
	thread_get_tsd()->sess_stack_first = nullptr;
	thread_get_tsd()->ctx = nullptr;
	munmap(arena, NUM_PAGES * 4096);
}

session_calls &sessions()
{
	return the_sessions;
}

TEE_Time &sys_time()
{
	return the_time;
}

std::vector<uint32_t> &sleeps()
{
	return the_sleeps;
}

std::function<void()> &on_sleep()
{
	return the_on_sleep;
}

std::vector<std::string> &puts_lines()
{
	return the_lines;
}

void reset()
{
	// Rebuilding in place restores every default while the object keeps its address, so sessions()
	// still yields the same object.
	the_sessions.~session_calls();
	new (&the_sessions) session_calls();
	the_time = { 10, 700 };
	the_sleeps.clear();
	the_on_sleep = nullptr;
	the_lines.clear();
}

struct ts_ctx *pta_ctx()
{
	static struct ts_ctx ctx = { { }, &pta_ops };

	return &ctx;
}

namespace {
const struct ts_ops callee_ops = { };
// Jump target of the innermost running service, and the result it leaves with when it does not
// return normally.
std::jmp_buf *leave;
uint32_t leave_ret;
} // namespace

bool call(struct thread_scall_regs *regs)
{
	return scall_handle_user_ta(regs);
}

} // namespace fake_svc

using namespace fake_svc;

extern "C" {

// The trampoline: AArch64 arguments from x0..x7, AArch32 ones from r0..r3
// and the words r5 points to.
uint32_t scall_do_call(struct thread_scall_regs *regs, syscall_t func)
{
	typedef uint32_t (*fn12)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
				 uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
	// Slots the caller does not supply reach the service as 0.
	uint64_t a[12] = { };
	std::jmp_buf jb;
	// A service may lead to another call, for example from a serve hook, so the outer jump target
	// is kept and put back on both ways out.
	std::jmp_buf *prev = leave;

	if (regs->spsr & SPSR_MODE_RW_32) {
		uint32_t stacked[TEE_SVC_MAX_ARGS] = { };
		size_t n = (uint32_t)regs->x6;

		// The count comes from the user's register and must be checked before the copy, since
		// stacked has room for TEE_SVC_MAX_ARGS words only.
		if (n > TEE_SVC_MAX_ARGS)
			return TEE_ERROR_GENERIC;
		// The words lie in user memory, so an address the TA may not read ends the call here and
		// the service never runs.
		if (n && copy_from_user(stacked, (void *)(uintptr_t)(uint32_t)regs->x5, n * 4))
			return TEE_ERROR_ACCESS_DENIED;
		// Upper register halves are dropped, as an AArch32 caller has 32-bit registers. With n =
		// 2, a[0] to a[3] come from registers, a[4] and a[5] from memory, and the rest stay 0.
		for (size_t i = 0; i < 4; i++)
			a[i] = (uint32_t)(&regs->x0)[i];
		for (size_t i = 0; i < n; i++)
			a[4 + i] = stacked[i];
	} else {
		memcpy(a, &regs->x0, 8 * sizeof(uint64_t));
	}
	leave = &jb;
	// setjmp answers 0 at first and the service runs below; a longjmp from syscall_sys_return or
	// syscall_panic comes back here with 1. prev is not changed after setjmp, so it still holds
	// its value then.
	if (setjmp(jb)) {
		leave = prev;
		return leave_ret;
	}
	uint32_t r = ((fn12)(void (*)(void))func)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
						   a[8], a[9], a[10], a[11]);
	leave = prev;
	return r;
}

void syscall_sys_return(unsigned long ret)
{
	// The jump abandons the service's frames, so this works only beneath scall_do_call, which sets
	// leave.
	leave_ret = ret;
	std::longjmp(*leave, 1);
}

void syscall_panic(unsigned long code)
{
	// The panic code is not recorded; every panic shows as the same result.
	leave_ret = TEE_ERROR_TARGET_DEAD;
	std::longjmp(*leave, 1);
}

struct ts_session *ts_get_current_session_may_fail(void)
{
	return thread_get_tsd()->sess_stack_first;
}

struct ts_session *ts_get_current_session(void)
{
	struct ts_session *s = ts_get_current_session_may_fail();

	if (!s)
		abort();
	return s;
}

bool is_pseudo_ta_ctx(struct ts_ctx *ctx)
{
	return ctx && ctx->ops == &pta_ops;
}

bool is_user_ta_ctx(struct ts_ctx *ctx)
{
	return ctx && ctx->ops == &ta_ops;
}

struct user_ta_ctx *to_user_ta_ctx(struct ts_ctx *ctx)
{
	if (!is_user_ta_ctx(ctx))
		abort();
	// Stepping back from the member to its container is valid only for a context embedded in a
	// user_ta_ctx, which the check above establishes.
	return container_of(ctx, struct user_ta_ctx, ta_ctx.ts_ctx);
}

struct tee_ta_session *to_ta_session(struct ts_session *sess)
{
	return container_of(sess, struct tee_ta_session, ts_sess);
}

bool tee_ta_session_is_cancelled(struct tee_ta_session *s, TEE_Time *curr_time)
{
	return !s->cancel_mask && s->cancel;
}

static void set_callee(void)
{
	static struct ts_ctx callee_ctx;

	// Chosen anew on each open and lookup, so a test can change callee_is_pta in between.
	// callee_ops matches neither ta_ops nor pta_ops, so an ordinary callee is not taken for the
	// user TA here.
	callee_ctx.ops = the_sessions.callee_is_pta ? &pta_ops : &callee_ops;
	the_sessions.callee.ts_sess.ctx = &callee_ctx;
	the_sessions.callee.id = 7;
}

static TEE_Result serve(uint32_t *err, const TEE_Identity *clnt_id, uint32_t cancel_req_to,
			struct tee_ta_param *param)
{
	// Copied before the hook runs: the record keeps the inputs as passed, while outputs the hook
	// sets go to the caller's param.
	the_sessions.param = *param;
	the_sessions.clnt_id = *clnt_id;
	the_sessions.cancel_req_to = cancel_req_to;
	if (the_sessions.serve)
		the_sessions.serve(param);
	*err = the_sessions.origin;
	return the_sessions.result;
}

TEE_Result tee_ta_open_session(uint32_t *err, struct tee_ta_session **sess,
			       struct tee_ta_session_head *open_sessions, const TEE_UUID *uuid,
			       const TEE_Identity *clnt_id, uint32_t cancel_req_to,
			       struct tee_ta_param *param)
{
	TEE_Result res = TEE_SUCCESS;

	the_sessions.opens++;
	the_sessions.uuid = *uuid;
	set_callee();
	res = serve(err, clnt_id, cancel_req_to, param);
	if (!res) {
		// The list holds at most this one session. After a failed open, neither the list nor *sess
		// is touched.
		open_sessions->first = &the_sessions.callee;
		*sess = &the_sessions.callee;
	}
	return res;
}

TEE_Result tee_ta_invoke_command(uint32_t *err, struct tee_ta_session *sess,
				 const TEE_Identity *clnt_id, uint32_t cancel_req_to, uint32_t cmd,
				 struct tee_ta_param *param)
{
	the_sessions.invokes++;
	the_sessions.cmd = cmd;
	return serve(err, clnt_id, cancel_req_to, param);
}

TEE_Result tee_ta_close_session(struct tee_ta_session *csess,
				struct tee_ta_session_head *open_sessions,
				const TEE_Identity *clnt_id)
{
	// A null session is refused before anything is counted or recorded.
	if (!csess)
		return TEE_ERROR_ITEM_NOT_FOUND;
	the_sessions.closes++;
	the_sessions.clnt_id = *clnt_id;
	open_sessions->first = nullptr;
	return TEE_SUCCESS;
}

struct tee_ta_session *tee_ta_get_session(uint32_t id, bool exclusive,
					  struct tee_ta_session_head *open_sessions)
{
	struct tee_ta_session *s = open_sessions->first;

	if (s && s->id == id) {
		// Renews the callee's context, which reset() clears along with the rest of the record.
		set_callee();
		return s;
	}
	return nullptr;
}

void tee_ta_put_session(struct tee_ta_session *sess)
{
}

uint32_t tee_ta_session_id(const struct tee_ta_session *sess)
{
	return sess->id;
}

TEE_Result tee_time_get_sys_time(TEE_Time *time)
{
	*time = the_time;
	return TEE_SUCCESS;
}

uint32_t tee_time_get_sys_time_protection_level(void)
{
	return 1000;
}

// This clock stands still: tee_time_wait moves the system time only.
TEE_Result tee_time_get_ree_time(TEE_Time *time)
{
	*time = { 1700000000, 250 };
	return TEE_SUCCESS;
}

void tee_time_wait(uint32_t milliseconds_delay)
{
	// Computed in 64 bits so the milliseconds cannot overflow. From 10 s 700 ms, a wait of 500
	// gives 11200, stored as 11 s 200 ms.
	uint64_t ms = (uint64_t)the_time.seconds * 1000 + the_time.millis + milliseconds_delay;

	the_sleeps.push_back(milliseconds_delay);
	the_time = { (uint32_t)(ms / 1000), (uint32_t)(ms % 1000) };
	if (the_on_sleep)
		the_on_sleep();
}

void trace_ext_puts(const char *str)
{
	the_lines.push_back(str);
}

// The address space is made current again after an open; here it always is.
void __wrap_vm_set_ctx(struct ts_ctx *ctx)
{
	thread_get_tsd()->ctx = ctx;
}

void free_wipe(void *ptr)
{
	free(ptr);
}

int tee_otp_get_die_id(uint8_t *buffer, size_t len)
{
	// A recognisable pattern: four bytes read d0 d1 d2 d3. The cast wraps to 0 from the 49th byte
	// on.
	for (size_t n = 0; n < len; n++)
		buffer[n] = (uint8_t)(0xd0 + n);
	return 0;
}

// The loader's table is linked with the TA's; its calls are not tested here.
TEE_Result ldelf_syscall_map_zi(vaddr_t *va, size_t num_bytes, size_t pad_begin, size_t pad_end,
				unsigned long flags)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result ldelf_syscall_unmap(vaddr_t va, size_t num_bytes)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result ldelf_syscall_open_bin(const TEE_UUID *uuid, size_t uuid_size, uint32_t *handle)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result ldelf_syscall_close_bin(unsigned long handle)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result ldelf_syscall_map_bin(vaddr_t *va, size_t num_bytes, unsigned long handle,
				 size_t offs_bytes, size_t pad_begin, size_t pad_end,
				 unsigned long flags)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result ldelf_syscall_copy_from_bin(void *dst, size_t offs, size_t num_bytes,
				       unsigned long handle)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result ldelf_syscall_set_prot(unsigned long va, size_t num_bytes, unsigned long flags)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result ldelf_syscall_remap(unsigned long old_va, vaddr_t *new_va, size_t num_bytes,
			       size_t pad_begin, size_t pad_end)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result ldelf_syscall_gen_rnd_num(void *buf, size_t num_bytes)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

void arch_barrier(enum arch_barrier b)
{
	// One full fence serves for every kind of barrier asked for.
	std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // extern "C"
