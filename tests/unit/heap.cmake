# The heap's allocator contexts, block layer and scratch pools.
mirel_unit_test(heap_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/heap_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_heap_env.cpp
  KERNEL_SOURCES
    lib/libutils/isoc/bget.cpp
    lib/libutils/isoc/bget_malloc.cpp
    lib/libutils/ext/mempool.cpp)
