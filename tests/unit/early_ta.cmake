# The TA stores and the early-TA store over plain and compressed images.
mirel_unit_test(early_ta_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/early_ta_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_heap_env.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_hash_openssl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_no_session.cpp
  KERNEL_SOURCES
    core/kernel/embedded_ts.cpp
    core/kernel/early_ta.cpp
    core/kernel/secstor_ta.cpp
    core/kernel/user_access.cpp
    lib/libutils/ext/memzero_explicit.cpp
    core/kernel/scattered_array.cpp
    lib/libutils/isoc/bget.cpp
    lib/libutils/isoc/bget_malloc.cpp
    lib/libutils/ext/mempool.cpp
  LIBS z PkgConfig::MIREL_LIBCRYPTO)
mirel_host_scattered_arrays(early_ta_test)
