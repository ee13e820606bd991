// The kernel's own C library functions, built under a prefix for the host
// and checked against the host's C library on tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
void *mirel_memcpy(void *dst, const void *src, size_t n);
void *mirel_memmove(void *dst, const void *src, size_t n);
void *mirel_memset(void *dst, int c, size_t n);
int mirel_memcmp(const void *a, const void *b, size_t n);
void *mirel_memchr(const void *s, int c, size_t n);
size_t mirel_strlen(const char *s);
size_t mirel_strnlen(const char *s, size_t maxlen);
int mirel_strcmp(const char *a, const char *b);
int mirel_strncmp(const char *a, const char *b, size_t n);
char *mirel_strchr(const char *s, int c);
char *mirel_strrchr(const char *s, int c);
char *mirel_strcpy(char *dst, const char *src);
char *mirel_strncpy(char *dst, const char *src, size_t n);
char *mirel_strdup(const char *s);
char *mirel_strndup(const char *s, size_t n);
unsigned long mirel_strtoul(const char *nptr, char **endptr, int base);
void mirel_qsort(void *base, size_t nmemb, size_t size,
		 int (*cmp)(const void *, const void *));
}

namespace {

int sign(int v)
{
	return (v > 0) - (v < 0);
}

std::vector<unsigned char> pattern(size_t n)
{
	std::vector<unsigned char> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = static_cast<unsigned char>(i * 7 + 3);
	return v;
}

// Every offset and length combination around word boundaries, in both
// directions of overlap.
TEST(libc_mem, copies_fills_and_moves_at_every_alignment)
{
	for (size_t len = 0; len <= 40; len++) {
		for (size_t so = 0; so < 9; so++) {
			for (size_t d_o = 0; d_o < 9; d_o++) {
				auto src = pattern(64);
				std::vector<unsigned char> a(64, 0xee), b(64, 0xee);

				mirel_memcpy(a.data() + d_o, src.data() + so, len);
				std::memcpy(b.data() + d_o, src.data() + so, len);
				ASSERT_EQ(a, b) << "memcpy len " << len << " so " << so << " do " << d_o;

				auto m1 = pattern(64), m2 = pattern(64);
				EXPECT_EQ(mirel_memmove(m1.data() + d_o + 8, m1.data() + so + 8, len),
					  m1.data() + d_o + 8);
				std::memmove(m2.data() + d_o + 8, m2.data() + so + 8, len);
				ASSERT_EQ(m1, m2) << "memmove len " << len << " so " << so << " do " << d_o;
			}
			std::vector<unsigned char> a(64, 1), b(64, 1);
			mirel_memset(a.data() + so, 0x1c5, len);
			std::memset(b.data() + so, 0x1c5, len);
			ASSERT_EQ(a, b) << "memset len " << len << " off " << so;
		}
	}
}

TEST(libc_mem, compares_and_searches_bytes_unsigned)
{
	const struct {
		const char *a, *b;
		size_t n;
	} cmps[] = {
		{"abc", "abd", 3}, {"abd", "abc", 3}, {"abc", "abc", 3}, {"\x80", "\x7f", 1},
		{"ab\0x", "ab\0y", 4}, {"xyz", "abc", 0},
	};
	for (const auto &c : cmps)
		EXPECT_EQ(sign(mirel_memcmp(c.a, c.b, c.n)), sign(std::memcmp(c.a, c.b, c.n)))
			<< c.a << " vs " << c.b;

	const char hay[] = "kernel\0heap\xff";
	for (int ch : {int('k'), int('e'), int('h'), 0, 0xff, 0x1ff, int('z')})
		EXPECT_EQ(mirel_memchr(hay, ch, sizeof(hay)), std::memchr(hay, ch, sizeof(hay)))
			<< ch;
	EXPECT_EQ(mirel_memchr(hay, 'h', 7), nullptr);
}

TEST(libc_str, lengths_compares_and_searches_match_the_host)
{
	const char *strs[] = {"", "a", "ab", "abc", "abd", "ab\xe9", "abcdefgh", "b"};

	for (const char *s : strs) {
		EXPECT_EQ(mirel_strlen(s), std::strlen(s));
		for (size_t n : {0, 1, 2, 3, 100})
			EXPECT_EQ(mirel_strnlen(s, n), strnlen(s, n));
		for (int ch : {int('a'), int('b'), int('c'), 0, 0xe9})
			EXPECT_EQ(mirel_strchr(s, ch), std::strchr(s, ch)) << s << " " << ch;
		for (int ch : {int('a'), int('b'), 0})
			EXPECT_EQ(mirel_strrchr(s, ch), std::strrchr(s, ch));
		for (const char *t : strs) {
			EXPECT_EQ(sign(mirel_strcmp(s, t)), sign(std::strcmp(s, t))) << s << " " << t;
			for (size_t n : {0, 1, 2, 3, 10})
				EXPECT_EQ(sign(mirel_strncmp(s, t, n)), sign(std::strncmp(s, t, n)))
					<< s << " " << t << " " << n;
		}
	}
	const char path[] = "/soc/uart@40010000";
	EXPECT_EQ(mirel_strrchr(path, '/'), path + 4);
}

TEST(libc_str, copies_pad_and_duplicate)
{
	char a[16], b[16];

	std::memset(a, 'x', sizeof(a));
	std::memset(b, 'x', sizeof(b));
	EXPECT_EQ(mirel_strcpy(a, "copy"), a);
	std::strcpy(b, "copy");
	EXPECT_EQ(std::string(a, 16), std::string(b, 16));

	for (size_t n : {0, 2, 4, 5, 12}) {
		std::memset(a, 'x', sizeof(a));
		std::memset(b, 'x', sizeof(b));
		EXPECT_EQ(mirel_strncpy(a, "abcd", n), a);
		std::strncpy(b, "abcd", n);
		EXPECT_EQ(std::string(a, 16), std::string(b, 16)) << n;
	}

	char *d = mirel_strdup("node");
	EXPECT_STREQ(d, "node");
	std::free(d);
	const struct {
		const char *s;
		size_t n;
		const char *expect;
	} ndups[] = {{"abcdef", 3, "abc"}, {"ab", 10, "ab"}, {"ab", 0, ""}};
	for (const auto &c : ndups) {
		char *p = mirel_strndup(c.s, c.n);
		EXPECT_STREQ(p, c.expect);
		std::free(p);
	}
}

TEST(libc_strtoul, parses_like_the_host)
{
	const struct {
		const char *s;
		int base;
	} cases[] = {
		{"0", 10}, {"123abc", 10}, {"  42", 10}, {"\t+17", 10}, {"-1", 10},
		{"0x1f", 16}, {"0X1F", 0}, {"1f", 16}, {"0x", 16}, {"0xg", 0}, {"017", 0},
		{"018", 0}, {"09", 8}, {"z", 36}, {"", 10}, {"-", 10}, {"abc", 10},
		{"18446744073709551615", 10}, {"18446744073709551616", 10},
		{"99999999999999999999999", 0}, {"-0x10", 0}, {"101", 2},
	};
	for (const auto &c : cases) {
		char *e1 = nullptr;
		char *e2 = nullptr;
		unsigned long v1 = mirel_strtoul(c.s, &e1, c.base);
		unsigned long v2 = std::strtoul(c.s, &e2, c.base);

		EXPECT_EQ(v1, v2) << '"' << c.s << "\" base " << c.base;
		EXPECT_EQ(e1 - c.s, e2 - c.s) << '"' << c.s << "\" base " << c.base;
	}
	EXPECT_EQ(mirel_strtoul("12", nullptr, 10), 12ul);
	for (int base : {-1, 1, 37}) {
		const char *s = "7";
		char *end = nullptr;

		EXPECT_EQ(mirel_strtoul(s, &end, base), 0ul) << base;
		EXPECT_EQ(end, s) << base;
	}
}

int cmp_u32(const void *a, const void *b)
{
	uint32_t x = *static_cast<const uint32_t *>(a);
	uint32_t y = *static_cast<const uint32_t *>(b);

	return (x > y) - (x < y);
}

TEST(libc_qsort, sorts_any_size_and_element_width)
{
	std::mt19937 rng(99);

	for (size_t n : {0, 1, 2, 3, 10, 100, 1001}) {
		std::vector<uint32_t> v(n);
		for (auto &x : v)
			x = rng() % 50;	// plenty of duplicates
		auto expect = v;
		std::sort(expect.begin(), expect.end());
		mirel_qsort(v.data(), n, sizeof(uint32_t), cmp_u32);
		EXPECT_EQ(v, expect) << n;
	}

	// Wide elements move whole.
	struct rec {
		uint32_t key;
		char tag[13];
	};
	std::vector<rec> r(50);
	for (size_t i = 0; i < r.size(); i++) {
		r[i].key = rng();
		snprintf(r[i].tag, sizeof(r[i].tag), "%u", r[i].key);
	}
	mirel_qsort(r.data(), r.size(), sizeof(rec), cmp_u32);
	for (size_t i = 0; i < r.size(); i++) {
		EXPECT_EQ(std::to_string(r[i].key), r[i].tag);
		if (i)
			EXPECT_LE(r[i - 1].key, r[i].key);
	}
}

} // namespace
