# Sessions to a pseudo-TA: an invoke, and a whole open-invoke-close cycle,
# against a bare fast call.
add_executable(session_bench ${CMAKE_CURRENT_LIST_DIR}/session.cpp)
target_include_directories(session_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim)
target_link_libraries(session_bench PRIVATE mirel_sim benchmark::benchmark)
mirel_link_kernel(session_bench mirel_kernel_vasklx2)
