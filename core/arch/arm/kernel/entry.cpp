// Entry code: the boot entry, the secondary-core entry and the monitor's
// entry-vector table.
#include <arm64.h>
#include <assert.h>
#include <conf.h>
#include <initcall.h>
#include <kernel/boot.h>
#include <kernel/interrupt.h>
#include <kernel/misc.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <kernel/thread_smc.h>
#include <kernel/thread_private.h>
#include <mirel_smc.h>
#include <mm/core_mmu.h>
#include <string.h>
#include <trace.h>

extern "C" {
// Takes a core from its first instruction to the normal world and receives the monitor's later
// calls. _start prepares memory, moves to the temporary stack and continues in
// primary_boot_on_tmp_stack, which turns on the MMU, runs the late boot on thread 0 and hands
// thread_vector_table to the monitor. Secondary cores arrive through cpu_on_handler and reuse the
// boot_mmu_config that the primary filled in. The vector entries do not return: each one passes
// its result back with an SMC and panics if that call comes back.
extern uint8_t __text_start[];
extern uint8_t __data_end[];
extern uint8_t __bss_start[];
extern uint8_t __bss_end[];
extern uint8_t __end[];
extern const uint8_t thread_vector_table[];
extern const uint8_t reset_vect_table[];
}

// Read by secondary cores with the MMU off, so kept in initialised data.
struct core_mmu_config boot_mmu_config __section(".data");
// Set before the BSS is cleared, so it must live in initialised data to keep its value.
uint64_t cached_mem_end __section(".data") = 0;

// Sixteen 128-byte slots, each a branch to itself: an exception before the
// kernel vectors are installed parks the core.
__asm__(".pushsection .text.reset_vect, \"ax\"\n"
	".balign 2048\n"
	".globl reset_vect_table\n"
	"reset_vect_table:\n"
	".rept 16\n"
	"1: jmp 1b\n"
	".balign 128\n"
	".endr\n"
	".popsection\n");

extern "C" void __noreturn unhandled_cpu(void)
{
	while (true)
		wfi();
}

static __nostackcheck void set_sctlr_boot_bits(void)
{
	uint64_t sctlr = read_sctlr_el1();

	// Enables the instruction cache and stack alignment checks, leaves PAN unchanged on exception
	// entry and makes writable memory non-executable. Clearing SCTLR_A below permits unaligned
	// accesses to normal memory.
	sctlr |= SCTLR_I | SCTLR_SA | SCTLR_SPAN | SCTLR_WXN;
	sctlr &= ~SCTLR_A;
	write_sctlr_el1(sctlr);
	isb();
}

static __nostackcheck vaddr_t tmp_stack_top(size_t pos)
{
	// Stacks grow down, so core 0 starts 16 bytes below the end of the first element and core 1
	// below the end of the second.
	return (vaddr_t)stack_tmp + (pos + 1) * sizeof(stack_tmp[0]) - 16;
}

extern "C" void enable_mmu(size_t core_pos)
{
	const struct core_mmu_config *cfg = &boot_mmu_config;

	write_tcr_el1(cfg->tcr_el1);
	write_mair_el1(cfg->mair_el1);
	// Each core has its own base table: core 2 uses the base plus twice the per-core offset.
	write_ttbr0_el1(cfg->ttbr0_el1_base + core_pos * cfg->ttbr0_core_offset);
	write_ttbr1_el1(0);
	isb();
	// Drops stale translations before the MMU starts to use the new tables.
	tlbi_vmalle1();
	dsb();
	isb();
	write_sctlr_el1(read_sctlr_el1() | SCTLR_M);
	isb();
	// The vector base was written as an address from before the MMU was on, so it is shifted like
	// the stack pointers.
	write_vbar_el1(read_vbar_el1() + cfg->map_offset);
	isb();
	icache_inv_all();
	isb();
	// The data cache is enabled only once translation, and with it the memory attributes, is in
	// force.
	write_sctlr_el1(read_sctlr_el1() | SCTLR_C | SCTLR_I);
	isb();
	// The image runs where it is linked (map offset 0), so the return
	// address needs no relocation; the stack pointers follow the offset.
	write_sp_el1(read_sp_el1() + cfg->map_offset);
	write_sp_el0(read_sp_el0() + cfg->map_offset);
}

static void cleaninv_image(void)
{
	arch_dcache_range(ARCH_DCACHE_CLEAN_INV, (uintptr_t)__text_start,
			  cached_mem_end - (uintptr_t)__text_start);
}

