# Kernel utilities, and the kernel's C library functions under a test prefix.
mirel_unit_test(utils_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/utils_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
  KERNEL_SOURCES
    core/kernel/handle.cpp
    core/kernel/refcount.cpp
    core/kernel/tee_misc.cpp
    lib/libutils/isoc/bisect.cpp
    lib/libutils/ext/consttime_memcmp.cpp
    lib/libutils/ext/memzero_explicit.cpp
    lib/libutils/ext/nex_strdup.cpp
    lib/libutils/ext/qsort_helpers.cpp
    lib/libutils/ext/atomic.cpp)

mirel_unit_test(libc_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/libc_test.cpp
  KERNEL_SOURCES
    lib/libutils/isoc/string.cpp
    lib/libutils/isoc/strtoul.cpp
    lib/libutils/isoc/qsort.cpp)
