// Walkers of the preinit, init and final call arrays.
#include <initcall.h>
#include <trace.h>

// Runs the functions registered in three arrays, each from begin to end in array order, through
// one shared walker. An empty array runs nothing.
extern "C" uint8_t __text_start[];

void call_initcall_range(const struct initcall *begin, const struct initcall *end,
			 const char *what)
{
	for (const struct initcall *call = begin; call < end; call++) {
		// A nonzero return is logged and the walk goes on, so a call that must stop the boot has
		// to panic itself.
		if (call->func())
			EMSG("%s __text_start + 0x%08lx failed", what,
			     (unsigned long)((uintptr_t)call - (uintptr_t)__text_start));
	}
}

void call_preinitcalls(void)
{
	call_initcall_range(SCATTERED_ARRAY_BEGIN(preinitcall, struct initcall),
			    SCATTERED_ARRAY_END(preinitcall, struct initcall), "Preinitcall");
}

void call_initcalls(void)
{
	call_initcall_range(SCATTERED_ARRAY_BEGIN(initcall, struct initcall),
			    SCATTERED_ARRAY_END(initcall, struct initcall), "Initcall");
}

void call_finalcalls(void)
{
	call_initcall_range(SCATTERED_ARRAY_BEGIN(finalcall, struct initcall),
			    SCATTERED_ARRAY_END(finalcall, struct initcall), "Finalcall");
}
