// Range tests on buffers, on inclusive last bytes so that a range ending at
// the very top of the address space stays valid.
#include <kernel/tee_misc.h>
#include <util.h>

static bool range_last(paddr_t base, paddr_size_t len, paddr_t *last)
{
	return len && !ADD_OVERFLOW(base, len - 1, last);
}

bool core_is_buffer_inside(paddr_t b, paddr_size_t bl, paddr_t a, paddr_size_t al)
{
	paddr_t b_last = 0;
	paddr_t a_last = 0;

	if (!range_last(b, bl, &b_last) || !range_last(a, al, &a_last))
		return false;
	return b >= a && b_last <= a_last;
}

bool core_is_buffer_outside(paddr_t b, paddr_size_t bl, paddr_t a, paddr_size_t al)
{
	paddr_t b_last = 0;
	paddr_t a_last = 0;

	if (!range_last(b, bl, &b_last) || !range_last(a, al, &a_last))
		return false;
	return b_last < a || b > a_last;
}

bool core_is_buffer_intersect(paddr_t b, paddr_size_t bl, paddr_t a, paddr_size_t al)
{
	paddr_t b_last = 0;
	paddr_t a_last = 0;

	if (!range_last(b, bl, &b_last) || !range_last(a, al, &a_last))
		return false;
	return b <= a_last && a <= b_last;
}
