# User code in the EL0 executor: null system calls and arithmetic against
# the same loops run natively.
add_executable(el0_bench ${CMAKE_CURRENT_LIST_DIR}/el0.cpp)
target_include_directories(el0_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim
                           ${CMAKE_SOURCE_DIR}/tests/kernel)
target_link_libraries(el0_bench PRIVATE mirel_sim benchmark::benchmark)
mirel_link_kernel(el0_bench mirel_kernel_test)
