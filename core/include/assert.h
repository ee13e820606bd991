// Assertions are compiled in: a false expression logs and panics.
#pragma once
#include <compiler.h>

extern "C" {
void _assert_log(const char *expr, const char *file, int line, const char *func);
void __noreturn _assert_break(void);
}

#define assert(expr) \
	do { \
		if (__unlikely(!(expr))) { \
			_assert_log(#expr, __FILE__, __LINE__, __func__); \
			_assert_break(); \
		} \
	} while (0)

#define COMPILE_TIME_ASSERT(x) static_assert((x), #x)
