# Memory objects of physical memory, static shared memory and secure pages;
# the secure-page store and files, over a host stand-in of the TA RAM.
mirel_unit_test(mobj_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mobj_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_heap_env.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_mutex.cpp
  KERNEL_SOURCES
    core/mm/mobj.cpp
    core/mm/fobj.cpp
    core/mm/file.cpp
    core/mm/tee_mm.cpp
    core/kernel/refcount.cpp)
