// Bounded binary search in a sorted array.
#include <bisect.h>

void *bisect_equal(const void *base, size_t nel, size_t width, const void *key,
		   int (*cmp)(const void *key, const void *elem))
{
	const char *b = (const char *)base;
	size_t low = 0;
	size_t high = 0;

	if (!base || !nel)
		return nullptr;
	high = nel - 1;
	// Keys outside the array's range are answered without a search.
	if (cmp(key, b + high * width) > 0 || cmp(key, b) < 0)
		return nullptr;

	while (low < high) {
		size_t mid = low + (high - low) / 2;
		int r = cmp(key, b + mid * width);

		if (!r)
			return (void *)(b + mid * width);
		if (r > 0) {
			low = mid + 1;
		} else {
			// The range below mid is empty: low's element, just
			// compared, decides below.
			if (mid == low)
				break;
			high = mid - 1;
		}
	}
	if (!cmp(key, b + low * width))
		return (void *)(b + low * width);
	return nullptr;
}
