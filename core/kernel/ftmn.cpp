// Out-of-line halves of the fault-mitigation checks. Each repeats the check
// its inline caller made, so that skipping one branch by a glitch is not
// enough: the second test panics.
#include <fault_mitigation.h>
#include <kernel/panic.h>

// A result passes through two records. The callee files it in an ftmn_func_arg, XORed with that
// record's hash; the caller keeps it in an ftmn_check, XORed with FTMN_DEFAULT_HASH, beside a
// running total of steps. Copying from a linked call panics if the callee's record decodes to
// another value, and the expect and done-check functions demand both the right result and the
// exact step total.
void ___ftmn_copy_linked_call_res(struct ftmn *f, enum ftmn_incr incr, unsigned long res)
{
	if (f->arg_pp && (f->arg.hash ^ f->arg.res) != res)
		panic();
	f->check.res = res ^ FTMN_DEFAULT_HASH;
	f->check.steps += incr;
}

void ___ftmn_set_check_res(struct ftmn_check *check, enum ftmn_incr incr, unsigned long res)
{
	check->steps += incr;
	check->res = res ^ FTMN_DEFAULT_HASH;
}

void ___ftmn_set_check_res_not_zero(struct ftmn_check *check, enum ftmn_incr incr,
				    unsigned long res)
{
	if (!res)
		panic();
	___ftmn_set_check_res(check, incr, res);
}

// Compares again and panics unless the result is the one reported; an empty
// comparison proves nothing, whatever it returned.
static void confirm_memcmp(int res, int (*my_memcmp)(const void *, const void *, size_t),
			   const void *p1, const void *p2, size_t nb)
{
	if (!nb || my_memcmp(p1, p2, nb) != res)
		panic();
}

void ___ftmn_set_check_res_memcmp(struct ftmn_check *check, enum ftmn_incr incr, int res,
				  int (*my_memcmp)(const void *, const void *, size_t),
				  const void *p1, const void *p2, size_t nb)
{
	confirm_memcmp(res, my_memcmp, p1, p2, nb);
	// The cast extends the sign, so -1 becomes all ones; the value expected later must be widened
	// the same way to match.
	___ftmn_set_check_res(check, incr, (unsigned long)(long)res);
}

void ___ftmn_expect_state(struct ftmn_check *check, enum ftmn_incr incr, unsigned long steps,
			  unsigned long res)
{
	if ((check->res ^ FTMN_DEFAULT_HASH) != res)
		panic();
	if (check->steps != steps)
		panic();
	check->steps += incr;
}

void ___ftmn_callee_done(struct ftmn_func_arg *arg, unsigned long my_hash, unsigned long res)
{
	arg->hash ^= my_hash;
	arg->res = arg->hash ^ res;
}

void ___ftmn_callee_done_not_zero(struct ftmn_func_arg *arg, unsigned long my_hash,
				  unsigned long res)
{
	if (!res)
		panic();
	___ftmn_callee_done(arg, my_hash, res);
}

void ___ftmn_callee_done_memcmp(struct ftmn_func_arg *arg, unsigned long my_hash, int res,
				int (*my_memcmp)(const void *, const void *, size_t),
				const void *p1, const void *p2, size_t nb)
{
	confirm_memcmp(res, my_memcmp, p1, p2, nb);
	___ftmn_callee_done(arg, my_hash, (unsigned long)(long)res);
}

void ___ftmn_callee_done_check(struct ftmn *f, unsigned long my_hash, enum ftmn_incr incr,
			       unsigned long exp_steps, unsigned long res)
{
	struct ftmn_func_arg *arg = nullptr;

	if ((f->check.res ^ FTMN_DEFAULT_HASH) != res)
		panic();
	if (f->check.steps != exp_steps)
		panic();
	f->check.steps += incr;
	arg = __ftmn_get_tsd_func_arg();
	// With no link there is no caller to report to, and the checks above are all that happens.
	if (arg)
		___ftmn_callee_done(arg, my_hash, f->check.res ^ FTMN_DEFAULT_HASH);
}

void ___ftmn_callee_update_not_zero(struct ftmn_func_arg *arg, unsigned long res)
{
	if (!res)
		panic();
	// The callee-done call has already folded the hash in, and a second XOR would undo that, so
	// only the result is encoded again.
	arg->res = arg->hash ^ res;
}

void ___ftmn_callee_swap_hash(struct ftmn_func_arg *arg, unsigned long my_old_hash,
			      unsigned long my_new_hash)
{
	// If the hash holds 5, the old hash is 5 and the new one 3, then 5 ^ 5 ^ 3 leaves 3. A result
	// already filed is not encoded again, so the swap must come before it.
	arg->hash ^= my_old_hash ^ my_new_hash;
}
