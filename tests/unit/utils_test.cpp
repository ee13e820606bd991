// Kernel utilities: handle database, reference counts, buffer range tests,
// bisect, constant-time compare, zeroing, string copy, sorts and atomics.
#include <atomic.h>
#include <bisect.h>
#include <kernel/handle.h>
#include <kernel/refcount.h>
#include <kernel/tee_misc.h>
#include <qsort_helpers.h>
#include <string_ext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(handle_db, hands_out_lowest_free_handle_and_doubles_when_full)
{
	struct handle_db db = HANDLE_DB_INITIALIZER;
	int objs[6];

	EXPECT_TRUE(handle_db_is_empty(&db));
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(handle_get(&db, &objs[i]), i);
	EXPECT_EQ(db.max_ptrs, 4u);
	EXPECT_EQ(handle_get(&db, &objs[4]), 4);
	EXPECT_EQ(db.max_ptrs, 8u);
	for (size_t i = 5; i < db.max_ptrs; i++)
		EXPECT_EQ(db.ptrs[i], nullptr) << "new slot " << i << " not cleared";

	EXPECT_EQ(handle_put(&db, 1), &objs[1]);
	EXPECT_EQ(handle_lookup(&db, 1), nullptr);
	EXPECT_EQ(handle_get(&db, &objs[5]), 1);
	EXPECT_EQ(handle_lookup(&db, 1), &objs[5]);
	EXPECT_FALSE(handle_db_is_empty(&db));

	static std::vector<void *> destroyed;
	destroyed.clear();
	handle_db_destroy(&db, [](void *p) { destroyed.push_back(p); });
	EXPECT_EQ(destroyed.size(), 5u);
	EXPECT_EQ(db.ptrs, nullptr);
	EXPECT_EQ(db.max_ptrs, 0u);
	EXPECT_TRUE(handle_db_is_empty(&db));
}

TEST(handle_db, invalid_arguments)
{
	struct handle_db db = HANDLE_DB_INITIALIZER;
	int obj;

	EXPECT_EQ(handle_get(nullptr, &obj), -1);
	EXPECT_EQ(handle_get(&db, nullptr), -1);
	EXPECT_EQ(handle_get(&db, &obj), 0);
	for (int h : {-1, 4, INT_MAX}) {
		EXPECT_EQ(handle_put(&db, h), nullptr) << h;
		EXPECT_EQ(handle_lookup(&db, h), nullptr) << h;
	}
	EXPECT_EQ(handle_put(nullptr, 0), nullptr);
	EXPECT_EQ(handle_lookup(nullptr, 0), nullptr);
	EXPECT_TRUE(handle_db_is_empty(nullptr));
	handle_db_destroy(nullptr, nullptr);
	handle_db_destroy(&db, nullptr);
	EXPECT_EQ(db.ptrs, nullptr);
}

TEST(refcount, zero_cannot_be_revived_and_last_put_is_reported)
{
	struct refcount r;

	refcount_set(&r, 0);
	EXPECT_FALSE(refcount_inc(&r));
	EXPECT_EQ(refcount_val(&r), 0u);

	refcount_set(&r, 1);
	EXPECT_TRUE(refcount_inc(&r));
	EXPECT_EQ(refcount_val(&r), 2u);
	EXPECT_FALSE(refcount_dec(&r));
	EXPECT_TRUE(refcount_dec(&r));
	EXPECT_EQ(refcount_val(&r), 0u);
}

TEST(refcount, misuse_stops)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			struct refcount r;
			refcount_set(&r, 0);
			refcount_dec(&r);
		},
		"'oval'");
	EXPECT_DEATH(
		{
			struct refcount r;
			refcount_set(&r, UINT_MAX);
			refcount_inc(&r);
		},
		"refcount overflow");
}

TEST(refcount, concurrent_gets_and_puts_balance)
{
	struct refcount r;
	refcount_set(&r, 1);

	auto worker = [&r] {
		for (int i = 0; i < 100000; i++) {
			ASSERT_TRUE(refcount_inc(&r));
			ASSERT_FALSE(refcount_dec(&r));
		}
	};
	std::thread a(worker), b(worker);
	a.join();
	b.join();
	EXPECT_EQ(refcount_val(&r), 1u);
	EXPECT_TRUE(refcount_dec(&r));
}

TEST(tee_misc, buffer_range_tests)
{
	const paddr_t top = UINT64_MAX;
	const struct {
		paddr_t b;
		paddr_size_t bl;
		paddr_t a;
		paddr_size_t al;
		bool inside, outside, intersect;
	} cases[] = {
		{0x1000, 0, 0x1000, 0x100, false, false, false},	// empty buffer
		{0x1000, 0x10, 0x1000, 0, false, false, false},		// empty area
		{0x1000, 0x100, 0x1000, 0x100, true, false, true},	// same range
		{0x10f0, 0x10, 0x1000, 0x100, true, false, true},	// ends at last byte
		{0x10f0, 0x11, 0x1000, 0x100, false, false, true},	// one byte past
		{0x0ff0, 0x10, 0x1000, 0x100, false, true, false},	// ends just below
		{0x0ff0, 0x11, 0x1000, 0x100, false, false, true},	// first byte shared
		{0x1100, 0x10, 0x1000, 0x100, false, true, false},	// starts just above
		{0x0f00, 0x300, 0x1000, 0x100, false, false, true},	// covers the area
		{top - 0xf, 0x10, top - 0xff, 0x100, true, false, true}, // up to the top
		{top - 0xf, 0x11, 0, 0x100, false, false, false},	// wraps
		{0x10, 0x10, top - 0xf, 0x20, false, false, false},	// area wraps
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(::testing::Message() << std::hex << c.b << "+" << c.bl << " in "
						  << c.a << "+" << c.al);
		EXPECT_EQ(core_is_buffer_inside(c.b, c.bl, c.a, c.al), c.inside);
		EXPECT_EQ(core_is_buffer_outside(c.b, c.bl, c.a, c.al), c.outside);
		EXPECT_EQ(core_is_buffer_intersect(c.b, c.bl, c.a, c.al), c.intersect);
	}
}

