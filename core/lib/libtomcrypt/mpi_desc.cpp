// LibTomCrypt's math descriptor over Mbed TLS integers, and the kernel's
// bignum interface. LibTomCrypt's integers are pool integers: record and
// limbs in the bignum pool.
#include "mpi_mem.h"

#include <assert.h>
#include <crypto/crypto.h>
#include <mbedtls/error.h>
#include <mempool.h>
#include <stdlib.h>
#include <string.h>
#include <tomcrypt.h>

// set_int, get_digit and compare_d treat a digit and a limb as the same thing, and get_digit uses
// a digit's number as a limb index. With unequal sizes, digit n would no longer be limb n.
static_assert(sizeof(mbedtls_mpi_uint) == sizeof(ltc_mp_digit),
	      "a LibTomCrypt digit is one Mbed TLS limb");

#define MPI(x) ((mbedtls_mpi *)(x))

// Bound on the digit that set_int, addi, subi and muli accept. Mbed TLS takes the small operand of
// lset, add_int and sub_int as a signed limb, so a digit with its top bit set would turn negative.
// Under this bound the cast keeps the value.
static const mbedtls_mpi_uint DIGIT_MAX = 0xFFFFFFFF;

// A failed allocation is CRYPT_MEM whatever the caller passes. Other failures become the caller's
// code, so a division by zero in mpdiv comes out as CRYPT_ERROR.
static int mem_or(int rc, int other)
{
	if (!rc)
		return CRYPT_OK;
	return rc == MBEDTLS_ERR_MPI_ALLOC_FAILED ? CRYPT_MEM : other;
}

// Operations that can fail only for want of memory. Those that also divide
// (by a modulus that may be zero, even or share a factor) report other
// failures as CRYPT_ERROR: "out of memory" would send a caller the wrong way.
static int mem_err(int rc)
{
	return mem_or(rc, CRYPT_MEM);
}

// A one-limb integer on the stack: never grown, so it allocates nothing.
struct digit_mpi {
	// x.p points at this member, so the struct must stay where it was built: a copy's x would
	// still refer to the first one's limb. Nor may x go to mbedtls_mpi_free, which would hand a
	// stack address to the limb hooks.
	mbedtls_mpi_uint limb;
	mbedtls_mpi x;

	explicit digit_mpi(mbedtls_mpi_uint v) : limb(v) { x.s = 1; x.n = 1; x.p = &limb; }
};

// Mbed TLS expects 0 from its random callback on success. A failure here ends as
// CRYPT_ERROR_READPRNG in mpi_rand and as "not prime" in isprime.
static int rng_for_mpi(void *, unsigned char *buf, size_t len)
{
	if (crypto_rng_read(buf, len))
		return MBEDTLS_ERR_ERROR_GENERIC_ERROR;
	return 0;
}

// Takes only the record from the pool; limbs come with the first write. The record's address is
// what later tells mpi_alloc_scope to draw those limbs from the pool as well. On failure *a is
// left as it was.
static int init(void **a)
{
	mbedtls_mpi *x = (mbedtls_mpi *)mempool_alloc(mbedtls_mpi_mempool, sizeof(*x));

	if (!x)
		return CRYPT_MEM;
	mbedtls_mpi_init(x);
	*a = x;
	return CRYPT_OK;
}

static void deinit(void *a)
{
	// The limbs go first, because the record holds the pointer to them.
	mbedtls_mpi_free(MPI(a));
	mempool_free(mbedtls_mpi_mempool, a);
}

static int copy(void *src, void *dst)
{
	// The destination picks the allocator, since it is the one that may grow; src is only read.
	// The arithmetic below follows the same rule.
	mpi_alloc_scope s(MPI(dst));

	return mem_err(mbedtls_mpi_copy(MPI(dst), MPI(src)));
}

