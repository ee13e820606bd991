// The bignum glue: LibTomCrypt's math descriptor over Mbed TLS checked
// against OpenSSL's BIGNUM, the pool rules of the limbs, the kernel bignum
// interface, the random source and crypto start-up; RSA and ECDSA through
// the whole glue, cross-checked with OpenSSL.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <crypto/crypto.h>
#include <gtest/gtest.h>
#include <mempool.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <tomcrypt.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../core/lib/libtomcrypt/mpi_mem.h"
#include "fake_crypto_env.h"
#include "fake_heap_env.h"

namespace {

// The descriptor table and the pool are process-wide, so start-up runs once here, before the first
// test. CryptoInit relies on it having already happened.
class BignumEnv : public ::testing::Environment {
public:
	void SetUp() override { ASSERT_EQ(crypto_init(), TEE_SUCCESS); }
};
// The static initialiser registers the environment before main runs the tests; GoogleTest takes
// ownership of the pointer and deletes it.
const auto *env = ::testing::AddGlobalTestEnvironment(new BignumEnv);

using bn_ptr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// BN_hex2bn allocates the number because b starts as null, and it accepts a leading minus sign,
// which is how the tables write negative values.
bn_ptr bn_hex(const char *hex)
{
	BIGNUM *b = nullptr;

	BN_hex2bn(&b, hex);
	return bn_ptr(b, BN_free);
}

// A LibTomCrypt integer from the glue, released on scope exit.
struct ltc_int {
	// Stays null if init fails, which the destructor checks before it releases anything.
	void *v = nullptr;

	ltc_int() { EXPECT_EQ(ltc_mp.init(&v), CRYPT_OK); }
	explicit ltc_int(const BIGNUM *b) : ltc_int() { set(b); }
	~ltc_int()
	{
		if (v)
			ltc_mp.deinit(v);
	}
	// A copy would share v, and both destructors would release the same number.
	ltc_int(const ltc_int &) = delete;
	ltc_int &operator=(const ltc_int &) = delete;