int cmp_int(const void *key, const void *elem)
{
	int k = *static_cast<const int *>(key);
	int e = *static_cast<const int *>(elem);

	return (k > e) - (k < e);
}

TEST(bisect, finds_every_element_and_nothing_between)
{
	// Every array length up to 33, odd values only.
	for (size_t n = 1; n <= 33; n++) {
		std::vector<int> v(n);
		for (size_t i = 0; i < n; i++)
			v[i] = 2 * i + 1;
		for (int key = -1; key <= (int)(2 * n + 1); key++) {
			const void *r = bisect_equal(v.data(), n, sizeof(int), &key, cmp_int);

			if (key > 0 && key < (int)(2 * n) && key % 2)
				EXPECT_EQ(r, &v[key / 2]) << "n " << n << " key " << key;
			else
				EXPECT_EQ(r, nullptr) << "n " << n << " key " << key;
		}
	}
	int key = 1;
	EXPECT_EQ(bisect_equal(nullptr, 3, sizeof(int), &key, cmp_int), nullptr);
	EXPECT_EQ(bisect_equal(&key, 0, sizeof(int), &key, cmp_int), nullptr);

	const int dups[] = {1, 2, 2, 2, 2, 3};
	key = 2;
	EXPECT_EQ(*static_cast<const int *>(bisect_equal(dups, 6, sizeof(int), &key, cmp_int)), 2);
}

TEST(consttime_memcmp, orders_like_an_unsigned_byte_compare)
{
	const struct {
		const char *a, *b;
		size_t n;
		int expect;
	} cases[] = {
		{"ab", "ac", 2, -1}, {"ac", "ab", 2, 1}, {"ab", "ab", 2, 0},
		{"ab", "cd", 0, 0},
		{"b\x01", "a\xff", 2, 1},	// the first difference decides
		{"\x80", "\x7f", 1, 1},		// bytes are unsigned
		{"abcx", "abcy", 3, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(consttime_memcmp(c.a, c.b, c.n), c.expect) << c.a << " vs " << c.b;

	std::mt19937 rng(7);
	for (int i = 0; i < 1000; i++) {
		unsigned char x[8], y[8];
		for (int j = 0; j < 8; j++) {
			x[j] = rng() % 4;
			y[j] = rng() % 4;
		}
		int m = memcmp(x, y, 8);
		EXPECT_EQ(consttime_memcmp(x, y, 8), (m > 0) - (m < 0));
	}
}

TEST(string_ext, memzero_explicit_and_nex_strdup)
{
	unsigned char key[37];
	std::memset(key, 0xa7, sizeof(key));
	memzero_explicit(key + 1, 35);
	EXPECT_EQ(key[0], 0xa7);
	EXPECT_TRUE(std::all_of(key + 1, key + 36, [](unsigned char v) { return !v; }));
	EXPECT_EQ(key[36], 0xa7);

	const char *s = "secure world";
	char *d = nex_strdup(s);
	ASSERT_NE(d, nullptr);
	EXPECT_NE(d, s);
	EXPECT_STREQ(d, s);
	std::free(d);
}

TEST(qsort_helpers, sort_extreme_values_ascending)
{
	int ints[] = {5, INT_MIN, -1, INT_MAX, 0, INT_MIN, 7, -7};
	qsort_int(ints, std::size(ints));
	EXPECT_TRUE(std::is_sorted(std::begin(ints), std::end(ints)));
	EXPECT_EQ(ints[0], INT_MIN);
	EXPECT_EQ(ints[7], INT_MAX);

	unsigned long uls[] = {1, ULONG_MAX, 0, 1UL << 63, 42, (1UL << 63) - 1};
	qsort_ul(uls, std::size(uls));
	EXPECT_TRUE(std::is_sorted(std::begin(uls), std::end(uls)));
	EXPECT_EQ(uls[5], ULONG_MAX);

	int a = INT_MIN, b = 1;
	EXPECT_EQ(qsort_cmp_int(&a, &b), -1);
	EXPECT_EQ(qsort_cmp_int(&b, &a), 1);
	EXPECT_EQ(qsort_cmp_int(&a, &a), 0);
	unsigned long x = ULONG_MAX, y = 0;
	EXPECT_EQ(qsort_cmp_ul(&x, &y), 1);
}

TEST(atomic32, returns_new_value_and_counts_across_cores)
{
	volatile uint32_t v = 0;

	EXPECT_EQ(atomic_dec32(&v), UINT32_MAX);
	EXPECT_EQ(atomic_inc32(&v), 0u);
	EXPECT_EQ(atomic_inc32(&v), 1u);

	auto worker = [&v] {
		for (int i = 0; i < 100000; i++)
			atomic_inc32(&v);
	};
	std::thread a(worker), b(worker);
	a.join();
	b.join();
	EXPECT_EQ(v, 200001u);
}

} // namespace