static int init_copy(void **dst, void *src)
{
	int rc = init(dst);

	if (rc == CRYPT_OK) {
		rc = copy(src, *dst);
		// After an error the caller has nothing to release. *dst still holds the old address then
		// and must not be used.
		if (rc != CRYPT_OK)
			deinit(*dst);
	}
	return rc;
}

static int neg(void *src, void *dst)
{
	int rc = copy(src, dst);

	// Zero keeps its positive sign, since Mbed TLS represents zero with s = 1.
	if (rc == CRYPT_OK && mbedtls_mpi_cmp_int(MPI(dst), 0))
		MPI(dst)->s = -MPI(dst)->s;
	return rc;
}

static int set_int(void *a, ltc_mp_digit n)
{
	mpi_alloc_scope s(MPI(a));

	if (n > DIGIT_MAX)
		return CRYPT_INVALID_ARG;
	return mem_err(mbedtls_mpi_lset(MPI(a), (mbedtls_mpi_sint)n));
}

static unsigned long get_int(void *a)
{
	// A fresh integer has no limbs and a null p, hence the test. The sign and the higher limbs are
	// dropped: 2^64 + 5 gives 5.
	return MPI(a)->n ? MPI(a)->p[0] : 0;
}

static ltc_mp_digit get_digit(void *a, int n)
{
	// n is checked against the allocated limbs, which may outnumber the significant ones. Beyond
	// them the answer is 0, the value of any leading digit.
	if (n < 0 || (size_t)n >= MPI(a)->n)
		return 0;
	return MPI(a)->p[n];
}

static int get_digit_count(void *a)
{
	// Rounds the significant bytes up to whole digits: 9 bytes give (9 + 7) / 8 = 2. Zero has size
	// 0 and so no digits.
	return (int)((mbedtls_mpi_size(MPI(a)) + sizeof(mbedtls_mpi_uint) - 1) /
		     sizeof(mbedtls_mpi_uint));
}

static int sign_of(int cmp)
{
	return cmp < 0 ? LTC_MP_LT : cmp > 0 ? LTC_MP_GT : LTC_MP_EQ;
}

static int compare(void *a, void *b)
{
	return sign_of(mbedtls_mpi_cmp_mpi(MPI(a), MPI(b)));
}

static int compare_d(void *a, ltc_mp_digit n)
{
	// Wrapping the digit as an unsigned limb allows its full 64 bits, so DIGIT_MAX does not apply
	// here.
	digit_mpi d(n);

	return sign_of(mbedtls_mpi_cmp_mpi(MPI(a), &d.x));
}

static int count_bits(void *a)
{
	return (int)mbedtls_mpi_bitlen(MPI(a));
}

static int count_lsb_bits(void *a)
{
	return (int)mbedtls_mpi_lsb(MPI(a));
}

static int twoexpt(void *a, int n)
{
	mpi_alloc_scope s(MPI(a));
	// Clearing first leaves bit n as the only one set. mbedtls_mpi_set_bit then grows the integer
	// as needed: n = 70 lands in the second limb.
	int rc = mbedtls_mpi_lset(MPI(a), 0);

	if (!rc)
		rc = mbedtls_mpi_set_bit(MPI(a), n, 1);
	return mem_err(rc);
}

static int read_radix(void *a, const char *str, int radix)
{
	mpi_alloc_scope s(MPI(a));

	return mem_or(mbedtls_mpi_read_string(MPI(a), radix, str), CRYPT_ERROR);
}

