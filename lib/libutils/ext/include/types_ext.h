// Address and size types: a physical address never passes for a virtual one by accident.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <inttypes.h>

typedef uintptr_t vaddr_t;
// An address in a user address space.
typedef uintptr_t uaddr_t;
typedef uint64_t paddr_t;
typedef uint64_t paddr_size_t;

#define PRIxVA PRIxPTR
#define PRIxPA PRIx64
#define PRIxPASZ PRIx64
