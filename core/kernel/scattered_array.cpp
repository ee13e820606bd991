// Kept out of line: the compiler must not know that the pointer it returns
// is the zero-size begin marker, or it could assume the array's elements,
// which follow the marker, are out of bounds.
#include <scattered_array.h>

const void *scattered_array_relax_ptr(const void *p)
{
	return p;
}