// LibTomCrypt's buffer holds the number's string by contract, but Mbed TLS
// wants room for its own estimate (and writes decimal digits from the end
// of that room), so the string is made aside and copied.
static int write_radix(void *a, char *str, int radix)
{
	size_t need = 0;
	char *tmp = nullptr;
	// A sizing call: with no buffer it fails with BUFFER_TOO_SMALL and stores the estimate in
	// need, so that code is expected here.
	int rc = mbedtls_mpi_write_string(MPI(a), radix, nullptr, 0, &need);

	if (rc && rc != MBEDTLS_ERR_MPI_BUFFER_TOO_SMALL)
		return mem_or(rc, CRYPT_ERROR);
	tmp = (char *)malloc(need);
	if (!tmp)
		return CRYPT_MEM;
	// This call sets need to the length really used, terminator included, so the copy into str is
	// no longer than the string itself.
	rc = mbedtls_mpi_write_string(MPI(a), radix, tmp, need, &need);
	if (!rc)
		memcpy(str, tmp, need);
	free(tmp);
	return mem_or(rc, CRYPT_ERROR);
}

static unsigned long unsigned_size(void *a)
{
	return mbedtls_mpi_size(MPI(a));
}

static int unsigned_write(void *src, unsigned char *dst)
{
	// The integer's own size as the length means no leading zeros, and zero writes no byte. A
	// caller that wants a fixed width must pad, as rsa_me does.
	return mem_or(mbedtls_mpi_write_binary(MPI(src), dst, mbedtls_mpi_size(MPI(src))),
		      CRYPT_ERROR);
}

static int unsigned_read(void *dst, unsigned char *src, unsigned long len)
{
	mpi_alloc_scope s(MPI(dst));

	return mem_or(mbedtls_mpi_read_binary(MPI(dst), src, len), CRYPT_ERROR);
}

static int add(void *a, void *b, void *c)
{
	mpi_alloc_scope s(MPI(c));

	return mem_err(mbedtls_mpi_add_mpi(MPI(c), MPI(a), MPI(b)));
}

static int addi(void *a, ltc_mp_digit b, void *c)
{
	mpi_alloc_scope s(MPI(c));

	if (b > DIGIT_MAX)
		return CRYPT_INVALID_ARG;
	return mem_err(mbedtls_mpi_add_int(MPI(c), MPI(a), (mbedtls_mpi_sint)b));
}

static int sub(void *a, void *b, void *c)
{
	mpi_alloc_scope s(MPI(c));

	return mem_err(mbedtls_mpi_sub_mpi(MPI(c), MPI(a), MPI(b)));
}

static int subi(void *a, ltc_mp_digit b, void *c)
{
	mpi_alloc_scope s(MPI(c));

	if (b > DIGIT_MAX)
		return CRYPT_INVALID_ARG;
	return mem_err(mbedtls_mpi_sub_int(MPI(c), MPI(a), (mbedtls_mpi_sint)b));
}

static int mul(void *a, void *b, void *c)
{
	mpi_alloc_scope s(MPI(c));

	return mem_err(mbedtls_mpi_mul_mpi(MPI(c), MPI(a), MPI(b)));
}

static int muli(void *a, ltc_mp_digit b, void *c)
{
	mpi_alloc_scope s(MPI(c));

	if (b > DIGIT_MAX)
		return CRYPT_INVALID_ARG;
	return mem_err(mbedtls_mpi_mul_int(MPI(c), MPI(a), b));
}

static int sqr(void *a, void *b)
{
	return mul(a, a, b);
}

static int mpdiv(void *a, void *b, void *c, void *d)
{
	// Either c or d may be null when the caller wants only the remainder or only the quotient. The
	// scope follows c if it is there, else d.
	mpi_alloc_scope s(MPI(c ? c : d));

	return mem_or(mbedtls_mpi_div_mpi(MPI(c), MPI(d), MPI(a), MPI(b)), CRYPT_ERROR);
}

static int div_2(void *a, void *b)
{
	int rc = copy(a, b);

	if (rc == CRYPT_OK)
		rc = mem_err(mbedtls_mpi_shift_r(MPI(b), 1));
	return rc;
}

