// The kernel's formatter, shared by snprintk and the kernel's snprintf family.
#include <limits.h>
#include <stdint.h>
#include <printk.h>
#include <tee_api_types.h>

namespace {

enum class length { none, half, wide };

struct spec {
	bool left = false;
	bool plus = false;
	bool space = false;
	bool alt = false;
	bool zero = false;
	int width = 0;
	int prec = -1;		// -1: no precision
	length len = length::none;
};

// Counts every character the output needs; stores only those that fit
// before the terminating NUL.
class sink {
public:
	sink(char *buf, size_t size) : buf_(buf), size_(size) {}

	void put(char c)
	{
		// Adding to count_ instead of subtracting from size_ keeps size 0 from wrapping: 1 < 0 is
		// false, so nothing is stored.
		if (buf_ && count_ + 1 < size_)
			buf_[count_] = c;
		count_++;
	}

	void repeat(char c, int n)
	{
		for (int i = 0; i < n; i++)
			put(c);
	}

	size_t count() const { return count_; }

	int finish()
	{
		// With size 4, two counted characters put the NUL at index 2 and six put it at index 3.
		// Size 0 leaves the buffer untouched.
		if (buf_ && size_)
			buf_[count_ < size_ - 1 ? count_ : size_ - 1] = '\0';
		return count_ > INT_MAX ? -1 : (int)count_;
	}

private:
	char *buf_;
	size_t size_;
	size_t count_ = 0;
};

constexpr char hex_lower[] = "0123456789abcdef";
constexpr char hex_upper[] = "0123456789ABCDEF";

// Writes the digits of v in base into buf backwards from its end; returns
// the first digit.
char *ksprintn(char (&buf)[KPRINTF_BUFSIZE], uint64_t v, unsigned int base, bool upper)
{
	const char *digits = upper ? hex_upper : hex_lower;
	char *p = buf + sizeof(buf);

	// The loop runs at least once, so 0 yields the digit "0". No NUL is written: the caller gets
	// the length from the distance to the buffer's end.
	do {
		*--p = digits[v % base];
		v /= base;
	} while (v);
	return p;
}

void emit_padded(sink &out, const spec &s, const char *str, int n)
{
	int pad = s.width > n ? s.width - n : 0;

	if (!s.left)
		out.repeat(' ', pad);
	for (int i = 0; i < n; i++)
		out.put(str[i]);
	if (s.left)
		out.repeat(' ', pad);
}

// Emits space padding, sign, prefix, zeros and digits in that order. For "%+06d" with 42 the body
// is 3 wide, the pad of 3 turns into zeros, and the output is "+00042".
void emit_number(sink &out, const spec &s, uint64_t mag, bool negative, unsigned int base,
		 bool upper, bool force_hex_prefix, bool is_signed)
{
	char nbuf[KPRINTF_BUFSIZE];
	char *digits = ksprintn(nbuf, mag, base, upper);
	int ndigits = (int)(nbuf + sizeof(nbuf) - digits);
	char sign = 0;
	const char *prefix = "";
	int zeros = 0;

	// C rule: a zero value with precision 0 has no digits.
	if (s.prec == 0 && mag == 0 && !force_hex_prefix)
		ndigits = 0;
	if (s.prec > ndigits)
		zeros = s.prec - ndigits;

	if (is_signed) {
		if (negative)
			sign = '-';
		else if (s.plus)
			sign = '+';
		else if (s.space)
			sign = ' ';
	}
	// A zero value gets no prefix from '#', but a pointer does, giving "0x0". In octal the prefix
	// is skipped if a leading zero is already there: 8 becomes "010", while 0 stays "0".
	if (force_hex_prefix || (s.alt && base == 16 && mag))
		prefix = upper ? "0X" : "0x";
	else if (s.alt && base == 8 && !zeros && (!ndigits || digits[0] != '0'))
		prefix = "0";

	int plen = sign ? 1 : 0;

	for (const char *p = prefix; *p; p++)
		plen++;
	int body = plen + zeros + ndigits;
	int pad = s.width > body ? s.width - body : 0;

	// Left adjustment or an explicit precision cancels the zero flag. The padding moves into zeros
	// so that it lands after the sign and prefix, not before them.
	if (s.zero && !s.left && s.prec < 0) {
		zeros += pad;
		pad = 0;
	}
	if (!s.left)
		out.repeat(' ', pad);
	if (sign)
		out.put(sign);
	for (const char *p = prefix; *p; p++)
		out.put(*p);
	out.repeat('0', zeros);
	for (int i = 0; i < ndigits; i++)
		out.put(digits[i]);
	if (s.left)
		out.repeat(' ', pad);
}

// Builds the 36-character text form, 32 hex digits and 4 hyphens, in a local buffer first so that
// width and left adjustment apply to it as a whole.
void emit_uuid(sink &out, const spec &s, const TEE_UUID *u)
{
	char ubuf[KPRINTF_BUFSIZE];
	int n = 0;
	auto hex = [&](uint64_t v, int digits) {
		for (int i = digits - 1; i >= 0; i--)
			ubuf[n++] = hex_lower[(v >> (4 * i)) & 0xf];
	};

	hex(u->timeLow, 8);
	ubuf[n++] = '-';
	hex(u->timeMid, 4);
	ubuf[n++] = '-';
	hex(u->timeHiAndVersion, 4);
	ubuf[n++] = '-';
	for (int i = 0; i < 8; i++) {
		if (i == 2)
			ubuf[n++] = '-';
		hex(u->clockSeqAndNode[i], 2);
	}
	emit_padded(out, s, ubuf, n);
}

int64_t signed_arg(va_list &ap, length len)
{
	switch (len) {
	case length::half:
		// Variadic arguments narrower than int arrive promoted, so the value is fetched as int and
		// then narrowed: 65535 reads as -1.
		return (int16_t)va_arg(ap, int);
	case length::wide:
		return va_arg(ap, int64_t);
	default:
		return va_arg(ap, int);
	}
}

uint64_t unsigned_arg(va_list &ap, length len)
{
	switch (len) {
	case length::half:
		return (uint16_t)va_arg(ap, unsigned int);
	case length::wide:
		return va_arg(ap, uint64_t);
	default:
		return va_arg(ap, unsigned int);
	}
}

// Parses flags, width, precision and length after a '%'; returns the
// conversion character's position.
const char *parse_spec(const char *f, va_list &ap, spec &s)
{
	// Flags may come in any order and repeat. A leading '0' is taken here, so "%08x" sets zero and
	// leaves 8 for the width.
	for (;; f++) {
		if (*f == '-')
			s.left = true;
		else if (*f == '+')
			s.plus = true;
		else if (*f == ' ')
			s.space = true;
		else if (*f == '#')
			s.alt = true;
		else if (*f == '0')
			s.zero = true;
		else
			break;
	}

	if (*f == '*') {
		int w = va_arg(ap, int);

		if (w < 0) {
			s.left = true;
			// Negating INT_MIN overflows; no real width is that large.
			w = w == INT_MIN ? INT_MAX : -w;
		}
		s.width = w;
		f++;
	} else {
		// Saturates instead of overflowing: below INT_MAX / 10 = 214748364, another digit gives at
		// most 2147483639, which still fits.
		for (; *f >= '0' && *f <= '9'; f++)
			s.width = s.width < INT_MAX / 10 ? s.width * 10 + (*f - '0') : INT_MAX;
	}

	if (*f == '.') {
		f++;
		// A '.' without digits means precision 0, which differs from no precision at all.
		s.prec = 0;
		if (*f == '*') {
			int p = va_arg(ap, int);

			// A negative precision argument counts as none given.
			s.prec = p < 0 ? -1 : p;
			f++;
		} else {
			for (; *f >= '0' && *f <= '9'; f++)
				s.prec = s.prec < INT_MAX / 10 ? s.prec * 10 + (*f - '0') : INT_MAX;
		}
	}

	if (*f == 'h') {
		s.len = length::half;
		f++;
		if (*f == 'h')
			f++;
	} else if (*f == 'l') {
		// The wide lengths are all fetched as 64-bit values, which relies on long, size_t and
		// ptrdiff_t having that size.
		s.len = length::wide;
		f++;
		if (*f == 'l')
			f++;
	} else if (*f == 'q' || *f == 'j' || *f == 't' || *f == 'z') {
		s.len = length::wide;
		f++;
	}
	return f;
}

}  // namespace

