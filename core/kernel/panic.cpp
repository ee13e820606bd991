// Panic: log where, dump the call stack, halt the other core, idle for ever.
#include <arm64.h>
#include <assert.h>
#include <initcall.h>
#include <kernel/interrupt.h>
#include <kernel/misc.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <trace.h>
#include <unwind.h>

extern "C" const uint8_t __text_start[];

// Times each core entered the panic path. Panic is terminal, so a second
// entry is a fault inside the first one's dump or SGI: it logs its line and
// halts, and a third (its own logging failed) halts at once.
static unsigned int panic_depth[CFG_TEE_CORE_NB_CORE];

extern "C" void print_kernel_stack(void)
{
	struct unwind_state_arm64 state = { };
	vaddr_t stack_start = 0;
	vaddr_t stack_end = 0;

	state.fp = read_fp();
	state.pc = (vaddr_t)print_kernel_stack;
	state.sp = 0;

	EMSG_RAW("TEE load address @ %#lx", (unsigned long)(vaddr_t)__text_start);
	// Frames may lie anywhere in the stack, so the walk takes its whole
	// extent. Without one the dump is its own position only.
	if (!get_stack_limits(&stack_start, &stack_end, true))
		stack_start = stack_end = 0;
	print_stack_arm64(&state, stack_start, stack_end - stack_start);
}

static void print_panic_line(const char *file, int line, const char *func, const char *msg)
{
	if (!file && !func && !msg) {
		EMSG_RAW("Panic");
		return;
	}
	EMSG_RAW("Panic %s%s%sat %s:%d %s%s%s",
		 msg ? "'" : "", msg ? msg : "", msg ? "' " : "",
		 file ? file : "?", file ? line : 0,
		 func ? "<" : "", func ? func : "", func ? ">" : "");
}

static void halt_other_cores(void)
{
	struct itr_chip *chip = interrupt_get_main_chip_may_fail();

	if (!chip) {
		EMSG("Can't notify other cores, main interrupt chip not set");
		return;
	}
	assert(interrupt_can_raise_sgi(chip));
	interrupt_raise_sgi(chip, CFG_HALT_CORES_ON_PANIC_SGI, ITR_CPU_MASK_TO_OTHER_CPUS);
}

extern "C" void __noreturn __do_panic(const char *file, int line, const char *func,
				      const char *msg)
{
	thread_mask_exceptions(THREAD_EXCP_ALL);

	size_t pos = __get_core_pos();
	// Kernel code never runs on a core outside the build's count.
	unsigned int depth = pos < CFG_TEE_CORE_NB_CORE ? ++panic_depth[pos] : UINT32_MAX;

	if (depth <= 2)
		print_panic_line(file, line, func, msg);
	if (depth == 1) {
		print_kernel_stack();
		halt_other_cores();
	}

	for (;;)
		cpu_idle();
}

// The other core's end after a panic: taken on SGI 15, it never returns.
static enum itr_return multi_core_panic_it_handler(struct itr_handler *hdl __unused)
{
	IMSG("Halting CPU %zu", __get_core_pos());
	arch_cache_all(ARCH_DCACHE_CLEAN);
	for (;;)
		cpu_idle();
	return ITRR_HANDLED;
}

static struct itr_handler multi_core_panic_handler = {
	.it = CFG_HALT_CORES_ON_PANIC_SGI,
	.flags = 0,
	.handler = multi_core_panic_it_handler,
	.data = NULL,
	.chip = NULL,
	.link = { },
};

static TEE_Result init_multi_core_panic_handler(void)
{
	struct itr_chip *chip = interrupt_get_main_chip();

	multi_core_panic_handler.chip = chip;
	if (interrupt_add_configure_handler(&multi_core_panic_handler, 0, 0))
		panic();
	interrupt_enable(chip, CFG_HALT_CORES_ON_PANIC_SGI);
	return TEE_SUCCESS;
}

finalcall(init_multi_core_panic_handler);
