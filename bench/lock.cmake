# Sleeping locks of the kernel against std::mutex on the same host.
add_executable(lock_bench ${CMAKE_CURRENT_LIST_DIR}/lock.cpp)
target_include_directories(lock_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim ${CMAKE_SOURCE_DIR}/tests/kernel)
target_link_libraries(lock_bench PRIVATE mirel_sim benchmark::benchmark)
mirel_link_kernel(lock_bench mirel_kernel_test)
