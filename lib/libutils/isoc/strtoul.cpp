// strtoul for the libraries linked into the kernel. The kernel has no errno:
// a value out of range saturates to ULONG_MAX.
#include <limits.h>
#include <stddef.h>
#include "libc_fn.h"

static int digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'Z')
		return c - 'A' + 10;
	return 36;
}

static bool is_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

extern "C" unsigned long LIBC_FN(strtoul)(const char *nptr, char **endptr, int base)
{
	const char *s = nptr;
	bool negative = false;
	bool overflow = false;
	bool any = false;
	unsigned long v = 0;

	if (base < 0 || base == 1 || base > 36) {
		if (endptr)
			*endptr = (char *)nptr;
		return 0;
	}

	while (is_space(*s))
		s++;
	if (*s == '+' || *s == '-')
		negative = *s++ == '-';

	// "0x" counts as a prefix only when a hex digit follows it.
	if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
	    digit_value(s[2]) < 16) {
		s += 2;
		base = 16;
	} else if (base == 0) {
		base = s[0] == '0' ? 8 : 10;
	}

	for (;; s++) {
		int d = digit_value(*s);

		if (d >= base)
			break;
		any = true;
		if (__builtin_mul_overflow(v, (unsigned long)base, &v) ||
		    __builtin_add_overflow(v, (unsigned long)d, &v))
			overflow = true;
	}

	if (endptr)
		*endptr = (char *)(any ? s : nptr);
	if (overflow)
		return ULONG_MAX;
	return negative ? -v : v;
}
