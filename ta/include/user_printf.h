/* The formatter of user-mode code: %d %i %u %x %X %p %s %c %% with the
 * l, ll, z and h length modifiers, a field width and the 0 and - flags. */
#pragma once
#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
int user_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap);
int user_snprintf(char *buf, size_t size, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
#ifdef __cplusplus
}
#endif
