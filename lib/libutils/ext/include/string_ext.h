// String and memory helpers beyond the C library's.
#pragma once
#include <stddef.h>

extern "C" {
// Compares like memcmp (-1, 0, 1) in time independent of the contents: for
// tags, digests and anything else secret-dependent.
int consttime_memcmp(const void *p1, const void *p2, size_t nb);
// Zeroes memory in a way the compiler cannot drop: for wiping secrets.
void memzero_explicit(void *s, size_t count);
// Heap copy of s, or null when memory runs out.
char *nex_strdup(const char *s);
}
