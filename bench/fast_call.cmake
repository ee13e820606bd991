# Fast-call round trips: normal world -> monitor -> kernel -> back.
add_executable(fast_call_bench ${CMAKE_CURRENT_LIST_DIR}/fast_call.cpp)
target_include_directories(fast_call_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim)
target_link_libraries(fast_call_bench PRIVATE mirel_sim benchmark::benchmark)
mirel_link_kernel(fast_call_bench mirel_kernel_vasklx2)
