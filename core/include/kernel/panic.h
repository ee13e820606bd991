// Panic: log where, dump the call stack, halt the other core, idle for ever.
#pragma once
#include <stddef.h>
#include <compiler.h>

extern "C" void __noreturn __do_panic(const char *file, int line, const char *func,
				      const char *msg);

#define __panic0() __do_panic(__FILE__, __LINE__, __func__, NULL)
#define __panic1(msg) __do_panic(__FILE__, __LINE__, __func__, (msg))
#define __panic_sel(_0, _1, name, ...) name
#define panic(...) __panic_sel(_0 __VA_OPT__(,) __VA_ARGS__, __panic1, __panic0)(__VA_ARGS__)
