// qsort as a heapsort: no recursion and no extra memory, which suits 8 KiB
// kernel stacks, and O(n log n) whatever the input.
#include <stddef.h>
#include "libc_fn.h"

typedef int (*qsort_cmp)(const void *, const void *);

static void swap_elems(unsigned char *a, unsigned char *b, size_t size)
{
	for (size_t i = 0; i < size; i++) {
		unsigned char t = a[i];

		a[i] = b[i];
		b[i] = t;
	}
}

static void sift_down(unsigned char *base, size_t root, size_t n, size_t size,
		      qsort_cmp cmp)
{
	for (;;) {
		size_t child = 2 * root + 1;

		if (child >= n)
			return;
		if (child + 1 < n &&
		    cmp(base + child * size, base + (child + 1) * size) < 0)
			child++;
		if (cmp(base + root * size, base + child * size) >= 0)
			return;
		swap_elems(base + root * size, base + child * size, size);
		root = child;
	}
}

extern "C" void LIBC_FN(qsort)(void *base, size_t nmemb, size_t size, qsort_cmp cmp)
{
	unsigned char *b = (unsigned char *)base;

	if (nmemb < 2 || !size)
		return;
	for (size_t i = nmemb / 2; i-- > 0;)
		sift_down(b, i, nmemb, size, cmp);
	for (size_t n = nmemb - 1; n > 0; n--) {
		swap_elems(b, b + n * size, size);
		sift_down(b, 0, n, size, cmp);
	}
}
