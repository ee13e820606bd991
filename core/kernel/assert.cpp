// Failed assertions: log the expression and where, then panic.
#include <assert.h>
#include <kernel/panic.h>
#include <trace.h>

extern "C" void _assert_log(const char *expr, const char *file, int line, const char *func)
{
	EMSG_RAW("assertion '%s' failed at %s:%d <%s>", expr, file, line, func);
}

// Panics from here, so the panic line names this module while the
// assertion line before it names the real place.
extern "C" void __noreturn _assert_break(void)
{
	panic();
}