static int modi(void *a, ltc_mp_digit b, ltc_mp_digit *c)
{
	mbedtls_mpi_uint r = 0;
	int rc = 0;

	if (!b)
		return CRYPT_ERROR;
	// mbedtls_mpi_mod_int takes a signed divisor, which reaches 2^63 - 1. Larger digits take the
	// other branch instead of being refused.
	if (b <= (ltc_mp_digit)INT64_MAX) {
		rc = mbedtls_mpi_mod_int(&r, MPI(a), (mbedtls_mpi_sint)b);
	} else {
		// A divisor of 64 bits needs the full division; the remainder
		// is a temporary of a's kind.
		mpi_alloc_scope s(MPI(a));
		digit_mpi d(b);
		mbedtls_mpi t;

		mbedtls_mpi_init(&t);
		rc = mbedtls_mpi_mod_mpi(&t, MPI(a), &d.x);
		// A zero remainder may have no limbs to read.
		if (!rc)
			r = t.n ? t.p[0] : 0;
		mbedtls_mpi_free(&t);
	}
	if (!rc)
		*c = r;
	return mem_or(rc, CRYPT_ERROR);
}

static int gcd(void *a, void *b, void *c)
{
	mpi_alloc_scope s(MPI(c));

	return mem_err(mbedtls_mpi_gcd(MPI(c), MPI(a), MPI(b)));
}

// Divides the product by the gcd: for 4 and 6 that is 24 / 2 = 12. The product is complete before
// c is written, so c may be a or b. Two zeros have gcd 0, and the division then fails with
// CRYPT_ERROR.
static int lcm(void *a, void *b, void *c)
{
	mpi_alloc_scope s(MPI(c));
	mbedtls_mpi g, p;
	int rc = 0;

	mbedtls_mpi_init(&g);
	mbedtls_mpi_init(&p);
	rc = mbedtls_mpi_gcd(&g, MPI(a), MPI(b));
	if (!rc)
		rc = mbedtls_mpi_mul_mpi(&p, MPI(a), MPI(b));
	if (!rc)
		rc = mbedtls_mpi_div_mpi(MPI(c), nullptr, &p, &g);
	mbedtls_mpi_free(&g);
	mbedtls_mpi_free(&p);
	return mem_or(rc, CRYPT_ERROR);
}

// d may alias any operand, so the work is done in temporaries.
static int mulmod(void *a, void *b, void *c, void *d)
{
	mpi_alloc_scope s(MPI(d));
	mbedtls_mpi ta, tb, t;
	int rc = 0;

	mbedtls_mpi_init(&ta);
	mbedtls_mpi_init(&tb);
	mbedtls_mpi_init(&t);
	rc = mbedtls_mpi_mod_mpi(&ta, MPI(a), MPI(c));
	if (!rc)
		rc = mbedtls_mpi_mod_mpi(&tb, MPI(b), MPI(c));
	if (!rc)
		rc = mbedtls_mpi_mul_mpi(&t, &ta, &tb);
	if (!rc)
		rc = mbedtls_mpi_mod_mpi(&ta, &t, MPI(c));
	// d is written last. If it aliased the modulus c and took an earlier value, the reductions
	// after it would use a wrong modulus.
	if (!rc)
		rc = mbedtls_mpi_copy(MPI(d), &ta);
	mbedtls_mpi_free(&ta);
	mbedtls_mpi_free(&tb);
	mbedtls_mpi_free(&t);
	return mem_or(rc, CRYPT_ERROR);
}

static int sqrmod(void *a, void *b, void *c)
{
	return mulmod(a, a, b, c);
}

static int invmod(void *a, void *b, void *c)
{
	mpi_alloc_scope s(MPI(c));

	return mem_or(mbedtls_mpi_inv_mod(MPI(c), MPI(a), MPI(b)), CRYPT_ERROR);
}

static int addmod(void *a, void *b, void *c, void *d)
{
	mpi_alloc_scope s(MPI(d));
	mbedtls_mpi t;
	int rc = 0;

	mbedtls_mpi_init(&t);
	rc = mbedtls_mpi_add_mpi(&t, MPI(a), MPI(b));
	if (!rc)
		rc = mbedtls_mpi_mod_mpi(MPI(d), &t, MPI(c));
	mbedtls_mpi_free(&t);
	return mem_or(rc, CRYPT_ERROR);
}

