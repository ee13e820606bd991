// Host stand-ins for the kernel's assertion and panic paths: print the line
// the kernel would log and abort, so death tests can match its text.
#include <assert.h>
#include <kernel/panic.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" void _assert_log(const char *expr, const char *file, int line,
			    const char *func)
{
	fprintf(stderr, "assertion '%s' failed at %s:%d <%s>\n", expr, file, line, func);
}

extern "C" void _assert_break(void)
{
	abort();
}

extern "C" void __do_panic(const char *file, int line, const char *func,
			   const char *msg)
{
	fprintf(stderr, "Panic '%s' at %s:%d <%s>\n", msg ? msg : "", file, line,
		func ? func : "");
	abort();
}
