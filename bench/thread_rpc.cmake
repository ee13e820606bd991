# A standard call that suspends for one RPC, against a bare fast call.
add_executable(thread_rpc_bench ${CMAKE_CURRENT_LIST_DIR}/thread_rpc.cpp)
target_include_directories(thread_rpc_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim
                           ${CMAKE_SOURCE_DIR}/tests/kernel)
target_link_libraries(thread_rpc_bench PRIVATE mirel_sim benchmark::benchmark)
mirel_link_kernel(thread_rpc_bench mirel_kernel_test)