// Moves the boot data block from the end of the initialised data to the end
// of the image, from the top down since the two may overlap.
static __nostackcheck void move_boot_data(void)
{
	// The block starts with its own length in bytes. A length of 40 is rounded up to 48, and the
	// copy runs at offsets 32, 16 and 0.
	uint32_t len = *(volatile uint32_t *)__data_end;
	size_t n = ROUNDUP((size_t)len, 16);

	for (size_t offs = n; offs; offs -= 16) {
		volatile uint64_t *src = (volatile uint64_t *)(__data_end + offs - 16);
		volatile uint64_t *dst = (volatile uint64_t *)(__end + offs - 16);

		// The upper word goes first to keep the top-down order within each 16-byte step.
		dst[1] = src[1];
		dst[0] = src[0];
	}
	// Marks the end of the memory that cleaninv_image covers, boot data included.
	cached_mem_end = (uintptr_t)__end + len;
}

static __nostackcheck void clear_bss(void)
{
	for (volatile uint64_t *p = (uint64_t *)__bss_start; p < (uint64_t *)__bss_end; p++)
		*p = 0;
}

struct boot_args {
	uint64_t pageable_part;
	uint64_t fdt;
};

// Adapts the late boot to the single pointer argument of arch_call_on_stack.
static void boot_late_on_thread(void *arg)
{
	struct boot_args *args = (struct boot_args *)arg;

	boot_init_primary_late(args->fdt, 0);
}

static __nostackcheck __noreturn void primary_boot_on_tmp_stack(void *arg)
{
	// Copies the arguments to the temporary stack, away from the initial one.
	struct boot_args args = *(struct boot_args *)arg;
	struct thread_core_local *l = NULL;
	size_t pos = __get_core_pos();
	uint64_t canary = 0;

	thread_init_thread_core_local();
	write_daif(read_daif() & ~DAIF_A);
	// Writes the image back to memory before the MMU setup; it depends on cached_mem_end from
	// move_boot_data.
	cleaninv_image();
	console_init();
	core_init_mmu_map(0, &boot_mmu_config);
	enable_mmu(pos);
	// Needs the MMU on, and sets curr_thread to 0 for the late stage.
	boot_init_primary_early(args.pageable_part, UINT64_MAX);

	l = thread_core_local_at(pos);
	// Cleared flags mean that the core runs on a thread's stack, which is what abort_in_thread
	// looks for. THREAD_CLF_TMP is set again once the call is back on the temporary stack.
	l->flags = 0;
	arch_call_on_stack(threads[0].stack_va_end, boot_late_on_thread, &args);
	l->flags = THREAD_CLF_TMP;

	plat_get_random_stack_canaries(&canary, 1, sizeof(canary));
	// The guard can change here because this function is built without stack checking and never
	// returns; a checked function active across the change would fail on its exit.
	__stack_chk_guard = canary;
	// Pushes the finished data, boot_mmu_config among it, out to memory, where secondary cores
	// read it with the MMU off.
	cleaninv_image();
	thread_clr_boot_thread();

	// Subtracting the map offset gives the monitor the table's address without the kernel's
	// relocation.
	thread_smc(TEESMC_MIREL_RETURN_ENTRY_DONE,
		   (uintptr_t)thread_vector_table - boot_mmu_config.map_offset, 0, 0);
	__panic_at_smc_return();
}

extern "C" __nostackcheck __noreturn __section(".text.head")
void _start(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3)
{
	struct boot_args args = { .pageable_part = x0, .fdt = x2 };
	size_t pos = 0;

	// Installed first, so that an early exception parks the core in a known loop.
	write_vbar_el1((uintptr_t)reset_vect_table);
	set_sctlr_boot_bits();
	// Must run before clear_bss, which could otherwise wipe the boot data that follows the
	// initialised data.
	move_boot_data();
	clear_bss();

	pos = __get_core_pos();
	// A core without a temporary stack of its own must not go on.
	if (pos >= CFG_TEE_CORE_NB_CORE)
		unhandled_cpu();

	write_sp_el0(tmp_stack_top(pos));
	// SP_EL1 holds this core's thread_core_local, while code runs on the stack in SP_EL0.
	write_sp_el1((uintptr_t)thread_core_local_at(pos));
	arch_call_on_stack(tmp_stack_top(pos), primary_boot_on_tmp_stack, &args);
	__panic_at_smc_return();
}

struct cpu_on_args {
	uint64_t a0;
	uint64_t a1;
	uint32_t ret;
};

static void cpu_on_on_tmp_stack(void *arg)
{
	struct cpu_on_args *args = (struct cpu_on_args *)arg;

	args->ret = boot_cpu_on_handler(args->a0, args->a1);
}

