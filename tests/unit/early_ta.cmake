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
target_link_options(early_ta_test PRIVATE
  -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/support/scattered_array.ld)
set_property(TARGET early_ta_test APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/support/scattered_array.ld)
