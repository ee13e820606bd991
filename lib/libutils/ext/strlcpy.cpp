// Bounded string copy.
#include <strlcpy.h>

// Copies at most size - 1 characters and returns strlen(src), so a result >= size means
// truncation.
extern "C" size_t strlcpy(char *dst, const char *src, size_t size)
{
	size_t n = 0;

	for (; src[n]; n++)
		if (n + 1 < size)
			dst[n] = src[n];
	if (size)
		dst[n < size - 1 ? n : size - 1] = '\0';
	return n;
}