static int submod(void *a, void *b, void *c, void *d)
{
	mpi_alloc_scope s(MPI(d));
	mbedtls_mpi t;
	int rc = 0;

	mbedtls_mpi_init(&t);
	// The difference may be negative; mbedtls_mpi_mod_mpi brings it into 0 to c - 1. For 3 - 5
	// modulo 7, t is -2 and the result is 5.
	rc = mbedtls_mpi_sub_mpi(&t, MPI(a), MPI(b));
	if (!rc)
		rc = mbedtls_mpi_mod_mpi(MPI(d), &t, MPI(c));
	mbedtls_mpi_free(&t);
	return mem_or(rc, CRYPT_ERROR);
}

// Mbed TLS does not export its Montgomery helpers: values stay in plain
// representation (normalisation 1, reduction = remainder), which keeps
// LibTomCrypt's point arithmetic correct at the cost of a division per
// reduction.
static const ltc_mp_digit montgomery_token = 1;

// Allocates nothing: each modulus gets the address of the same constant, which is why
// montgomery_deinit has nothing to release. montgomery_reduce does not read it.
static int montgomery_setup(void *a, void **b)
{
	*b = (void *)&montgomery_token;
	return CRYPT_OK;
}

static int montgomery_normalization(void *a, void *b)
{
	return set_int(a, 1);
}

static int montgomery_reduce(void *a, void *b, void *c)
{
	mpi_alloc_scope s(MPI(a));
	mbedtls_mpi t;
	int rc = 0;

	mbedtls_mpi_init(&t);
	rc = mbedtls_mpi_mod_mpi(&t, MPI(a), MPI(b));
	if (!rc)
		rc = mbedtls_mpi_copy(MPI(a), &t);
	mbedtls_mpi_free(&t);
	return mem_or(rc, CRYPT_ERROR);
}

static void montgomery_deinit(void *a)
{
}

// LibTomCrypt allows a negative exponent (the inverse's power); Mbed TLS
// takes only non-negative ones. A result that aliases an operand is
// computed aside and copied.
static int exptmod(void *a, void *b, void *c, void *d)
{
	mpi_alloc_scope s(MPI(d));
	bool alias = d == a || d == b || d == c;
	mbedtls_mpi base, e, r;
	mbedtls_mpi *out = alias ? &r : MPI(d);
	int rc = 0;

	mbedtls_mpi_init(&base);
	mbedtls_mpi_init(&e);
	mbedtls_mpi_init(&r);
	// Raises the inverse to the exponent's magnitude: for 3^-2 modulo 7 the inverse of 3 is 5, and
	// 5^2 = 25 gives 4. A base without an inverse fails with CRYPT_ERROR.
	if (mbedtls_mpi_cmp_int(MPI(b), 0) < 0) {
		rc = mbedtls_mpi_inv_mod(&base, MPI(a), MPI(c));
		if (!rc)
			rc = mbedtls_mpi_copy(&e, MPI(b));
		// The sign is changed on the copy, so the caller's b stays negative.
		e.s = 1;
		if (!rc)
			rc = mbedtls_mpi_exp_mod(out, &base, &e, MPI(c), nullptr);
	} else {
		rc = mbedtls_mpi_exp_mod(out, MPI(a), MPI(b), MPI(c), nullptr);
	}
	if (!rc && alias)
		rc = mbedtls_mpi_copy(MPI(d), &r);
	mbedtls_mpi_free(&base);
	mbedtls_mpi_free(&e);
	mbedtls_mpi_free(&r);
	return mem_or(rc, CRYPT_ERROR);
}

