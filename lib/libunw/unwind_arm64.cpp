// Frame-pointer unwinder over AArch64-layout frame records.
#include <arm64.h>
#include <trace.h>
#include <unwind.h>
#include <util.h>

// A return address points after the call; moving back into the call
// instruction makes the printed address name the call site. AArch64
// instructions are 4 bytes; x86-64 calls vary in length, and any byte of
// the call serves.
#if defined(__x86_64__)
#define UNWIND_RETURN_ADJUST 1
#else
#define UNWIND_RETURN_ADJUST 4
#endif

// The walk reads whatever the chain points at inside the stack, including
// bytes a sanitizer would call dead; on a corrupted chain that is expected.
#if defined(__SANITIZE_ADDRESS__)
#define __no_asan __attribute__((no_sanitize("address")))
#else
#define __no_asan
#endif

// Neither function tracing nor pointer authentication is built.
static uint64_t ftrace_map_lr(uint64_t lr)
{
	return lr;
}

static uint64_t pauth_strip_pac(uint64_t lr)
{
	return lr;
}

extern "C" __no_asan bool unwind_stack_arm64(struct unwind_state_arm64 *state, vaddr_t stack,
					     size_t stack_size)
{
	uint64_t fp = state->fp;
	uint64_t rec_end = 0;
	uint64_t stack_end = 0;

	if (fp < stack || ADD_OVERFLOW(fp, 24, &rec_end) ||
	    ADD_OVERFLOW(stack, stack_size, &stack_end) || rec_end > stack_end)
		return false;
	// Records are 8-byte aligned on every target; anything else is garbage.
	if (!IS_ALIGNED(fp, sizeof(uint64_t)))
		return false;

	const struct arch_frame_record *rec = (const struct arch_frame_record *)(uintptr_t)fp;

	state->sp = fp + 16;
	state->fp = rec->fp;
	// Callers' records lie above their callees': a chain that does not move
	// up is corrupted and would loop for ever.
	if (!state->fp || state->fp <= fp)
		return false;

	state->pc = ftrace_map_lr(pauth_strip_pac(rec->lr)) - UNWIND_RETURN_ADJUST;
	return true;
}

extern "C" void print_stack_arm64(struct unwind_state_arm64 *state, vaddr_t stack,
				  size_t stack_size)
{
	EMSG_RAW("Call stack:");
	do {
		EMSG_RAW(" 0x%0*lx", 8, (unsigned long)state->pc);
	} while (unwind_stack_arm64(state, stack, stack_size));
}
