kernel_sources(trace.cpp snprintk.cpp strlcpy.cpp)
kernel_sources(mempool.cpp consttime_memcmp.cpp memzero_explicit.cpp nex_strdup.cpp qsort_helpers.cpp atomic.cpp)
