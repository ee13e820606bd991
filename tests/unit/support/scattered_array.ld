/* Host tests that define scattered-array elements: sort the elements
 * between their begin and end markers as the kernel's link does. */
SECTIONS
{
	.mirel.scattered_arrays : {
		KEEP(*(SORT_BY_NAME(.scattered_array_*)))
	}
}
INSERT AFTER .data.rel.ro;
