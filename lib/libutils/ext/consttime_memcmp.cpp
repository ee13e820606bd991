// Comparison whose time depends only on the length: every byte is read and
// the first difference is kept through masks, never through a branch.
#include <stdint.h>
#include <string_ext.h>

int consttime_memcmp(const void *p1, const void *p2, size_t nb)
{
	const uint8_t *a = (const uint8_t *)p1;
	const uint8_t *b = (const uint8_t *)p2;
	unsigned int mask = 1U << 8;
	unsigned int greater = 0;
	unsigned int less = 0;

	for (size_t i = 0; i < nb; i++) {
		unsigned int x = a[i];
		unsigned int y = b[i];

		// Bit 8 of the difference is the borrow: set when the
		// subtrahend is larger.
		greater |= (y - x) & mask;
		less |= (x - y) & mask;
		mask &= ~(greater | less);
	}
	return (int)(greater >> 8) - (int)(less >> 8);
}
