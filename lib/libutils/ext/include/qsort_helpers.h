// Ascending sorts of integer arrays.
#pragma once
#include <stddef.h>

extern "C" {
int qsort_cmp_int(const void *a, const void *b);
int qsort_cmp_ul(const void *a, const void *b);
void qsort_int(int *aa, size_t n);
void qsort_ul(unsigned long *aa, size_t n);
}