extern "C" uint32_t cpu_on_handler(uint64_t a0, uint64_t a1)
{
	struct cpu_on_args args = { .a0 = a0, .a1 = a1, .ret = 0 };
	size_t pos = 0;

	write_vbar_el1((uintptr_t)reset_vect_table);
	set_sctlr_boot_bits();
	write_daif(read_daif() & ~DAIF_A);
	enable_mmu(__get_core_pos());

	pos = __get_core_pos();
	if (pos >= CFG_TEE_CORE_NB_CORE)
		unhandled_cpu();

	// Set after enable_mmu, so these addresses already belong to the running map and need no
	// offset.
	write_sp_el0(tmp_stack_top(pos));
	write_sp_el1((uintptr_t)thread_core_local_at(pos));
	arch_call_on_stack(tmp_stack_top(pos), cpu_on_on_tmp_stack, &args);
	return args.ret;
}

static void __noreturn smc_done(uint32_t code, uint64_t x1)
{
	thread_smc(code, x1, 0, 0);
	__panic_at_smc_return();
}

extern "C" void __noreturn vector_std_smc_entry(uint64_t a0, uint64_t a1, uint64_t a2,
						uint64_t a3, uint64_t a4, uint64_t a5,
						uint64_t a6, uint64_t a7)
{
	// The thread code's result travels in x1, since x0 carries the return code for the monitor.
	uint32_t ret = thread_handle_std_smc(a0, a1, a2, a3, a4, a5, a6, a7);

	smc_done(TEESMC_MIREL_RETURN_CALL_DONE, ret);
}

extern "C" void __noreturn vector_fast_smc_entry(uint64_t a0, uint64_t a1, uint64_t a2,
						 uint64_t a3, uint64_t a4, uint64_t a5,
						 uint64_t a6, uint64_t a7)
{
	struct thread_smc_args args = { a0, a1, a2, a3, a4, a5, a6, a7 };
	struct arch_smc_regs regs = { };

	// The handler writes its results over the arguments in args.
	thread_handle_fast_smc(&args);
	regs.x[0] = TEESMC_MIREL_RETURN_CALL_DONE;
	// Results move up one register, a0 into x1 and so on up to a7 into x8. That is more than
	// thread_smc takes, hence the full register set.
	regs.x[1] = args.a0;
	regs.x[2] = args.a1;
	regs.x[3] = args.a2;
	regs.x[4] = args.a3;
	regs.x[5] = args.a4;
	regs.x[6] = args.a5;
	regs.x[7] = args.a6;
	regs.x[8] = args.a7;
	arch_smc(&regs);
	__panic_at_smc_return();
}

extern "C" void __noreturn vector_cpu_on_entry(uint64_t a0, uint64_t a1)
{
	smc_done(TEESMC_MIREL_RETURN_ON_DONE, cpu_on_handler(a0, a1));
}

extern "C" void __noreturn vector_cpu_off_entry(uint64_t a0, uint64_t a1)
{
	smc_done(TEESMC_MIREL_RETURN_OFF_DONE, thread_cpu_off_handler(a0, a1));
}

extern "C" void __noreturn vector_cpu_resume_entry(uint64_t a0, uint64_t a1)
{
	smc_done(TEESMC_MIREL_RETURN_RESUME_DONE, thread_cpu_resume_handler(a0, a1));
}

extern "C" void __noreturn vector_cpu_suspend_entry(uint64_t a0, uint64_t a1)
{
	smc_done(TEESMC_MIREL_RETURN_SUSPEND_DONE, thread_cpu_suspend_handler(a0, a1));
}

extern "C" void __noreturn vector_fiq_entry(void)
{
	// Checked before the interrupt handler uses the stacks any further.
	thread_check_canaries();
	interrupt_main_handler();
	smc_done(TEESMC_MIREL_RETURN_FIQ_DONE, 0);
}

extern "C" void __noreturn vector_system_off_entry(uint64_t a0, uint64_t a1)
{
	smc_done(TEESMC_MIREL_RETURN_SYSTEM_OFF_DONE, thread_system_off_handler(a0, a1));
}

extern "C" void __noreturn vector_system_reset_entry(uint64_t a0, uint64_t a1)
{
	smc_done(TEESMC_MIREL_RETURN_SYSTEM_RESET_DONE, thread_system_reset_handler(a0, a1));
}

// The monitor is given just the table's address and tells entries apart by position, so their
// order must not change.
ARCH_DEFINE_VECTOR_TABLE(thread_vector_table,
			 vector_std_smc_entry, vector_fast_smc_entry,
			 vector_cpu_on_entry, vector_cpu_off_entry,
			 vector_cpu_resume_entry, vector_cpu_suspend_entry,
			 vector_fiq_entry, vector_system_off_entry,
			 vector_system_reset_entry);
