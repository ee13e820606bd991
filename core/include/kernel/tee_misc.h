// Range tests on buffers. An empty range or one that runs past the top of the
// address space makes every test false.
#pragma once
#include <stdbool.h>
#include <types_ext.h>

extern "C" {
// [b, b + bl) lies wholly inside [a, a + al).
bool core_is_buffer_inside(paddr_t b, paddr_size_t bl, paddr_t a, paddr_size_t al);
// [b, b + bl) and [a, a + al) share no byte.
bool core_is_buffer_outside(paddr_t b, paddr_size_t bl, paddr_t a, paddr_size_t al);
// [b, b + bl) and [a, a + al) share at least one byte.
bool core_is_buffer_intersect(paddr_t b, paddr_size_t bl, paddr_t a, paddr_size_t al);
}
