// Binary search in a sorted array.
#pragma once
#include <stddef.h>

extern "C" {
// Any element that compares equal to key, or null. cmp(key, elem) orders
// the key against an element like memcmp.
void *bisect_equal(const void *base, size_t nel, size_t width, const void *key,
		   int (*cmp)(const void *key, const void *elem));
}
