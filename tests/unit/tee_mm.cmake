# Address-range pools.
mirel_unit_test(tee_mm_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tee_mm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_heap_env.cpp
  KERNEL_SOURCES
    core/mm/tee_mm.cpp)
