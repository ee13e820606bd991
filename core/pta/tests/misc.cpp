// The self-tests of the kernel heap and of binary search.
#include <bisect.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <trace.h>
#include <util.h>

#include "misc.h"

// Checks the kernel heap and bisect_equal for core_self_tests, which runs the heap part first and
// skips the search part if it fails. The heap part gathers its results in one flag and carries on
// after a failed check, so that what it allocated is still freed. The search part returns at the
// first wrong answer, since it holds nothing to release.
static bool self_test_malloc(void)
{
	uint8_t *p = (uint8_t *)malloc(1024);
	uint8_t *q = NULL;
	void *a = NULL;
	bool ok = p && malloc_buffer_is_within_alloced(p, 1024) &&
		  malloc_buffer_is_within_alloced(p + 25, 500) &&
		  !malloc_buffer_is_within_alloced(p - 25, 500) &&
		  !malloc_buffer_is_within_alloced(p + 1000, 25) &&
		  !malloc_buffer_is_within_alloced(p, 1025) &&
		  malloc_buffer_overlaps_heap(p - 25, 500);

	if (p) {
		q = (uint8_t *)realloc(p, 3 * 1024);
		ok = ok && q;
		// A failed realloc leaves the old block allocated, so p is the one to free when q is null.
		free(q ? q : p);
	}
	a = calloc(4, 1024);
	ok = ok && a;
	free(a);
	// 256 MiB is more than the heap is expected to hold, so here success counts as a failure.
	a = calloc(256, 1024 * 1024);
	if (a) {
		ok = false;
		free(a);
	}
	static const size_t good_align[] = { 4096, 256 };
	static const size_t bad_align[] = { 100, 0 };

	for (size_t align : good_align) {
		void *m = memalign(align, 1024);

		ok = ok && m && IS_ALIGNED((uintptr_t)m, align);
		free(m);
	}
	// Refused alignments: nothing to free.
	for (size_t align : bad_align) {
		void *m = memalign(align, 1024);

		if (m) {
			ok = false;
			free(m);
		}
	}
	free(NULL);
	return ok;
}

static int cmp_int(const void *key, const void *elem)
{
	int k = *(const int *)key;
	int e = *(const int *)elem;

	return k < e ? -1 : k > e;
}

// Sorted arrays of 0 to 64 elements: the values 0..n with each in turn
// missing; every key from -1 to n is looked up.
static bool self_test_bisect(void)
{
	int arr[64];

	for (int n = 0; n <= 64; n++) {
		for (int missing = 0; missing <= n; missing++) {
			size_t len = 0;

			// With n = 3 and missing = 1 the array is 0, 2, 3. n = 0 gives an empty array, and n =
			// 64 just fills arr.
			for (int v = 0; v <= n; v++)
				if (v != missing)
					arr[len++] = v;
			for (int key = -1; key <= n; key++) {
				const int *r = (const int *)bisect_equal(arr, len, sizeof(int), &key,
									 cmp_int);
				bool present = key >= 0 && key != missing;

				if (!!r != present || (r && *r != key))
					return false;
			}
		}
	}
	return true;
}

TEE_Result core_self_tests(uint32_t, TEE_Param *)
{
	if (!self_test_malloc() || !self_test_bisect()) {
		EMSG("some self_test_xxx failed! you should enable local LOG");
		return TEE_ERROR_GENERIC;
	}
	return TEE_SUCCESS;
}
