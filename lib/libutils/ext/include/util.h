// Small arithmetic and bit helpers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define BIT32(n) (UINT32_C(1) << (n))
#define BIT64(n) (UINT64_C(1) << (n))
#define BIT(n) BIT32(n)
#define GENMASK_32(h, l) ((UINT32_MAX << (l)) & (UINT32_MAX >> (31 - (h))))
#define GENMASK_64(h, l) ((UINT64_MAX << (l)) & (UINT64_MAX >> (63 - (h))))
#define SHIFT_U32(v, s) ((uint32_t)(v) << (s))
#define SHIFT_U64(v, s) ((uint64_t)(v) << (s))

#define ROUNDUP(v, size) (((v) + ((__typeof__(v))(size) - 1)) & ~((__typeof__(v))(size) - 1))
#define ROUNDDOWN(v, size) ((v) & ~((__typeof__(v))(size) - 1))
#define IS_ALIGNED(x, a) (((x) & ((a) - 1)) == 0)
#define IS_POWER_OF_TWO(x) (((x) != 0) && (((x) & (~(x) + 1)) == (x)))
#define DIV_ROUND_UP(x, y) (((x) + (y) - 1) / (y))

#define MIN(a, b) ((a) < (b) ? (a) : (b))
#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define ARRAY_SIZE(x) (sizeof(x) / sizeof((x)[0]))

#define ADD_OVERFLOW(a, b, res) __builtin_add_overflow((a), (b), (res))
#define SUB_OVERFLOW(a, b, res) __builtin_sub_overflow((a), (b), (res))
#define MUL_OVERFLOW(a, b, res) __builtin_mul_overflow((a), (b), (res))

#define container_of(ptr, type, member) \
	((type *)((uintptr_t)(ptr) - offsetof(type, member)))

#define TO_STR(x) _TO_STR(x)
#define _TO_STR(x) #x

// 64-bit values split into the two 32-bit SMC argument registers.
static inline uint32_t reg_pair_high(uint64_t v) { return (uint32_t)(v >> 32); }
static inline uint32_t reg_pair_low(uint64_t v) { return (uint32_t)v; }
static inline uint64_t reg_pair_to_64(uint32_t hi, uint32_t lo)
{
	return ((uint64_t)hi << 32) | lo;
}

// Big-endian words of a byte string, at any alignment.
static inline uint32_t get_be32(const uint8_t *p)
{
	return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static inline void put_be32(uint8_t *p, uint32_t v)
{
	p[0] = v >> 24;
	p[1] = v >> 16;
	p[2] = v >> 8;
	p[3] = v;
}
