// The kernel's formatter: printf conversions plus "%pUl" for TEE_UUID.
#pragma once
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <compiler.h>

// Size of the number conversion buffer: a 64-bit value in octal with its
// prefix, or a UUID, fits.
#define KPRINTF_BUFSIZE 37

extern "C" {
int snprintk(char *buf, size_t size, const char *fmt, ...) __printf(3, 4);
int vsnprintk(char *buf, size_t size, const char *fmt, va_list ap) __printf(3, 0);

// The engine behind snprintk and the kernel's snprintf family; `ext`
// enables the "%pUl" extension, which the standard names must not have.
int __vsnprintf(char *buf, size_t size, const char *fmt, va_list ap, bool ext);
}
