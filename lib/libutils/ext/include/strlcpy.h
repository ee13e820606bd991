// Bounded string copy that always terminates.
#pragma once
#include <stddef.h>

extern "C" {
// Copies at most size - 1 characters of src and terminates dst when size is
// nonzero; returns strlen(src), so a result >= size means truncation.
size_t strlcpy(char *dst, const char *src, size_t size);
}
