// Integer sorts; the comparisons never subtract, so extreme values order
// correctly.
#include <qsort_helpers.h>
#include <stdlib.h>

// Sorts int and unsigned long arrays in place through qsort. Each comparator returns (x > y) - (x
// < y), so INT_MIN against 1 gives 0 - 1 = -1 without overflow.
template <typename T> static int cmp_values(const void *a, const void *b)
{
	T x = *(const T *)a;
	T y = *(const T *)b;

	return (x > y) - (x < y);
}

int qsort_cmp_int(const void *a, const void *b)
{
	return cmp_values<int>(a, b);
}

int qsort_cmp_ul(const void *a, const void *b)
{
	return cmp_values<unsigned long>(a, b);
}

void qsort_int(int *aa, size_t n)
{
	qsort(aa, n, sizeof(*aa), qsort_cmp_int);
}

void qsort_ul(unsigned long *aa, size_t n)
{
	qsort(aa, n, sizeof(*aa), qsort_cmp_ul);
}