static int isprime(void *a, int b, int *c)
{
	mpi_alloc_scope s(MPI(a));
	// LibTomCrypt passes 0 for "its default"; Mbed TLS would then run no
	// Miller-Rabin round at all.
	int rounds = b > 0 ? b : LTC_MILLER_RABIN_REPS;
	int rc = mbedtls_mpi_is_prime_ext(MPI(a), rounds, rng_for_mpi, nullptr);

	// Only want of memory is returned as an error. Other non-zero results, a composite number
	// among them, are answered "no" with CRYPT_OK.
	if (rc == MBEDTLS_ERR_MPI_ALLOC_FAILED)
		return CRYPT_MEM;
	*c = rc ? LTC_MP_NO : LTC_MP_YES;
	return CRYPT_OK;
}

static int mpi_rand(void *a, int size)
{
	mpi_alloc_scope s(MPI(a));

	if (size < 0)
		return CRYPT_INVALID_ARG;
	// size counts digits, so 4 asks for 32 random bytes.
	return mem_or(mbedtls_mpi_fill_random(MPI(a), (size_t)size * sizeof(mbedtls_mpi_uint),
					      rng_for_mpi, nullptr),
		      CRYPT_ERROR_READPRNG);
}

// LibTomCrypt 1.18.2 runs every private-key operation through the CRT
// numbers; a private key given by d and n alone (no p) is exponentiated
// here, with the library's size rules: input below N, output N's width.
static int rsa_me(const unsigned char *in, unsigned long inlen, unsigned char *out,
		  unsigned long *outlen, int which, rsa_key *key)
{
	void *tmp = nullptr;
	unsigned long x = 0;
	int rc = CRYPT_OK;

	// A p that is null or zero means the CRT numbers are not there. Public operations and keys
	// with a p go to the library.
	if (which != PK_PRIVATE || (key->p && count_bits(key->p)))
		return rsa_exptmod(in, inlen, out, outlen, which, key);
	if (key->type != PK_PRIVATE)
		return CRYPT_PK_NOT_PRIVATE;
	rc = init(&tmp);
	if (rc != CRYPT_OK)
		return rc;
	rc = unsigned_read(tmp, (unsigned char *)in, inlen);
	// N must be strictly greater, so an input equal to N is refused too.
	if (rc == CRYPT_OK && compare(key->N, tmp) != LTC_MP_GT)
		rc = CRYPT_PK_INVALID_SIZE;
	if (rc == CRYPT_OK)
		rc = exptmod(tmp, key->d, key->N, tmp);
	if (rc == CRYPT_OK) {
		x = unsigned_size(key->N);
		if (x > *outlen) {
			*outlen = x;
			rc = CRYPT_BUFFER_OVERFLOW;
		}
	}
	if (rc == CRYPT_OK) {
		*outlen = x;
		memset(out, 0, x);
		// Right-aligns the result. With a 256-byte N and a 254-byte result it starts at out + 2,
		// and the memset has already supplied the two leading zeros.
		rc = unsigned_write(tmp, out + (x - unsigned_size(tmp)));
	}
	deinit(tmp);
	return rc;
}

