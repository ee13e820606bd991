// A small formatter: user code has no C library.
#include <stdint.h>
#include <user_printf.h>

// Formats through put, which counts every character but stores it only while a byte is left for
// the terminator. The result is therefore the full length even when the text is cut: "hello" with
// size 4 stores "hel" and returns 5. With size 0 nothing is written at all, so a caller can
// measure first. user_snprintf only wraps the va_list version.
struct out {
	char *buf;
	size_t size;
	size_t len;
};

static void put(struct out *o, char c)
{
	if (o->len + 1 < o->size)
		o->buf[o->len] = c;
	o->len++;
}

static void put_num(struct out *o, uint64_t v, unsigned base, int upper, int neg,
		    int width, char padc, int left)
{
	const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	// Digits are collected last first. The longest case is a 64-bit decimal, 20 digits and a sign,
	// which fits.
	char tmp[24];
	int n = 0;

	// The body runs once even for 0, so that zero prints a digit.
	do {
		tmp[n++] = digits[v % base];
		v /= base;
	} while (v);
	if (neg)
		tmp[n++] = '-';
	if (!left)
		for (int w = n; w < width; w++)
			put(o, padc);
	while (n)
		put(o, tmp[--n]);
	if (left)
		for (int w = n; w < width; w++)
			put(o, ' ');
}

int user_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
{
	struct out o = { buf, size, 0 };

	for (; *fmt; fmt++) {
		int width = 0;
		int lng = 0;
		int left = 0;
		char padc = ' ';
		uint64_t u;
		int64_t s;

		if (*fmt != '%') {
			put(&o, *fmt);
			continue;
		}
		fmt++;
		for (; *fmt == '0' || *fmt == '-'; fmt++) {
			if (*fmt == '0')
				padc = '0';
			else
				left = 1;
		}
		for (; *fmt >= '0' && *fmt <= '9'; fmt++)
			width = width * 10 + (*fmt - '0');
		// h is skipped because short and char arguments arrive promoted to int. z picks the long
		// long path where size_t has 8 bytes and the int path otherwise.
		for (;; fmt++) {
			if (*fmt == 'l')
				lng++;
			else if (*fmt == 'z')
				lng = sizeof(size_t) == 8 ? 2 : 0;
			else if (*fmt != 'h')
				break;
		}
		switch (*fmt) {
		case 'd':
		case 'i':
			s = lng >= 2 ? va_arg(ap, long long) :
			    lng ? va_arg(ap, long) : va_arg(ap, int);
			// Negating after the cast to unsigned is defined even for the smallest 64-bit value,
			// which has no positive counterpart.
			put_num(&o, s < 0 ? -(uint64_t)s : (uint64_t)s, 10, 0, s < 0, width, padc,
				left);
			break;
		case 'u':
		case 'x':
		case 'X':
			u = lng >= 2 ? va_arg(ap, unsigned long long) :
			    lng ? va_arg(ap, unsigned long) : va_arg(ap, unsigned int);
			put_num(&o, u, *fmt == 'u' ? 10 : 16, *fmt == 'X', 0, width, padc, left);
			break;
		case 'p':
			put(&o, '0');
			put(&o, 'x');
			put_num(&o, (uintptr_t)va_arg(ap, void *), 16, 0, 0, width, padc, left);
			break;
		case 's': {
			const char *str = va_arg(ap, const char *);
			int n = 0;

			if (!str)
				str = "(null)";
			for (const char *c = str; *c; c++)
				n++;
			if (!left)
				for (int w = n; w < width; w++)
					put(&o, ' ');
			for (; *str; str++)
				put(&o, *str);
			if (left)
				for (int w = n; w < width; w++)
					put(&o, ' ');
			break;
		}
		case 'c':
			put(&o, (char)va_arg(ap, int));
			break;
		case '%':
			put(&o, '%');
			break;
		case '\0':
			// The format ended inside a conversion; stepping back lets the loop's own increment
			// land on the terminator instead of passing it.
			fmt--;
			break;
		default:
			// An unknown conversion is printed as it stands and takes no argument.
			put(&o, '%');
			put(&o, *fmt);
			break;
		}
	}
	// The terminator goes after the text, or into the last byte if the text was cut.
	if (size)
		buf[o.len < size ? o.len : size - 1] = '\0';
	return (int)o.len;
}

int user_snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = user_vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}
