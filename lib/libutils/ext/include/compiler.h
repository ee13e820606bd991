// Compiler attributes shared by kernel code.
#pragma once

#define __noreturn __attribute__((noreturn))
#define __packed __attribute__((packed))
#define __aligned(x) __attribute__((aligned(x)))
#define __section(x) __attribute__((section(x)))
#define __used __attribute__((used))
#define __weak __attribute__((weak))
#define __maybe_unused __attribute__((unused))
#define __unused __attribute__((unused))
#ifndef __always_inline
#define __always_inline inline __attribute__((always_inline))
#endif
#define __noinline __attribute__((noinline))
#define __printf(a, b) __attribute__((format(printf, a, b)))
#define __nostackcheck __attribute__((no_stack_protector))
#define __must_check __attribute__((warn_unused_result))
#define __likely(x) __builtin_expect(!!(x), 1)
#define __unlikely(x) __builtin_expect(!!(x), 0)
