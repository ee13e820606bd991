// Names of the kernel's own C library functions. Host unit tests build them
// under a prefix so that they are tested without replacing the host's.
#pragma once

#ifdef MIREL_HOST_TEST
#define LIBC_FN(name) mirel_##name
#else
#define LIBC_FN(name) name
#endif

// The compiler would otherwise turn the copy and fill loops back into
// calls to memcpy and memset: the functions being defined.
#pragma GCC optimize("no-tree-loop-distribute-patterns")
