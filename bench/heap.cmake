# The kernel heap's allocator against glibc's on mixed-size malloc/free pairs.
set(MIREL_HEAP_BENCH_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
add_executable(heap_bench
  ${CMAKE_CURRENT_LIST_DIR}/heap.cpp
  ${MIREL_HEAP_BENCH_ROOT}/lib/libutils/isoc/bget.cpp
  ${MIREL_HEAP_BENCH_ROOT}/lib/libutils/isoc/bget_malloc.cpp
  ${MIREL_HEAP_BENCH_ROOT}/tests/unit/support/fake_panic.cpp
  ${MIREL_HEAP_BENCH_ROOT}/tests/unit/support/fake_heap_env.cpp)
target_include_directories(heap_bench PRIVATE ${MIREL_KERNEL_INCLUDES})
target_link_libraries(heap_bench PRIVATE benchmark::benchmark)