// LibTomCrypt reaches its arithmetic through this table. The ecc_ entries and rsa_keygen are the
// library's own generic routines, which call back into the functions above. C++ requires the
// designators to keep the struct's declaration order.
ltc_math_descriptor ltc_mp = {
	.name = "MPI",
	.bits_per_digit = 64,
	.init = init,
	.init_copy = init_copy,
	.deinit = deinit,
	.neg = neg,
	.copy = copy,
	.set_int = set_int,
	.get_int = get_int,
	.get_digit = get_digit,
	.get_digit_count = get_digit_count,
	.compare = compare,
	.compare_d = compare_d,
	.count_bits = count_bits,
	.count_lsb_bits = count_lsb_bits,
	.twoexpt = twoexpt,
	.read_radix = read_radix,
	.write_radix = write_radix,
	.unsigned_size = unsigned_size,
	.unsigned_write = unsigned_write,
	.unsigned_read = unsigned_read,
	.add = add,
	.addi = addi,
	.sub = sub,
	.subi = subi,
	.mul = mul,
	.muli = muli,
	.sqr = sqr,
	.mpdiv = mpdiv,
	.div_2 = div_2,
	.modi = modi,
	.gcd = gcd,
	.lcm = lcm,
	.mulmod = mulmod,
	.sqrmod = sqrmod,
	.invmod = invmod,
	.montgomery_setup = montgomery_setup,
	.montgomery_normalization = montgomery_normalization,
	.montgomery_reduce = montgomery_reduce,
	.montgomery_deinit = montgomery_deinit,
	.exptmod = exptmod,
	.isprime = isprime,
	.ecc_ptmul = ltc_ecc_mulmod,
	.ecc_ptadd = ltc_ecc_projective_add_point,
	.ecc_ptdbl = ltc_ecc_projective_dbl_point,
	.ecc_map = ltc_ecc_map,
	.ecc_mul2add = ltc_ecc_mul2add,
	.rsa_keygen = rsa_make_key,
	.rsa_me = rsa_me,
	.addmod = addmod,
	.submod = submod,
	.rand = mpi_rand,
};

// The kernel's bignums: heap records, heap limbs.

#define BN(x) ((mbedtls_mpi *)(x))
#define CBN(x) ((const mbedtls_mpi *)(x))

struct bignum *crypto_bignum_allocate(size_t size_bits)
{
	mbedtls_mpi *x = (mbedtls_mpi *)calloc(1, sizeof(*x));

	if (!x)
		return nullptr;
	mbedtls_mpi_init(x);
	{
		mpi_alloc_scope s(x);

		// Rounds up to whole limbs: 65 bits need (65 + 63) / 64 = 2. If growing fails there are no
		// limbs yet, so freeing the record is enough.
		if (mbedtls_mpi_grow(x, (size_bits + 63) / 64)) {
			free(x);
			return nullptr;
		}
	}
	return (struct bignum *)x;
}

void crypto_bignum_free(struct bignum **a)
{
	assert(a);
	// No scope is needed to free, since mpi_mem_free goes by the address of the limbs. A null *a
	// passes through both calls without effect.
	mbedtls_mpi_free(BN(*a));
	free(*a);
	*a = nullptr;
}

TEE_Result crypto_bignum_bin2bn(const uint8_t *from, size_t fromsize, struct bignum *to)
{
	mpi_alloc_scope s(BN(to));

	if (mbedtls_mpi_read_binary(BN(to), from, fromsize))
		return TEE_ERROR_BAD_PARAMETERS;
	return TEE_SUCCESS;
}

void crypto_bignum_bn2bin(const struct bignum *from, uint8_t *to)
{
	// Writes crypto_bignum_num_bytes(from) bytes without leading zeros; the caller must provide
	// that much room.
	int rc = mbedtls_mpi_write_binary(CBN(from), to, mbedtls_mpi_size(CBN(from)));

	assert(!rc);
}

void crypto_bignum_copy(struct bignum *to, const struct bignum *from)
{
	// The limbs follow the kind of to, so a heap number filled from a pool number, as in RSA key
	// generation, outlives the pool one.
	mpi_alloc_scope s(BN(to));
	int rc = mbedtls_mpi_copy(BN(to), CBN(from));

	assert(!rc);
}

size_t crypto_bignum_num_bytes(struct bignum *a)
{
	return mbedtls_mpi_size(BN(a));
}

size_t crypto_bignum_num_bits(struct bignum *a)
{
	return mbedtls_mpi_bitlen(BN(a));
}

void crypto_bignum_clear(struct bignum *a)
{
	BN(a)->s = 1;
	// Wipes the allocated limbs, not just the significant ones, and keeps them for the next value.
	if (BN(a)->n)
		memset(BN(a)->p, 0, BN(a)->n * sizeof(mbedtls_mpi_uint));
}
