# Reading a compressed early TA through the store against zlib inflating the
# same stream in one call.
set(MIREL_EARLY_TA_BENCH_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
add_executable(early_ta_bench
  ${CMAKE_CURRENT_LIST_DIR}/early_ta.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/core/kernel/embedded_ts.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/core/kernel/user_access.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/lib/libutils/ext/memzero_explicit.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/lib/libutils/isoc/bget.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/lib/libutils/isoc/bget_malloc.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/lib/libutils/ext/mempool.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/tests/unit/support/fake_panic.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/tests/unit/support/fake_heap_env.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/tests/unit/support/fake_hash_openssl.cpp
  ${MIREL_EARLY_TA_BENCH_ROOT}/tests/unit/support/fake_no_session.cpp)
target_include_directories(early_ta_bench PRIVATE ${MIREL_KERNEL_INCLUDES})
target_compile_definitions(early_ta_bench PRIVATE MIREL_HOST_TEST=1)
target_link_libraries(early_ta_bench PRIVATE benchmark::benchmark z PkgConfig::MIREL_BENCH_LIBCRYPTO)
mirel_embed_user_code(early_ta_bench kit_ta_aarch64)
