// Fault mitigation: a security decision travels twice, as the return value
// and as a masked copy in a check record that the callee fills through a
// link the caller installed. The caller verifies that both agree, that the
// expected callee answered and that every check ran (a step count), so one
// glitched instruction cannot turn a refusal into a success. Any
// disagreement stops the system.
#pragma once
#include <assert.h>
#include <compiler.h>
#include <stddef.h>
#include <stdint.h>
#include <initializer_list>
#include <type_traits>

// Every result stored in a check record is combined with this mask, so a
// record wiped to zero does not read as success.
#define FTMN_DEFAULT_HASH 0x9c4f1b23d7e6a85bULL

// Step increments: odd and far apart, so no small count of one kind equals
// a count of another.
enum ftmn_incr {
	FTMN_INCR0 = 7873,
	FTMN_INCR1 = 7877,
	FTMN_INCR2 = 7879,
	FTMN_INCR3 = 7883,
	FTMN_INCR4 = 7901,
	FTMN_INCR5 = 7907,
};

struct ftmn_check {
	uint64_t steps;
	uint64_t res;
};

struct ftmn_func_arg {
	uint64_t hash;
	uint64_t res;
};

// A caller's record, on its stack, zero-initialised.
struct ftmn {
	struct ftmn_check check;
	struct ftmn_func_arg arg;
	struct ftmn_func_arg *saved_arg;
	void **arg_pp;
	uint64_t my_hash;
	uint64_t called_hash;
};

// FNV-1a over the function's name: caller and callee compute the same tag
// from the name alone, at build time.
constexpr uint64_t ftmn_hash_name(const char *name)
{
	uint64_t h = 0xcbf29ce484222325ULL;

	while (*name) {
		h ^= (unsigned char)*name++;
		h *= 0x100000001b3ULL;
	}
	return h;
}

