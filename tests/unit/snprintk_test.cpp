// The kernel formatter and strlcpy against exact output.
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <printk.h>
#include <strlcpy.h>
#include <tee_api_types.h>

// The table exercises conversions the host's format checker does not know.
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

namespace {

// Neighbouring bytes all differ, so a swapped field or a wrong byte order shows in the text. The
// first two of the eight trailing bytes form the fourth group, "0123". It sits at namespace scope
// so that the captureless lambdas in the table can take its address.
const TEE_UUID test_uuid = { 0x12345678, 0x9abc, 0xdef0,
			     { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef } };

// The kernel's snprintf: the same engine without the UUID extension.
int std_snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	// With false, %pUl is a plain %p followed by the literal text "Ul". The argument is then
	// printed as a number and not read through, which lets the table pass 0x1234 and expect
	// "0x1234Ul".
	int r = __vsnprintf(buf, size, fmt, ap, false);
	va_end(ap);
	return r;
}

// ret is the length of the full result without its terminator, even when size cuts it, while out
// is what the buffer holds. "truncated" has size 4, ret 6 and out "abc".
struct fmt_case {
	const char *name;
	std::function<int(char *, size_t)> call;
	size_t size;
	int ret;
	const char *out;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of fmt_case. Without
// it a failure would dump the struct's raw bytes.
void PrintTo(const fmt_case &c, std::ostream *os) { *os << c.name; }

class SnprintkTest : public testing::TestWithParam<fmt_case> {};

TEST_P(SnprintkTest, Output)
{
	const fmt_case &c = GetParam();
	char buf[128];

	// The filler makes a write beyond the given size visible. The largest size in the table is 64,
	// so buf[c.size] stays inside the array.
	memset(buf, 'Z', sizeof(buf));
	ASSERT_LE(c.size, sizeof(buf));
	EXPECT_EQ(c.call(buf, c.size), c.ret);
	// With size 0 nothing is written, not even a terminator, so there is no string to compare and
	// only the return value counts.
	if (c.size) {
		EXPECT_STREQ(buf, c.out);
		// Nothing past the buffer's given size is touched.
		EXPECT_EQ(buf[c.size], 'Z');
	}
}

// The lambda captures nothing, so the arguments must be constants or objects at namespace scope.
// The format travels as the first of the variadic arguments.
#define CASE(name, size, ret, out, ...) \
	fmt_case{ name, [](char *b, size_t n) { return snprintk(b, n, __VA_ARGS__); }, size, ret, out }

// Some rows pin sizes that differ from the usual C ones: %hhu keeps 0x1ff as 511, where an 8-bit
// cut would give 255, and %D, %O and %U take long values. %hd does cut to 16 bits, so 65537 prints
// as 1.
const fmt_case fmt_cases[] = {
	CASE("truncated", 4, 6, "abc", "%s", "abcdef"),
	CASE("exact_fit", 7, 6, "abcdef", "%s", "abcdef"),
	CASE("size_one", 1, 3, "", "abc"),
	fmt_case{ "null_buffer", [](char *, size_t) { return snprintk(nullptr, 0, "%d-%s", 42, "xy"); },
		  0, 5, "" },
	fmt_case{ "size_zero", [](char *b, size_t) { return snprintk(b, 0, "abc"); }, 0, 3, "" },
	CASE("uuid", 64, 36, "12345678-9abc-def0-0123-456789abcdef", "%pUl", &test_uuid),
	CASE("uuid_width", 64, 40, "    12345678-9abc-def0-0123-456789abcdef", "%40pUl", &test_uuid),
	CASE("uuid_then_text", 64, 38, "12345678-9abc-def0-0123-456789abcdef!?", "%pUl!?", &test_uuid),
	fmt_case{ "uuid_off_in_snprintf",
		  [](char *b, size_t n) { return std_snprintf(b, n, "%pUl", (void *)0x1234); }, 64, 8,
		  "0x1234Ul" },
	CASE("null_string", 64, 6, "(null)", "%s", (char *)nullptr),
	CASE("null_pointer", 64, 3, "0x0", "%p", (void *)nullptr),
	CASE("pointer", 64, 14, "0xdeadbeef0042", "%p", (void *)0xdeadbeef0042),
	CASE("float_letter", 64, 1, "f", "%f"),
	CASE("percent", 64, 3, "a%b", "a%%b"),
	CASE("lone_percent_at_end", 64, 2, "ab", "ab%"),
	CASE("char", 64, 3, "[x]", "[%c]", 'x'),
	CASE("width", 64, 5, "   42", "%5d", 42),
	CASE("left", 64, 6, "42   |", "%-5d|", 42),
	CASE("zero_pad", 64, 5, "-0042", "%05d", -42),
	CASE("zero_ignored_left", 64, 5, "42   ", "%-05d", 42),
	CASE("zero_ignored_with_precision", 64, 8, "     007", "%08.3d", 7),
	CASE("precision", 64, 3, "007", "%.3d", 7),
	CASE("plus", 64, 3, "+42", "%+d", 42),
	CASE("space", 64, 3, " 42", "% d", 42),
	CASE("plus_beats_space", 64, 3, "+42", "%+ d", 42),
	CASE("int_min", 64, 11, "-2147483648", "%d", INT_MIN),
	CASE("i_conversion", 64, 2, "-5", "%i", -5),
	CASE("unsigned", 64, 10, "4294967295", "%u", UINT_MAX),
	CASE("hex_alt_zero", 64, 7, "ff FF 0", "%x %X %#x", 255, 255, 0),
	CASE("hex_alt", 64, 9, "0xff 0XFF", "%#x %#X", 255, 255),
	CASE("octal", 64, 6, "10 010", "%o %#o", 8, 8),
	CASE("octal_alt_zero", 64, 1, "0", "%#o", 0),
	CASE("alt_hex_zero_pad", 64, 8, "0x0000ff", "%#08x", 255),
	CASE("long", 64, 20, "-9223372036854775808", "%ld", (long)INT64_MIN),
	CASE("long_long_hex", 64, 16, "ffffffffffffffff", "%llx", (unsigned long long)UINT64_MAX),
	CASE("q_length", 64, 20, "18446744073709551615", "%qu", (unsigned long long)UINT64_MAX),
	CASE("jtz_lengths", 64, 32, "4294967296 4294967297 4294967298", "%ju %tu %zu",
	     (uintmax_t)0x100000000, (ptrdiff_t)0x100000001, (size_t)0x100000002),
	CASE("half", 64, 1, "1", "%hd", 65537),
	CASE("half_half_is_16_bit", 64, 3, "511", "%hhu", 0x1ff),
	CASE("capital_conversions", 64, 26, "-4294967296 20000000000 -1", "%D %O %D",
	     (long)-0x100000000, (unsigned long)0x80000000, -1L),
	CASE("capital_u", 64, 10, "4294967296", "%U", (unsigned long)0x100000000),
	CASE("star_width", 64, 4, "  ab", "%*s", 4, "ab"),
	CASE("negative_star_width", 64, 4, "ab  ", "%*s", -4, "ab"),
	CASE("negative_star_precision", 64, 3, "abc", "%.*s", -1, "abc"),
	CASE("string_precision", 64, 2, "ab", "%.2s", "abcdef"),
	CASE("string_width", 64, 6, "ab   |", "%-5s|", "ab"),
	CASE("zero_precision_zero", 64, 2, "[]", "[%.0d]", 0),
	CASE("unknown_conversion", 64, 2, "yk", "%yk"),
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Conversions, SnprintkTest, testing::ValuesIn(fmt_cases),
			 [](const testing::TestParamInfo<fmt_case> &i) { return i.param.name; });

TEST(Snprintk, PrecisionStopsBeforeUnterminatedBytes)
{
	// There is no terminator here: the formatter must stop at the precision, since looking for a
	// zero byte would read past the array.
	const char raw[3] = { 'a', 'b', 'c' };
	char buf[8];

	EXPECT_EQ(snprintk(buf, sizeof(buf), "%.3s", raw), 3);
	EXPECT_STREQ(buf, "abc");
}

TEST(Snprintk, CountDirectiveStoresCharactersSoFar)
{
	char buf[32];
	int n = 0;
	int16_t h = 0;
	int64_t l = 0;

	// The counts include padding: "abc" gives 3, the five columns of %5d give 8, and the "!" gives
	// 9. The h and l lengths must match the 16-bit and 64-bit targets.
	snprintk(buf, sizeof(buf), "abc%n%5d%hn!%ln", &n, 7, &h, &l);
	EXPECT_EQ(n, 3);
	EXPECT_EQ(h, 8);
	EXPECT_EQ(l, 9);
	EXPECT_STREQ(buf, "abc    7!");
}

struct strlcpy_case {
	const char *src;
	size_t size;
	const char *dst;
};

TEST(Strlcpy, CopiesBoundedAndTerminates)
{
	// size counts the terminator: 6 just holds "hello", 5 leaves "hell", and 1 leaves only the
	// terminator.
	const strlcpy_case cases[] = {
		{ "hello", 16, "hello" },
		{ "hello", 6, "hello" },
		{ "hello", 5, "hell" },
		{ "hello", 1, "" },
		{ "", 4, "" },
	};

	for (const strlcpy_case &c : cases) {
		char buf[16];

		memset(buf, 'Z', sizeof(buf));
		// The result is the source length whatever the size, so a result not below size means the
		// copy was cut: size 5 returns 5.
		EXPECT_EQ(strlcpy(buf, c.src, c.size), strlen(c.src)) << c.src << " " << c.size;
		EXPECT_STREQ(buf, c.dst) << c.src << " " << c.size;
	}

	// Size 0 leaves no room even for a terminator, so the byte must survive.
	char untouched = 'Z';

	EXPECT_EQ(strlcpy(&untouched, "abc", 0), 3u);
	EXPECT_EQ(untouched, 'Z');
}

}  // namespace