// Copies plain text to the sink and hands each '%' to parse_spec, then fetches the argument for
// the conversion and emits it. The result is the length the full output needs, even when the
// buffer was too small. ext turns on the "%pUl" UUID form.
extern "C" int __vsnprintf(char *buf, size_t size, const char *fmt, va_list args, bool ext)
{
	sink out(buf, size);
	va_list ap;

	// The helpers take the list by reference, so each fetch advances this one copy. A va_list
	// parameter may have decayed to a pointer, which could not bind to that reference.
	va_copy(ap, args);
	for (const char *f = fmt; *f; f++) {
		if (*f != '%') {
			out.put(*f);
			continue;
		}

		spec s;

		// Leaves f on the conversion character; the loop's own increment then steps past it.
		f = parse_spec(f + 1, ap, s);
		switch (*f) {
		case '\0':
			// A lone '%' ends the format; do not read past it.
			f--;
			break;
		case 'd':
		case 'i': {
			int64_t v = signed_arg(ap, s.len);
			// Negating after the cast to unsigned keeps INT64_MIN defined: its magnitude comes out
			// as 2^63.
			uint64_t mag = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;

			emit_number(out, s, mag, v < 0, 10, false, false, true);
			break;
		}
		case 'D':
		case 'O':
		case 'U':
		case 'u':
		case 'o':
		case 'x':
		case 'X': {
			if (*f == 'D' || *f == 'O' || *f == 'U')
				s.len = length::wide;
			if (*f == 'D') {
				int64_t v = (int64_t)unsigned_arg(ap, s.len);
				uint64_t mag = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;

				emit_number(out, s, mag, v < 0, 10, false, false, true);
				break;
			}
			unsigned int base = 10;

			if (*f == 'o' || *f == 'O')
				base = 8;
			else if (*f == 'x' || *f == 'X')
				base = 16;
			emit_number(out, s, unsigned_arg(ap, s.len), false, base, *f == 'X', false,
				    false);
			break;
		}
		case 'c': {
			char c = (char)va_arg(ap, int);

			// The explicit length lets a NUL character through as output.
			emit_padded(out, s, &c, 1);
			break;
		}
		case 's': {
			const char *str = va_arg(ap, const char *);
			int n = 0;

			if (!str)
				str = "(null)";
			// Never look past the precision: the string may not be terminated.
			while ((s.prec < 0 || n < s.prec) && str[n] && n < INT_MAX)
				n++;
			emit_padded(out, s, str, n);
			break;
		}
		case 'p': {
			void *p = va_arg(ap, void *);

			// The tests run left to right, so f[2] is read only after f[1] matched and the
			// format's end is not passed. A null pointer takes the plain path below, with "Ul"
			// printed as text.
			if (ext && f[1] == 'U' && f[2] == 'l' && p) {
				emit_uuid(out, s, (const TEE_UUID *)p);
				f += 2;
				break;
			}
			// Dropping the precision keeps the zero flag effective for pointers.
			s.prec = -1;
			emit_number(out, s, (uintptr_t)p, false, 16, false, true, false);
			break;
		}
		case 'n': {
			// This is the count the output needs so far, including characters that did not fit.
			size_t n = out.count();

			if (s.len == length::half)
				*va_arg(ap, int16_t *) = (int16_t)n;
			else if (s.len == length::wide)
				*va_arg(ap, int64_t *) = (int64_t)n;
			else
				*va_arg(ap, int *) = (int)n;
			break;
		}
		// "%%" ends up here and prints one '%'. An unknown conversion prints its own character and
		// fetches no value.
		default:
			out.put(*f);
			break;
		}
	}
	va_end(ap);
	return out.finish();
}

extern "C" int vsnprintk(char *buf, size_t size, const char *fmt, va_list ap)
{
	return __vsnprintf(buf, size, fmt, ap, true);
}

extern "C" int snprintk(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	int r = __vsnprintf(buf, size, fmt, ap, true);
	va_end(ap);
	return r;
}

// The kernel image carries its own C library names for the static
// libraries linked into it; host tests keep the host's.
#ifndef MIREL_HOST_TEST
extern "C" int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
{
	// Without ext, "%pUl" prints a pointer followed by the letters "Ul".
	return __vsnprintf(buf, size, fmt, ap, false);
}

extern "C" int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	int r = __vsnprintf(buf, size, fmt, ap, false);
	va_end(ap);
	return r;
}
#endif