#define FTMN_FUNC_HASH(name) \
	(std::integral_constant<uint64_t, ftmn_hash_name(#name)>::value)
#define __FTMN_FUNC_HASH_SELF \
	(std::integral_constant<uint64_t, ftmn_hash_name(__func__)>::value)

constexpr uint64_t ftmn_step_count(std::initializer_list<unsigned int> counts)
{
	const uint64_t incr[] = { FTMN_INCR0, FTMN_INCR1, FTMN_INCR2,
				  FTMN_INCR3, FTMN_INCR4, FTMN_INCR5 };
	uint64_t steps = 0;
	size_t i = 0;

	for (unsigned int c : counts)
		steps += c * incr[i++];
	return steps;
}

// The expected step count: c0 checks of FTMN_INCR0, c1 of FTMN_INCR1, ...
#define FTMN_STEP_COUNT(...) (ftmn_step_count({ __VA_ARGS__ }))

extern "C" {
// The slot holding the current link: the current thread's, or the core's
// when no thread runs. Never null in the kernel.
void **__ftmn_get_tsd_func_arg_pp(void);

// Out-of-line halves of the checks: each redoes the inline check, so a
// skipped branch is caught a second time, and panics on a mismatch.
void ___ftmn_copy_linked_call_res(struct ftmn *f, enum ftmn_incr incr, unsigned long res);
void ___ftmn_set_check_res(struct ftmn_check *check, enum ftmn_incr incr,
			   unsigned long res);
void ___ftmn_set_check_res_not_zero(struct ftmn_check *check, enum ftmn_incr incr,
				    unsigned long res);
void ___ftmn_set_check_res_memcmp(struct ftmn_check *check, enum ftmn_incr incr,
				  int res, int (*my_memcmp)(const void *, const void *, size_t),
				  const void *p1, const void *p2, size_t nb);
void ___ftmn_expect_state(struct ftmn_check *check, enum ftmn_incr incr,
			  unsigned long steps, unsigned long res);

void ___ftmn_callee_done(struct ftmn_func_arg *arg, unsigned long my_hash,
			 unsigned long res);
void ___ftmn_callee_done_not_zero(struct ftmn_func_arg *arg, unsigned long my_hash,
				  unsigned long res);
void ___ftmn_callee_done_memcmp(struct ftmn_func_arg *arg, unsigned long my_hash, int res,
				int (*my_memcmp)(const void *, const void *, size_t),
				const void *p1, const void *p2, size_t nb);
void ___ftmn_callee_done_check(struct ftmn *f, unsigned long my_hash, enum ftmn_incr incr,
			       unsigned long exp_steps, unsigned long res);
void ___ftmn_callee_update_not_zero(struct ftmn_func_arg *arg, unsigned long res);
void ___ftmn_callee_swap_hash(struct ftmn_func_arg *arg, unsigned long my_old_hash,
			      unsigned long my_new_hash);
}

static inline struct ftmn_func_arg *__ftmn_get_tsd_func_arg(void)
{
	void **pp = __ftmn_get_tsd_func_arg_pp();

	return pp ? (struct ftmn_func_arg *)*pp : nullptr;
}

// Caller side.

static inline void __ftmn_push_linked_call(struct ftmn *f, uint64_t my_hash,
					   uint64_t called_hash)
{
	void **arg_pp = __ftmn_get_tsd_func_arg_pp();

	if (arg_pp) {
		f->arg_pp = arg_pp;
		f->my_hash = my_hash;
		f->called_hash = called_hash;
		f->saved_arg = (struct ftmn_func_arg *)*arg_pp;
		*arg_pp = &f->arg;
		f->arg.hash = my_hash;
	}
}

static inline void __ftmn_copy_linked_call_res(struct ftmn *f, enum ftmn_incr incr,
					       unsigned long res)
{
	if (f->arg_pp) {
		assert(f->arg.hash == (f->my_hash ^ f->called_hash));
		assert(&f->arg == *f->arg_pp);
		assert((f->arg.hash ^ f->arg.res) == res);
	}
	___ftmn_copy_linked_call_res(f, incr, res);
}

static inline void __ftmn_pop_linked_call(struct ftmn *f)
{
	if (f->arg_pp)
		*f->arg_pp = f->saved_arg;
}

static inline void ftmn_expect_state(struct ftmn *ftmn, enum ftmn_incr incr,
				     unsigned long steps, unsigned long res)
{
	assert((ftmn->check.res ^ FTMN_DEFAULT_HASH) == res);
	assert(ftmn->check.steps == steps);
	___ftmn_expect_state(&ftmn->check, incr, steps, res);
}

#define FTMN_PUSH_LINKED_CALL(ftmn, called_hash) \
	__ftmn_push_linked_call((ftmn), __FTMN_FUNC_HASH_SELF, (called_hash))
#define FTMN_SET_CHECK_RES_FROM_CALL(ftmn, incr, res) \
	__ftmn_copy_linked_call_res((ftmn), (incr), (res))
#define FTMN_POP_LINKED_CALL(ftmn) __ftmn_pop_linked_call((ftmn))

#define FTMN_CALL_FUNC(res, ftmn, incr, func, ...) \
	do { \
		FTMN_PUSH_LINKED_CALL((ftmn), FTMN_FUNC_HASH(func)); \
		(res) = func(__VA_ARGS__); \
		FTMN_SET_CHECK_RES_FROM_CALL((ftmn), (incr), (res)); \
		FTMN_POP_LINKED_CALL((ftmn)); \
	} while (0)

#define FTMN_SET_CHECK_RES(ftmn, incr, res) \
	___ftmn_set_check_res(&(ftmn)->check, (incr), (res))
#define FTMN_SET_CHECK_RES_NOT_ZERO(ftmn, incr, res) \
	___ftmn_set_check_res_not_zero(&(ftmn)->check, (incr), (res))
#define FTMN_SET_CHECK_RES_MEMCMP(ftmn, incr, res, my_memcmp, p1, p2, nb) \
	___ftmn_set_check_res_memcmp(&(ftmn)->check, (incr), (res), (my_memcmp), (p1), (p2), \
				     (nb))
#define FTMN_EXPECT_STATE(ftmn, incr, steps, res) \
	ftmn_expect_state((ftmn), (incr), (steps), (res))

// Callee side: each acts only when a caller linked a record.

static inline void __ftmn_callee_done(uint64_t my_hash, unsigned long res)
{
	struct ftmn_func_arg *arg = __ftmn_get_tsd_func_arg();

	if (arg)
		___ftmn_callee_done(arg, my_hash, res);
}

static inline void __ftmn_callee_done_not_zero(uint64_t my_hash, unsigned long res)
{
	struct ftmn_func_arg *arg = __ftmn_get_tsd_func_arg();

	if (arg)
		___ftmn_callee_done_not_zero(arg, my_hash, res);
}

// Returns the comparison's result, reported after it was made twice.
static inline int __ftmn_callee_done_memcmp(uint64_t my_hash,
					    int (*my_memcmp)(const void *, const void *, size_t),
					    const void *p1, const void *p2, size_t nb)
{
	int res = my_memcmp(p1, p2, nb);
	struct ftmn_func_arg *arg = __ftmn_get_tsd_func_arg();

	if (arg)
		___ftmn_callee_done_memcmp(arg, my_hash, res, my_memcmp, p1, p2, nb);
	return res;
}

static inline void __ftmn_callee_update_not_zero(unsigned long res)
{
	struct ftmn_func_arg *arg = __ftmn_get_tsd_func_arg();

	if (arg)
		___ftmn_callee_update_not_zero(arg, res);
}

// For a function that callers link under another name (an alias): the
// link expecting my_old_hash is made to expect this function's own tag.
static inline void __ftmn_callee_swap_hash(uint64_t my_old_hash, uint64_t my_new_hash)
{
	struct ftmn_func_arg *arg = __ftmn_get_tsd_func_arg();

	if (arg)
		___ftmn_callee_swap_hash(arg, my_old_hash, my_new_hash);
}

#define FTMN_CALLEE_DONE(res) __ftmn_callee_done(__FTMN_FUNC_HASH_SELF, (res))
#define FTMN_CALLEE_DONE_NOT_ZERO(res) __ftmn_callee_done_not_zero(__FTMN_FUNC_HASH_SELF, (res))
#define FTMN_CALLEE_DONE_MEMCMP(my_memcmp, p1, p2, nb) \
	__ftmn_callee_done_memcmp(__FTMN_FUNC_HASH_SELF, (my_memcmp), (p1), (p2), (nb))
#define FTMN_CALLEE_DONE_CHECK(ftmn, incr, exp_steps, res) \
	___ftmn_callee_done_check((ftmn), __FTMN_FUNC_HASH_SELF, (incr), (exp_steps), (res))
#define FTMN_CALLEE_UPDATE_NOT_ZERO(res) __ftmn_callee_update_not_zero((res))
#define FTMN_CALLEE_SWAP_HASH(my_old_hash) \
	__ftmn_callee_swap_hash((my_old_hash), __FTMN_FUNC_HASH_SELF)
