// Zeroing that survives dead-store elimination, for wiping keys.
#include <string.h>
#include <string_ext.h>

void memzero_explicit(void *s, size_t count)
{
	memset(s, 0, count);
	// The compiler must assume the zeroed memory is read here.
	__asm__ __volatile__("" : : "r"(s) : "memory");
}
