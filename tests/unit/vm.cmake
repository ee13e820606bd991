# User address spaces and the page-table cache over host stand-ins of the
# translation tables: placement, splitting and merging, parameters, access
# rights, rollback on failure, and tables that agree with the regions.
mirel_unit_test(vm_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/vm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pgt_cache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_user_mmu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_condvar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_mutex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_heap_env.cpp
  KERNEL_SOURCES
    core/mm/vm.cpp
    core/mm/pgt_cache.cpp
    core/mm/mobj.cpp
    core/mm/fobj.cpp
    core/mm/file.cpp
    core/mm/tee_mm.cpp
    core/kernel/refcount.cpp
    core/kernel/tee_misc.cpp
    core/kernel/user_mode_ctx.cpp
    core/kernel/scattered_array.cpp)
# Allocation failures are injected through the heap's entry point.
target_link_options(vm_test PRIVATE -Wl,--wrap=calloc)
mirel_host_scattered_arrays(vm_test)
