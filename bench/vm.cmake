# Switching into a user address space whose tables the cache kept, against
# one whose tables must be filled again.
add_executable(vm_bench ${CMAKE_CURRENT_LIST_DIR}/vm.cpp)
target_include_directories(vm_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim ${CMAKE_SOURCE_DIR}/tests/kernel)
target_link_libraries(vm_bench PRIVATE mirel_sim benchmark::benchmark)
mirel_link_kernel(vm_bench mirel_kernel_test)
