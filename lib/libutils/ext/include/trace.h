// The kernel's log sink and its log forms.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdbool.h>
#include <compiler.h>
#include <trace_levels.h>
#include <conf.h>

#define MAX_PRINT_SIZE 256

extern "C" {
extern int trace_level;
extern const char trace_ext_prefix[];

void trace_printf(const char *function, int line, int level, bool level_ok,
		  const char *fmt, ...) __printf(5, 6);
void trace_vprintf(const char *function, int line, int level, bool level_ok,
		   const char *fmt, va_list args) __printf(5, 0);
// Writes one finished line to the console.
void trace_ext_puts(const char *str);
int trace_ext_get_thread_id(void);
int trace_ext_get_core_id(void);
void plat_trace_ext_puts(const char *str);
}

#define trace_printf_helper(level, level_ok, ...) \
	trace_printf(__func__, __LINE__, (level), (level_ok), __VA_ARGS__)
#define trace_printf_helper_raw(level, level_ok, ...) \
	trace_printf(NULL, 0, (level), (level_ok), __VA_ARGS__)

#define MSG(...) trace_printf_helper(0, false, __VA_ARGS__)
#define EMSG(...) trace_printf_helper(TRACE_ERROR, true, __VA_ARGS__)
#define IMSG(...) trace_printf_helper(TRACE_INFO, true, __VA_ARGS__)
#define MSG_RAW(...) trace_printf_helper_raw(0, false, __VA_ARGS__)
#define EMSG_RAW(...) trace_printf_helper_raw(TRACE_ERROR, true, __VA_ARGS__)
#define IMSG_RAW(...) trace_printf_helper_raw(TRACE_INFO, true, __VA_ARGS__)

// Debug and flow levels produce no code in this build.
#define DMSG(...) do { } while (0)
#define FMSG(...) do { } while (0)
#define DMSG_RAW(...) do { } while (0)
#define FMSG_RAW(...) do { } while (0)
#define DHEXDUMP(buf, len) do { } while (0)
