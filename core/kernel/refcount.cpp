// Reference counts changed only by compare-and-exchange, safe on any core.
#include <assert.h>
#include <kernel/panic.h>
#include <kernel/refcount.h>

bool refcount_inc(struct refcount *r)
{
	unsigned int oval = __atomic_load_n(&r->val, __ATOMIC_RELAXED);
	unsigned int nval = 0;

	do {
		if (!oval)
			return false;
		// A wrapped count would free the object under its users.
		if (__builtin_add_overflow(oval, 1U, &nval))
			panic("refcount overflow");
	} while (!__atomic_compare_exchange_n(&r->val, &oval, nval, true,
					      __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
	return true;
}

bool refcount_dec(struct refcount *r)
{
	unsigned int oval = __atomic_load_n(&r->val, __ATOMIC_RELAXED);
	unsigned int nval = 0;

	do {
		assert(oval);
		nval = oval - 1;
	} while (!__atomic_compare_exchange_n(&r->val, &oval, nval, true,
					      __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
	return !nval;
}
