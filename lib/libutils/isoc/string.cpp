// The kernel's memory and string functions, for its own code, for the
// compiler's implicit calls and for the libraries linked into the image.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include "libc_fn.h"

// The may_alias attribute lets the copy and fill loops access a buffer of whatever type as words
// without breaking the compiler's aliasing rules.
typedef uint64_t __attribute__((may_alias)) word_t;
static constexpr size_t word_size = sizeof(word_t);

// Word copies need both pointers equally placed within a word.
static bool same_word_offset(const void *a, const void *b)
{
	// XOR leaves a low bit set wherever the two offsets differ: addresses ending in 0x3 and 0xb
	// give 8, whose low three bits are clear, so they match.
	return !(((uintptr_t)a ^ (uintptr_t)b) & (word_size - 1));
}

static bool word_aligned(const void *p)
{
	return !((uintptr_t)p & (word_size - 1));
}

extern "C" {

void *LIBC_FN(memcpy)(void *dst, const void *src, size_t n)
{
	unsigned char *d = (unsigned char *)dst;
	const unsigned char *s = (const unsigned char *)src;

	if (same_word_offset(d, s)) {
		// With both pointers at offset 5 and n = 20, three single bytes reach the word boundary,
		// two words follow and the last loop copies one byte. Unequal offsets leave the whole copy
		// to that last loop.
		for (; n && !word_aligned(d); n--)
			*d++ = *s++;
		for (; n >= word_size; n -= word_size, d += word_size, s += word_size)
			*(word_t *)d = *(const word_t *)s;
	}
	while (n--)
		*d++ = *s++;
	return dst;
}

void *LIBC_FN(memmove)(void *dst, const void *src, size_t n)
{
	unsigned char *d = (unsigned char *)dst;
	const unsigned char *s = (const unsigned char *)src;

	// Copying forwards is safe unless the destination starts inside the
	// source.
	if ((uintptr_t)d - (uintptr_t)s >= n)
		return LIBC_FN(memcpy)(dst, src, n);

	// Here dst lies less than n bytes above src, or equals it, so the copy runs from the end down,
	// reading each source byte before it is overwritten. A dst below src makes the unsigned
	// difference wrap to a huge value and takes the forward path.
	d += n;
	s += n;
	if (same_word_offset(d, s)) {
		for (; n && !word_aligned(d); n--)
			*--d = *--s;
		// Equal offsets put overlapping buffers a multiple of eight bytes apart, so a word store
		// cannot clobber part of a word still to be read.
		for (; n >= word_size; n -= word_size) {
			d -= word_size;
			s -= word_size;
			*(word_t *)d = *(const word_t *)s;
		}
	}
	while (n--)
		*--d = *--s;
	return dst;
}

void *LIBC_FN(memset)(void *dst, int c, size_t n)
{
	unsigned char *d = (unsigned char *)dst;
	unsigned char b = (unsigned char)c;

	for (; n && ((uintptr_t)d & (word_size - 1)); n--)
		*d++ = b;
	// The multiplication repeats the byte in all eight positions: 0xab becomes 0xabababababababab.
	word_t w = (word_t)b * UINT64_C(0x0101010101010101);
	for (; n >= word_size; n -= word_size, d += word_size)
		*(word_t *)d = w;
	while (n--)
		*d++ = b;
	return dst;
}

int LIBC_FN(memcmp)(const void *a, const void *b, size_t n)
{
	const unsigned char *p = (const unsigned char *)a;
	const unsigned char *q = (const unsigned char *)b;

	for (; n; n--, p++, q++) {
		if (*p != *q)
			return *p < *q ? -1 : 1;
	}
	return 0;
}

void *LIBC_FN(memchr)(const void *s, int c, size_t n)
{
	const unsigned char *p = (const unsigned char *)s;

	for (; n; n--, p++) {
		if (*p == (unsigned char)c)
			return (void *)p;
	}
	return NULL;
}

size_t LIBC_FN(strlen)(const char *s)
{
	const char *p = s;

	while (*p)
		p++;
	return p - s;
}

size_t LIBC_FN(strnlen)(const char *s, size_t maxlen)
{
	size_t n = 0;

	// The bound is tested first, so s[maxlen] is never read.
	while (n < maxlen && s[n])
		n++;
	return n;
}

int LIBC_FN(strcmp)(const char *a, const char *b)
{
	const unsigned char *p = (const unsigned char *)a;
	const unsigned char *q = (const unsigned char *)b;

	while (*p && *p == *q) {
		p++;
		q++;
	}
	return (*p > *q) - (*p < *q);
}

int LIBC_FN(strncmp)(const char *a, const char *b, size_t n)
{
	const unsigned char *p = (const unsigned char *)a;
	const unsigned char *q = (const unsigned char *)b;

	for (; n; n--, p++, q++) {
		if (*p != *q)
			return *p < *q ? -1 : 1;
		// The bytes are equal here, so one test finds the end of both strings.
		if (!*p)
			break;
	}
	return 0;
}

char *LIBC_FN(strchr)(const char *s, int c)
{
	for (;; s++) {
		// Testing for a match before the terminator lets a search for '\0' return the terminator's
		// address.
		if (*s == (char)c)
			return (char *)s;
		if (!*s)
			return NULL;
	}
}

char *LIBC_FN(strrchr)(const char *s, int c)
{
	const char *last = NULL;

	for (;; s++) {
		if (*s == (char)c)
			last = s;
		if (!*s)
			return (char *)last;
	}
}

char *LIBC_FN(strcpy)(char *dst, const char *src)
{
	char *d = dst;

	while ((*d++ = *src++))
		;
	return dst;
}

char *LIBC_FN(strncpy)(char *dst, const char *src, size_t n)
{
	size_t i = 0;

	for (; i < n && src[i]; i++)
		dst[i] = src[i];
	// A short source is padded with zeros up to n. A source of n or more characters leaves dst
	// without a terminator: "abcd" with n = 3 stores just "abc".
	for (; i < n; i++)
		dst[i] = '\0';
	return dst;
}

char *LIBC_FN(strndup)(const char *s, size_t n)
{
	size_t len = LIBC_FN(strnlen)(s, n);
	char *p = (char *)malloc(len + 1);

	// A failed allocation is passed on as NULL; otherwise the caller owns the heap block.
	if (p) {
		LIBC_FN(memcpy)(p, s, len);
		p[len] = '\0';
	}
	return p;
}

char *LIBC_FN(strdup)(const char *s)
{
	return LIBC_FN(strndup)(s, SIZE_MAX);
}

} // extern "C"
