// Link-time arrays whose elements are defined in many files.
//
// The link sorts the sections by name: the begin marker ("_0"), the elements
// ("_1" plus order key and a per-file counter), then the end marker ("_2").
#pragma once
#include <compiler.h>
#include <util.h>

// The element's own alignment, stated: otherwise the compiler may align a
// large element further (32 bytes on x86-64) and the walk, which steps by
// the element's size, would land in the padding.
#define __SCT_ARRAY_DEF_ITEM3(element_type, element_name, section_name) \
	static const element_type element_name __used __section(section_name) \
		__aligned(alignof(element_type))
#define __SCT_ARRAY_DEF_ITEM2(array_name, order, id, element_type) \
	__SCT_ARRAY_DEF_ITEM3(element_type, __scattered_array_##id##array_name, \
			      ".scattered_array_" #array_name "_1_" #order "_" #id)
#define __SCT_ARRAY_DEF_ITEM1(array_name, order, id, element_type) \
	__SCT_ARRAY_DEF_ITEM2(array_name, order, id, element_type)

// Defines an element of the array; the order key sorts elements, then the
// definition counter keeps the order within one file.
#define SCATTERED_ARRAY_DEFINE_ITEM_ORDERED(array_name, order, element_type) \
	__SCT_ARRAY_DEF_ITEM1(array_name, order, __COUNTER__, element_type)
#define SCATTERED_ARRAY_DEFINE_ITEM(array_name, element_type) \
	SCATTERED_ARRAY_DEFINE_ITEM_ORDERED(array_name, 50000, element_type)
// No pager in this build: paged items are ordinary items.
#define SCATTERED_ARRAY_DEFINE_PG_ITEM(array_name, element_type) \
	SCATTERED_ARRAY_DEFINE_ITEM(array_name, element_type)
#define SCATTERED_ARRAY_DEFINE_PG_ITEM_ORDERED(array_name, order, element_type) \
	SCATTERED_ARRAY_DEFINE_ITEM_ORDERED(array_name, order, element_type)

extern "C" const void *scattered_array_relax_ptr(const void *p);

// The begin marker is a zero-size array, so the first element follows it.
#define SCATTERED_ARRAY_BEGIN(array_name, element_type) (__extension__({ \
	static const element_type __scattered_array_begin[0] __used \
		__section(".scattered_array_" #array_name "_0") = {}; \
	(const element_type *)scattered_array_relax_ptr(__scattered_array_begin); \
}))

#define SCATTERED_ARRAY_END(array_name, element_type) (__extension__({ \
	static const element_type __scattered_array_end[0] __used \
		__section(".scattered_array_" #array_name "_2") = {}; \
	__scattered_array_end; \
}))

#define SCATTERED_ARRAY_FOREACH(elem, array_name, element_type) \
	for ((elem) = SCATTERED_ARRAY_BEGIN(array_name, element_type); \
	     (elem) < SCATTERED_ARRAY_END(array_name, element_type); (elem)++)
