// Kernel side of the log sink: line output under the console lock.
#include <console.h>
#include <kernel/misc.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <mm/core_mmu.h>
#include <trace.h>

extern "C" const char trace_ext_prefix[] = "TC";

static unsigned int puts_lock = SPINLOCK_UNLOCK;

// Lines being written by each core. A line can nest inside another only
// when a panic or assertion fires in the console path (exceptions are
// masked, so nothing else runs there): the core then already holds the lock
// and must write without it, and a console that keeps failing must not
// recurse without end, so a third level is dropped.
static unsigned int puts_nesting[CFG_TEE_CORE_NB_CORE];
static constexpr unsigned int max_puts_nesting = 2;

extern "C" __weak void plat_trace_ext_puts(const char *str)
{
}

extern "C" void trace_ext_puts(const char *str)
{
	uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_ALL);
	size_t pos = __get_core_pos();
	unsigned int *nesting = pos < CFG_TEE_CORE_NB_CORE ? &puts_nesting[pos] : NULL;
	bool locked = false;
	bool was_contended = false;

	if (nesting && *nesting >= max_puts_nesting)
		goto out;

	if (cpu_mmu_enabled() && !(nesting && *nesting)) {
		if (!cpu_spin_trylock(&puts_lock)) {
			was_contended = true;
			cpu_spin_lock_xsave_no_dldetect(&puts_lock, THREAD_EXCP_ALL);
		}
		locked = true;
	}
	if (nesting)
		(*nesting)++;

	plat_trace_ext_puts(str);
	console_flush();
	if (was_contended)
		console_putc('*');
	for (const char *p = str; *p; p++)
		console_putc(*p);
	console_flush();

	if (nesting)
		(*nesting)--;
	if (locked)
		cpu_spin_unlock(&puts_lock);
out:
	thread_unmask_exceptions(exceptions);
}

extern "C" int trace_ext_get_thread_id(void)
{
	return thread_get_id_may_fail();
}

extern "C" int trace_ext_get_core_id(void)
{
	// Unmasked foreign interrupts could move the caller to the other core.
	if (thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR)
		return (int)get_core_pos();
	return -1;
}