	// The byte import carries only the magnitude, so the sign is put back with neg. The extra byte
	// keeps the buffer non-empty for zero, whose length is 0. A failed ASSERT leaves set() only,
	// not the calling test.
	void set(const BIGNUM *b)
	{
		std::vector<unsigned char> buf(BN_num_bytes(b) + 1);
		int n = BN_bn2bin(b, buf.data());

		ASSERT_EQ(ltc_mp.unsigned_read(v, buf.data(), n), CRYPT_OK);
		if (BN_is_negative(b))
			ASSERT_EQ(ltc_mp.neg(v, v), CRYPT_OK);
	}
	// Converts back through magnitude bytes and takes the sign from the mbedtls_mpi field s.
	// BN_set_negative ignores a request to make zero negative, so a negative zero would not show
	// up in this conversion; UnaryAndConversions checks s directly for that reason.
	bn_ptr get() const
	{
		std::vector<unsigned char> buf(ltc_mp.unsigned_size(v) + 1);

		EXPECT_EQ(ltc_mp.unsigned_write(v, buf.data()), CRYPT_OK);
		BIGNUM *b = BN_bin2bn(buf.data(), (int)ltc_mp.unsigned_size(v), nullptr);

		BN_set_negative(b, ((mbedtls_mpi *)v)->s < 0);
		return bn_ptr(b, BN_free);
	}
	mbedtls_mpi *mpi() const { return (mbedtls_mpi *)v; }
};

// Comparing text makes a failed check print both numbers. The string from BN_bn2hex belongs to the
// caller, so it is copied and then freed.
std::string hex_of(const BIGNUM *b)
{
	char *s = BN_bn2hex(b);
	std::string r(s);

	OPENSSL_free(s);
	return r;
}

#define EXPECT_BN_EQ(got, want) EXPECT_EQ(hex_of(got), hex_of(want))

// Edge values of the table: zero, one, the digit limits, negatives, two
// 4096-bit numbers (one odd), a 127-bit prime.
std::vector<bn_ptr> edge_values()
{
	// The order matters: ModularAgainstOpenSsl takes the last entry as its odd 4096-bit modulus.
	std::vector<bn_ptr> v;
	const char *hex[] = {
		"0", "1", "FFFFFFFF", "100000000", "-5", "-10000000000000003",
		"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
	};

	for (const char *h : hex)
		v.push_back(bn_hex(h));
	for (int odd = 0; odd < 2; odd++) {
		std::string h;

		// Builds 512 bytes of two hex digits each. The first byte has its top bit forced on, so
		// the number is exactly 4096 bits long: for the even number 61 is 3D, which becomes BD.
		for (int i = 0; i < 512; i++) {
			char byte[3];

			snprintf(byte, sizeof(byte), "%02X", (unsigned)((i * 197 + 61 + odd * 7) & 0xff) | (i == 0 ? 0x80 : 0));
			h += byte;
		}
		// The last hex digit decides the parity: 6 makes the number even, 7 makes it odd.
		h.back() = odd ? '7' : '6';
		v.push_back(bn_hex(h.c_str()));
	}
	return v;
}

// Runs each ordered pair of edge values, including a value with itself, and takes OpenSSL's result
// as the expected one. lc is reused from one operation to the next, so each must fully replace the
// old value and sign.
TEST(BignumDescriptor, ArithmeticAgainstOpenSsl)
{
	std::vector<bn_ptr> vals = edge_values();
	BN_CTX *ctx = BN_CTX_new();

	for (auto &a : vals) {
		for (auto &b : vals) {
			SCOPED_TRACE(hex_of(a.get()) + " , " + hex_of(b.get()));
			ltc_int la(a.get()), lb(b.get()), lc;
			bn_ptr want(BN_new(), BN_free), rem(BN_new(), BN_free);

			ASSERT_EQ(ltc_mp.add(la.v, lb.v, lc.v), CRYPT_OK);
			BN_add(want.get(), a.get(), b.get());
			EXPECT_BN_EQ(lc.get().get(), want.get());

			ASSERT_EQ(ltc_mp.sub(la.v, lb.v, lc.v), CRYPT_OK);
			BN_sub(want.get(), a.get(), b.get());
			EXPECT_BN_EQ(lc.get().get(), want.get());

			ASSERT_EQ(ltc_mp.mul(la.v, lb.v, lc.v), CRYPT_OK);
			BN_mul(want.get(), a.get(), b.get(), ctx);
			EXPECT_BN_EQ(lc.get().get(), want.get());

			// Compares the return codes directly, which works because LTC_MP_LT, LTC_MP_EQ and
			// LTC_MP_GT are -1, 0 and 1, like the results of BN_cmp.
			EXPECT_EQ(ltc_mp.compare(la.v, lb.v), BN_cmp(a.get(), b.get()));

			if (!BN_is_zero(b.get())) {
				ltc_int q, r;

				ASSERT_EQ(ltc_mp.mpdiv(la.v, lb.v, q.v, r.v), CRYPT_OK);
				// BN_div truncates toward zero and gives the remainder the dividend's sign, so -5
				// divided by FFFFFFFF must yield quotient 0 and remainder -5, not a remainder
				// moved into the positive range.
				BN_div(want.get(), rem.get(), a.get(), b.get(), ctx);
				EXPECT_BN_EQ(q.get().get(), want.get());
				EXPECT_BN_EQ(r.get().get(), rem.get());
			} else {
				EXPECT_EQ(ltc_mp.mpdiv(la.v, lb.v, lc.v, nullptr), CRYPT_ERROR);
			}
			if (!BN_is_negative(a.get()) && !BN_is_negative(b.get())) {
				ASSERT_EQ(ltc_mp.gcd(la.v, lb.v, lc.v), CRYPT_OK);
				BN_gcd(want.get(), a.get(), b.get(), ctx);
				EXPECT_BN_EQ(lc.get().get(), want.get());
			}
			// The result may be an operand.
			ASSERT_EQ(ltc_mp.add(la.v, lb.v, la.v), CRYPT_OK);
			// la has just been overwritten with the sum, so this check comes last in the loop
			// body. The expected sum is computed again because want has held other results since.
			BN_add(want.get(), a.get(), b.get());
			EXPECT_BN_EQ(la.get().get(), want.get());
		}
	}
	BN_CTX_free(ctx);
}

TEST(BignumDescriptor, ModularAgainstOpenSsl)
{
	std::vector<bn_ptr> vals = edge_values();
	const char *moduli[] = { "FFFFFFFF", "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF" };
	BN_CTX *ctx = BN_CTX_new();
	std::vector<bn_ptr> mods;

	// All the moduli are odd, which exptmod needs. FFFFFFFF is composite, so some values have no
	// inverse under it: 5 divides it, which leaves -5 without one.
	for (const char *m : moduli)
		mods.push_back(bn_hex(m));
	mods.push_back(bn_ptr(BN_dup(vals.back().get()), BN_free));	// the odd 4096-bit one
	for (auto &m : mods) {
		ltc_int lm(m.get());

		for (auto &a : vals) {
			for (auto &b : vals) {
				SCOPED_TRACE(hex_of(a.get()) + " , " + hex_of(b.get()) + " mod " +
					     hex_of(m.get()));
				ltc_int la(a.get()), lb(b.get()), lc;
				bn_ptr want(BN_new(), BN_free);

				ASSERT_EQ(ltc_mp.mulmod(la.v, lb.v, lm.v, lc.v), CRYPT_OK);
				// The BN_mod functions return a value from 0 to m-1, so the glue must do the same
				// for negative operands: -5 times 1 mod FFFFFFFF is FFFFFFFA.
				BN_mod_mul(want.get(), a.get(), b.get(), m.get(), ctx);
				EXPECT_BN_EQ(lc.get().get(), want.get());

				ASSERT_EQ(ltc_mp.addmod(la.v, lb.v, lm.v, lc.v), CRYPT_OK);
				BN_mod_add(want.get(), a.get(), b.get(), m.get(), ctx);
				EXPECT_BN_EQ(lc.get().get(), want.get());

				ASSERT_EQ(ltc_mp.submod(la.v, lb.v, lm.v, lc.v), CRYPT_OK);
				BN_mod_sub(want.get(), a.get(), b.get(), m.get(), ctx);
				EXPECT_BN_EQ(lc.get().get(), want.get());

				// Leaves 0, 1, FFFFFFFF, 100000000 and the 127-bit prime as exponents. The
				// 4096-bit ones would cost thousands of squarings each, and a negative exponent is
				// covered below, where an inverse is known to exist.
				if (!BN_is_negative(b.get()) && BN_num_bits(b.get()) <= 128) {
					// A second copy of a, because the in-place call further down overwrites its
					// base.
					ltc_int base(a.get());

					ASSERT_EQ(ltc_mp.exptmod(la.v, lb.v, lm.v, lc.v), CRYPT_OK);
					BN_mod_exp(want.get(), a.get(), b.get(), m.get(), ctx);
					// Brings the reference into 0 to m-1 whatever sign a negative base left on it.
					BN_nnmod(want.get(), want.get(), m.get(), ctx);
					EXPECT_BN_EQ(lc.get().get(), want.get());
					// The result may be the base.
					ASSERT_EQ(ltc_mp.exptmod(base.v, lb.v, lm.v, base.v), CRYPT_OK);
					EXPECT_BN_EQ(base.get().get(), want.get());
				}
			}
			SCOPED_TRACE(hex_of(a.get()) + " mod " + hex_of(m.get()));
			ltc_int la(a.get()), lc;
			bn_ptr want(BN_new(), BN_free);

			ASSERT_EQ(ltc_mp.sqrmod(la.v, lm.v, lc.v), CRYPT_OK);
			BN_mod_sqr(want.get(), a.get(), m.get(), ctx);
			EXPECT_BN_EQ(lc.get().get(), want.get());
			// Returns null when a and m share a factor or a is zero mod m; the glue must then fail
			// as well. Otherwise inv is owned here and is also the base for the negative exponent
			// check, so it is freed after that.
			BIGNUM *inv = BN_mod_inverse(nullptr, a.get(), m.get(), ctx);

			if (inv) {
				ASSERT_EQ(ltc_mp.invmod(la.v, lm.v, lc.v), CRYPT_OK);
				EXPECT_BN_EQ(lc.get().get(), inv);
				// A negative exponent is the inverse's power.
				ltc_int e(bn_hex("-3").get());
				bn_ptr three = bn_hex("3");

				ASSERT_EQ(ltc_mp.exptmod(la.v, e.v, lm.v, lc.v), CRYPT_OK);
				BN_mod_exp(want.get(), inv, three.get(), m.get(), ctx);
				EXPECT_BN_EQ(lc.get().get(), want.get());
				BN_free(inv);
			} else {
				// The missing inverse left an entry in OpenSSL's error queue, which is dropped so
				// that it does not linger into later calls.
				ERR_clear_error();
				EXPECT_EQ(ltc_mp.invmod(la.v, lm.v, lc.v), CRYPT_ERROR);
			}
		}
	}
	BN_CTX_free(ctx);
}

TEST(BignumDescriptor, UnaryAndConversions)
{
	std::vector<bn_ptr> vals = edge_values();
	BN_CTX *ctx = BN_CTX_new();

	for (auto &a : vals) {
		SCOPED_TRACE(hex_of(a.get()));
		ltc_int la(a.get()), lc;
		bn_ptr want(BN_new(), BN_free);
		// The magnitude of a, for the checks that work without the sign: halving and reading
		// single digits.
		bn_ptr mag(BN_dup(a.get()), BN_free);

		BN_set_negative(mag.get(), 0);
		ASSERT_EQ(ltc_mp.neg(la.v, lc.v), CRYPT_OK);
		BN_copy(want.get(), a.get());
		BN_set_negative(want.get(), !BN_is_negative(a.get()));
		EXPECT_BN_EQ(lc.get().get(), want.get());
		if (BN_is_zero(a.get()))
			EXPECT_EQ(lc.mpi()->s, 1) << "zero stays positive";

		ASSERT_EQ(ltc_mp.sqr(la.v, lc.v), CRYPT_OK);
		BN_sqr(want.get(), a.get(), ctx);
		EXPECT_BN_EQ(lc.get().get(), want.get());

		ASSERT_EQ(ltc_mp.div_2(la.v, lc.v), CRYPT_OK);
		// Halving works on the magnitude and so rounds toward zero: -5 gives -2, not -3.
		BN_rshift1(want.get(), mag.get());
		BN_set_negative(want.get(), BN_is_negative(a.get()));
		EXPECT_BN_EQ(lc.get().get(), want.get());

		EXPECT_EQ(ltc_mp.count_bits(la.v), BN_num_bits(a.get()));
		int lsb = 0;

		// Counts trailing zero bits, so 100000000 gives 32. The test for zero is needed because
		// zero has no set bit and the loop would not end; the expected count for it is 0.
		while (!BN_is_zero(a.get()) && !BN_is_bit_set(a.get(), lsb))
			lsb++;
		EXPECT_EQ(ltc_mp.count_lsb_bits(la.v), lsb);
		EXPECT_EQ(ltc_mp.unsigned_size(la.v), (unsigned long)BN_num_bytes(a.get()));
		// Digits are 64 bits wide and the byte count is rounded up: 5 bytes make 1 digit, 512
		// bytes make 64 and zero makes none.
		EXPECT_EQ(ltc_mp.get_digit_count(la.v), (BN_num_bytes(a.get()) + 7) / 8);
		// An index outside the number, negative or past the top digit, reads as 0 and does not
		// touch memory beyond the limbs.
		EXPECT_EQ(ltc_mp.get_digit(la.v, -1), 0u);
		EXPECT_EQ(ltc_mp.get_digit(la.v, 1000), 0u);
		if (BN_num_bytes(a.get()) <= 8)
			EXPECT_EQ(ltc_mp.get_digit(la.v, 0), BN_get_word(mag.get()));

		// Radix strings go both ways.
		for (int radix : { 10, 16 }) {
			// Large enough for the longest case: 4096 bits take 1024 hex or 1234 decimal digits,
			// plus a sign and the terminator.
			char buf[2048];
			ltc_int back;

			// Nothing is written past the string's end.
			memset(buf, 'Z', sizeof(buf));
			ASSERT_EQ(ltc_mp.write_radix(la.v, buf, radix), CRYPT_OK);
			// The byte right after the terminator must still hold the fill value.
			EXPECT_EQ(buf[strlen(buf) + 1], 'Z');
			ASSERT_EQ(ltc_mp.read_radix(back.v, buf, radix), CRYPT_OK);
			EXPECT_BN_EQ(back.get().get(), a.get());
		}
		char dec[2048];
		char *want_dec = BN_bn2dec(a.get());

		ASSERT_EQ(ltc_mp.write_radix(la.v, dec, 10), CRYPT_OK);
		// The round trip alone would also pass if writing and reading made matching mistakes, so
		// the decimal text is compared with OpenSSL's too.
		EXPECT_STREQ(dec, want_dec);
		OPENSSL_free(want_dec);

		// Small remainders, also by a divisor of full 64 bits.
		for (ltc_mp_digit d : { (ltc_mp_digit)3, (ltc_mp_digit)0xFFFFFFFF,
					(ltc_mp_digit)0xFFFFFFFFFFFFFFC5ULL }) {
			ltc_mp_digit r = 0;
			bn_ptr bd(BN_new(), BN_free);

			BN_set_word(bd.get(), d);
			ASSERT_EQ(ltc_mp.modi(la.v, d, &r), CRYPT_OK);
			// The remainder is expected in 0 to d-1 even for a negative number: -5 mod 3 is 1.
			BN_nnmod(want.get(), a.get(), bd.get(), ctx);
			EXPECT_EQ(r, BN_get_word(want.get()));
		}
	}
	ltc_int a;
	ASSERT_EQ(ltc_mp.twoexpt(a.v, 100), CRYPT_OK);
	EXPECT_BN_EQ(a.get().get(), bn_hex("10000000000000000000000000").get());
	BN_CTX_free(ctx);
}

TEST(BignumDescriptor, DigitArguments)
{
	// 2 to the power 32, the smallest digit that must be refused.
	const ltc_mp_digit too_big = 0x100000000ULL;
	ltc_int a(bn_hex("123456789").get()), c;

	// A digit above 32 bits is refused and leaves the number as it was.
	EXPECT_EQ(ltc_mp.set_int(a.v, too_big), CRYPT_INVALID_ARG);
	EXPECT_BN_EQ(a.get().get(), bn_hex("123456789").get());
	EXPECT_EQ(ltc_mp.addi(a.v, too_big, c.v), CRYPT_INVALID_ARG);
	EXPECT_EQ(ltc_mp.subi(a.v, too_big, c.v), CRYPT_INVALID_ARG);
	EXPECT_EQ(ltc_mp.muli(a.v, too_big, c.v), CRYPT_INVALID_ARG);

	// The largest digit still accepted. The results below must carry past 32 bits: the square of
	// FFFFFFFF is FFFFFFFE00000001.
	ASSERT_EQ(ltc_mp.set_int(a.v, 0xFFFFFFFF), CRYPT_OK);
	EXPECT_BN_EQ(a.get().get(), bn_hex("FFFFFFFF").get());
	EXPECT_EQ(ltc_mp.get_int(a.v), 0xFFFFFFFFul);
	ASSERT_EQ(ltc_mp.addi(a.v, 0xFFFFFFFF, c.v), CRYPT_OK);
	EXPECT_BN_EQ(c.get().get(), bn_hex("1FFFFFFFE").get());
	ASSERT_EQ(ltc_mp.subi(a.v, 0xFFFFFFFF, c.v), CRYPT_OK);
	EXPECT_BN_EQ(c.get().get(), bn_hex("0").get());
	// c is zero here, so this steps below zero with the result stored in the operand.
	ASSERT_EQ(ltc_mp.subi(c.v, 1, c.v), CRYPT_OK);
	EXPECT_BN_EQ(c.get().get(), bn_hex("-1").get());
	ASSERT_EQ(ltc_mp.muli(a.v, 0xFFFFFFFF, c.v), CRYPT_OK);
	EXPECT_BN_EQ(c.get().get(), bn_hex("FFFFFFFE00000001").get());

	// compare_d takes the whole 64-bit digit.
	struct {
		const char *value;
		// The first two rows need more than 32 bits: if d were cut to its low half, 2^40 + 5 would
		// become 5 and the equal row would come out as greater. The value 2^64 needs two limbs and
		// must exceed even the largest digit.
		ltc_mp_digit d;
		int result;
	} cmp[] = {
		{ "10000000005", (1ULL << 40) + 5, LTC_MP_EQ },
		{ "10000000005", (1ULL << 40) + 6, LTC_MP_LT },
		{ "FFFFFFFFFFFFFFFF", ~0ULL, LTC_MP_EQ },
		{ "10000000000000000", ~0ULL, LTC_MP_GT },
		{ "-1", 0, LTC_MP_LT },
		{ "0", 0, LTC_MP_EQ },
	};

	for (auto &k : cmp) {
		ltc_int v(bn_hex(k.value).get());

		EXPECT_EQ(ltc_mp.compare_d(v.v, k.d), k.result) << k.value;
	}
}

TEST(BignumDescriptor, FailuresMapToLibTomCryptCodes)
{
	// even is 16, since the text is hex, and zero is the value of a freshly initialised number.
	// Montgomery exponentiation needs an odd modulus, so exptmod must refuse 16.
	ltc_int a(bn_hex("5").get()), even(bn_hex("10").get()), zero, c;

	EXPECT_EQ(ltc_mp.exptmod(a.v, a.v, even.v, c.v), CRYPT_ERROR);
	EXPECT_EQ(ltc_mp.mulmod(a.v, a.v, zero.v, c.v), CRYPT_ERROR);
	EXPECT_EQ(ltc_mp.read_radix(c.v, "12G", 16), CRYPT_ERROR);
	EXPECT_EQ(ltc_mp.modi(a.v, 0, nullptr), CRYPT_ERROR);
}

// Primality and the random source.
TEST(BignumDescriptor, PrimesAndRandom)
{
	// p is 2^127 - 1, a known prime, and q is 2^127 - 3, which 5 divides. res starts at -1 so that
	// an answer left unwritten matches neither result.
	ltc_int p(bn_hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF").get());
	ltc_int q(bn_hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD").get());
	int res = -1;

	ASSERT_EQ(ltc_mp.isprime(p.v, 0, &res), CRYPT_OK);
	EXPECT_EQ(res, LTC_MP_YES);
	ASSERT_EQ(ltc_mp.isprime(q.v, 8, &res), CRYPT_OK);
	EXPECT_EQ(res, LTC_MP_NO);
	// A failing random source is a test that did not pass.
	fake_rng_enable(false);
	// The call still returns CRYPT_OK, so a caller sees only "not prime" and cannot tell a failed
	// random source from a composite number.
	ASSERT_EQ(ltc_mp.isprime(p.v, 8, &res), CRYPT_OK);
	EXPECT_EQ(res, LTC_MP_NO);
	EXPECT_EQ(ltc_mp.rand(p.v, 2), CRYPT_ERROR_READPRNG);

	int idx = find_prng("prng_crypto");
	unsigned char buf[32];

	ASSERT_GE(idx, 0);
	EXPECT_EQ(prng_descriptor[idx].export_size, 64);
	// read returns the number of bytes delivered, so failure shows as 0 and not as an error code.
	// The source is switched on again afterwards because later tests draw keys from it.
	EXPECT_EQ(prng_descriptor[idx].read(buf, sizeof(buf), nullptr), 0ul);
	fake_rng_enable(true);
	EXPECT_EQ(prng_descriptor[idx].read(buf, sizeof(buf), nullptr), 32ul);
	ASSERT_EQ(ltc_mp.rand(p.v, 2), CRYPT_OK);
	// Two digits are 128 bits, but the top bits may come out as zero, so this is only an upper
	// bound.
	EXPECT_LE(ltc_mp.count_bits(p.v), 128);
}

TEST(CryptoInit, RegistersDescriptorsInOrderAndOnlyOnce)
{
	const char *hashes[] = { "md5", "sha1", "sha224", "sha256", "sha384", "sha512",
				 "sha3-224", "sha3-256", "sha3-384", "sha3-512" };
	const char *ciphers[] = { "aes", "des", "3des" };

	// The find functions return the slot a descriptor was registered in, so equality with i checks
	// the order as well as the presence.
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(find_hash(hashes[i]), i);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(find_cipher(ciphers[i]), i);
	EXPECT_EQ(mempool_default, mbedtls_mpi_mempool);
	EXPECT_NE(mempool_default, nullptr);
	// The threadsafe style starts the test program afresh for the child. The environment runs
	// crypto_init there first, so the call in the death statement is the second one and hits the
	// assertion.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(crypto_init(), "assertion '!mempool_default' failed");
}

// Where limbs live and that they are wiped.
TEST(BignumPool, LibTomCryptIntegersLiveInThePoolAndAreWiped)
{
	// The lock level is the leak detector of these tests: it rises while pool blocks are out and
	// must return to this starting value once they are all freed.
	const unsigned int held = fake_mutex_levels_held();
	std::vector<unsigned char> pattern(512, 0xA5);
	mbedtls_mpi_uint *limbs = nullptr;
	size_t n = 0;
	{
		ltc_int a;

		EXPECT_TRUE(mpi_mempool_owns(a.v));
		ASSERT_EQ(ltc_mp.unsigned_read(a.v, pattern.data(), pattern.size()), CRYPT_OK);
		EXPECT_TRUE(mpi_mempool_owns(a.mpi()->p));
		// Kept past the scope so the limbs can be read after the block has gone back. Nothing may
		// allocate from the pool in between, or the check would read another owner's data.
		limbs = a.mpi()->p;
		n = a.mpi()->n;
		EXPECT_GT(fake_mutex_levels_held(), held);
	}
	EXPECT_EQ(fake_mutex_levels_held(), held);
	for (size_t i = 0; i < n; i++)
		EXPECT_NE(limbs[i], 0xA5A5A5A5A5A5A5A5ULL) << "limb " << i << " not wiped";
}

TEST(BignumPool, KernelBignumsLiveOnTheHeap)
{
	struct bignum *b = crypto_bignum_allocate(4096);
	ltc_int a(bn_hex("123456789ABCDEF0123456789ABCDEF").get());
	uint8_t bytes[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 };

	ASSERT_NE(b, nullptr);
	EXPECT_FALSE(mpi_mempool_owns(b));
	// 4096 bits are 64 limbs of 64 bits, reserved at allocation.
	EXPECT_EQ(((mbedtls_mpi *)b)->n, 64u);
	ASSERT_EQ(crypto_bignum_bin2bn(bytes, sizeof(bytes), b), TEE_SUCCESS);
	EXPECT_FALSE(mpi_mempool_owns(((mbedtls_mpi *)b)->p));
	// LibTomCrypt writing into a key number keeps it a heap number, and
	// copying a key number into LibTomCrypt's keeps that one in the pool.
	ASSERT_EQ(ltc_mp.mul(a.v, a.v, b), CRYPT_OK);
	EXPECT_FALSE(mpi_mempool_owns(((mbedtls_mpi *)b)->p));
	// The cast works because a struct bignum and a LibTomCrypt integer are both an mbedtls_mpi
	// underneath.
	crypto_bignum_copy((struct bignum *)a.v, b);
	EXPECT_TRUE(mpi_mempool_owns(a.mpi()->p));
	EXPECT_EQ(ltc_mp.compare(a.v, b), LTC_MP_EQ);
	crypto_bignum_free(&b);
	EXPECT_EQ(b, nullptr);
}

TEST(BignumInterface, Functions)
{
	struct {
		size_t bits;
		size_t limbs;
	} sizes[] = { { 0, 0 }, { 1, 1 }, { 64, 1 }, { 65, 2 }, { 4096, 64 } };

	for (auto &s : sizes) {
		struct bignum *b = crypto_bignum_allocate(s.bits);

		ASSERT_NE(b, nullptr);
		EXPECT_EQ(((mbedtls_mpi *)b)->n, s.limbs) << s.bits;
		crypto_bignum_free(&b);
	}
	// Mbed TLS's limit of 10,000 limbs holds.
	EXPECT_EQ(crypto_bignum_allocate(10001 * 64), nullptr);
	struct bignum *b = crypto_bignum_allocate(64);
	// One limb more than the limit. The bytes are non-zero, so the size cannot be reduced by
	// dropping leading zeros.
	std::vector<uint8_t> huge(10001 * 8, 1);

	EXPECT_EQ(crypto_bignum_bin2bn(huge.data(), huge.size(), b), TEE_ERROR_BAD_PARAMETERS);

	struct {
		std::vector<uint8_t> in;
		std::vector<uint8_t> out;
		size_t bits;
	} conv[] = {
		{ {}, {}, 0 },
		{ { 0, 0 }, {}, 0 },
		{ { 0x01, 0x00 }, { 0x01, 0x00 }, 9 },
		{ { 0, 0, 0x80 }, { 0x80 }, 8 },
	};

	// b is reused for all rows, so each import must replace the previous value. Leading zero bytes
	// do not count: 0, 0, 80 is one byte and 8 bits, while 01 00 is 256 and needs 9 bits.
	for (auto &c : conv) {
		uint8_t out[8] = { 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE };

		ASSERT_EQ(crypto_bignum_bin2bn(c.in.data(), c.in.size(), b), TEE_SUCCESS);
		EXPECT_EQ(crypto_bignum_num_bytes(b), c.out.size());
		EXPECT_EQ(crypto_bignum_num_bits(b), c.bits);
		crypto_bignum_bn2bin(b, out);
		if (!c.out.empty())
			EXPECT_EQ(0, memcmp(out, c.out.data(), c.out.size()));
		// Output has the minimal length, so the next byte must keep its filler. For zero nothing
		// is written and even out[0] stays EE.
		EXPECT_EQ(out[c.out.size()], 0xEE) << "wrote past the minimal length";
	}
	// Starts without limbs, so copying the nine-byte value, which needs two, must grow it.
	struct bignum *c = crypto_bignum_allocate(0);
	uint8_t v[] = { 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7 };

	ASSERT_EQ(crypto_bignum_bin2bn(v, sizeof(v), b), TEE_SUCCESS);
	crypto_bignum_copy(c, b);
	EXPECT_EQ(crypto_bignum_num_bytes(c), sizeof(v));
	size_t limbs = ((mbedtls_mpi *)c)->n;

	((mbedtls_mpi *)c)->s = -1;
	// Clearing zeroes the value and resets the sign, set to -1 by hand above, but keeps the limbs
	// allocated.
	crypto_bignum_clear(c);
	EXPECT_EQ(((mbedtls_mpi *)c)->n, limbs);
	EXPECT_EQ(((mbedtls_mpi *)c)->s, 1);
	EXPECT_EQ(crypto_bignum_num_bytes(c), 0u);
	crypto_bignum_free(&b);
	crypto_bignum_free(&c);
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(crypto_bignum_free(nullptr), "assertion 'a' failed");
}

// RSA-2048 made, used and checked through the glue; OpenSSL verifies.
TEST(BignumRsa, Rsa2048KeyGenerationSignVerify)
{
	const unsigned int held = fake_mutex_levels_held();
	int prng = find_prng("prng_crypto");
	int hash = find_hash("sha256");
	rsa_key key;
	unsigned char digest[32], sig[256];
	unsigned long sig_len = sizeof(sig);
	int stat = 0;

	fake_rng_seed(2048);
	SHA256((const unsigned char *)"message", 7, digest);
	ASSERT_EQ(rsa_make_key(nullptr, prng, 256, 65537, &key), CRYPT_OK);
	EXPECT_EQ(ltc_mp.count_bits(key.N), 2048);
	ASSERT_EQ(rsa_sign_hash_ex(digest, 32, sig, &sig_len, LTC_PKCS_1_V1_5, nullptr, prng,
				   hash, 0, &key), CRYPT_OK);
	ASSERT_EQ(sig_len, 256ul);
	ASSERT_EQ(rsa_verify_hash_ex(sig, sig_len, digest, 32, LTC_PKCS_1_V1_5, hash, 0, &stat,
				     &key), CRYPT_OK);
	EXPECT_EQ(stat, 1);

	RSA *rsa = RSA_new();
	{
		ltc_int n, e;

		// Works on copies, since each ltc_int releases its own number at the end of the block
		// while key keeps its numbers until rsa_free.
		ASSERT_EQ(ltc_mp.copy(key.N, n.v), CRYPT_OK);
		ASSERT_EQ(ltc_mp.copy(key.e, e.v), CRYPT_OK);
		// RSA_set0_key takes ownership of both numbers, hence release(); RSA_free then frees them.
		// The null private exponent makes this a public key, which is enough to verify.
		RSA_set0_key(rsa, n.get().release(), e.get().release(), nullptr);
	}
	EXPECT_EQ(RSA_verify(NID_sha256, digest, 32, sig, (unsigned int)sig_len, rsa), 1);
	RSA_free(rsa);

	// A damaged signature is refused, as an error or as a failed check.
	sig[100] ^= 1;
	// Set to 1 so that a call returning CRYPT_OK without clearing it fails the check.
	stat = 1;
	int rc = rsa_verify_hash_ex(sig, sig_len, digest, 32, LTC_PKCS_1_V1_5, hash, 0, &stat, &key);
	EXPECT_TRUE(rc != CRYPT_OK || stat == 0);
	rsa_free(&key);
	EXPECT_EQ(fake_mutex_levels_held(), held) << "pool blocks leaked";
}

// ECDSA P-256 exercises the point arithmetic and the plain-reduction
// Montgomery slots; OpenSSL verifies.
TEST(BignumEcc, EcdsaP256SignVerify)
{
	int prng = find_prng("prng_crypto");
	ecc_key key;
	// An uncompressed P-256 point takes 65 bytes: one format byte and two coordinates of 32.
	unsigned char digest[32], sig[128], pub[65];
	unsigned long sig_len = sizeof(sig), pub_len = sizeof(pub);
	int stat = 0;

	SHA256((const unsigned char *)"ecc", 3, digest);
	ASSERT_EQ(ecc_make_key(nullptr, prng, 32, &key), CRYPT_OK);
	ASSERT_EQ(ecc_sign_hash(digest, 32, sig, &sig_len, nullptr, prng, &key), CRYPT_OK);
	ASSERT_EQ(ecc_verify_hash(sig, sig_len, digest, 32, &stat, &key), CRYPT_OK);
	EXPECT_EQ(stat, 1);
	ASSERT_EQ(ecc_ansi_x963_export(&key, pub, &pub_len), CRYPT_OK);
	EC_KEY *ek = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
	// o2i_ECPublicKey advances the pointer it is given, so it gets a separate one. It also needs a
	// key whose curve is already set.
	const unsigned char *pp = pub;

	ASSERT_NE(o2i_ECPublicKey(&ek, &pp, (long)pub_len), nullptr);
	EXPECT_EQ(ECDSA_verify(0, digest, 32, sig, (int)sig_len, ek), 1);
	EC_KEY_free(ek);
	ecc_free(&key);
}

// The pool exhausted inside an RSA-4096 private-key operation: an error,
// never a crash, and every block comes back.
TEST(BignumPool, ExhaustedDuringRsa4096)
{
	const unsigned int held = fake_mutex_levels_held();
	RSA *ossl = RSA_new();
	bn_ptr e = bn_hex("10001");
	// These are borrowed from ossl and stay valid only until RSA_free, so they are not freed here.
	const BIGNUM *n, *d, *p, *q, *dp, *dq, *qp;
	rsa_key key;

	ASSERT_EQ(RSA_generate_key_ex(ossl, 4096, e.get(), nullptr), 1);
	RSA_get0_key(ossl, &n, nullptr, &d);
	RSA_get0_factors(ossl, &p, &q);
	RSA_get0_crt_params(ossl, &dp, &dq, &qp);
	auto bin = [](const BIGNUM *b) {
		std::vector<unsigned char> v(BN_num_bytes(b));
		BN_bn2bin(b, v.data());
		return v;
	};
	auto vn = bin(n), ve = bin(e.get()), vd = bin(d), vp = bin(p), vq = bin(q);
	auto vdp = bin(dp), vdq = bin(dq), vqp = bin(qp);

	// rsa_set_key sets up the key and must come first; the next two calls add the factors and CRT
	// values to it.
	ASSERT_EQ(rsa_set_key(vn.data(), vn.size(), ve.data(), ve.size(), vd.data(), vd.size(),
			      &key), CRYPT_OK);
	ASSERT_EQ(rsa_set_factors(vp.data(), vp.size(), vq.data(), vq.size(), &key), CRYPT_OK);
	ASSERT_EQ(rsa_set_crt_params(vdp.data(), vdp.size(), vdq.data(), vdq.size(), vqp.data(),
				     vqp.size(), &key), CRYPT_OK);
	std::vector<unsigned char> in(512, 0x42), want(512), out(512);

	// Raw RSA needs an input below the modulus. A zero first byte ensures that, as the 512-byte
	// modulus has a non-zero one.
	in[0] = 0;
	ASSERT_EQ(RSA_private_encrypt(512, in.data(), want.data(), ossl, RSA_NO_PADDING), 512);

	int mem_failures = 0, successes = 0;

	for (size_t left : { 0, 64, 512, 2048, 4096, 8192, 12288, 16384, 24576, 47104 }) {
		SCOPED_TRACE(left);
		// The key's own numbers already occupy part of the pool, so the first size may not fit.
		// The loop then shrinks the request by 64 bytes until one succeeds, which makes `left` a
		// rough figure.
		void *hog = nullptr;
		// Leave about `left` bytes of the pool to the operation.
		for (size_t take = MPI_MEMPOOL_SIZE - left; take >= 64 && !hog; take -= 64)
			hog = mempool_alloc(mempool_default, take);
		// Reset each round because the call takes the buffer size in and returns the length used
		// through the same variable.
		unsigned long out_len = out.size();
		int rc = rsa_exptmod(in.data(), in.size(), out.data(), &out_len, PK_PRIVATE, &key);

		EXPECT_TRUE(rc == CRYPT_OK || rc == CRYPT_MEM) << rc;
		if (rc == CRYPT_OK) {
			successes++;
			EXPECT_EQ(out, want);
		} else {
			mem_failures++;
		}
		mempool_free(mempool_default, hog);
	}
	// Both outcomes must occur, or the chosen sizes did not reach from too little memory to
	// enough.
	EXPECT_GT(mem_failures, 0);
	EXPECT_GT(successes, 0);
	rsa_free(&key);
	RSA_free(ossl);
	EXPECT_EQ(fake_mutex_levels_held(), held) << "pool blocks leaked";
	// The whole pool can be had again.
	void *all = mempool_alloc(mempool_default, MPI_MEMPOOL_SIZE - 1024);
	// The key is freed by now, so a block this large fits only if the freed pieces have merged
	// again; 1024 bytes are left out of the request.
	EXPECT_NE(all, nullptr);
	mempool_free(mempool_default, all);
}

// compare_d needs no memory: it answers right with the pool full.
TEST(BignumPool, CompareDigitWithThePoolFull)
{
	// Must exist before the pool is filled, since its limbs come from there.
	ltc_int a(bn_hex("10000000005").get());
	std::vector<void *> hogs;

	// Takes small blocks until the pool returns null, so hardly any gap is left.
	for (void *p; (p = mempool_alloc(mempool_default, 32));)
		hogs.push_back(p);
	EXPECT_EQ(ltc_mp.compare_d(a.v, (1ULL << 40) + 5), LTC_MP_EQ);
	EXPECT_EQ(ltc_mp.compare_d(a.v, (1ULL << 40) + 4), LTC_MP_GT);
	void *v = nullptr;
	// Confirms that the pool really is full, without which the comparisons above would prove
	// nothing.
	EXPECT_EQ(ltc_mp.init(&v), CRYPT_MEM);
	for (void *p : hogs)
		mempool_free(mempool_default, p);
}

}  // namespace
