# A user TA against a pseudo-TA doing the same addition: an invoke, and a
# whole open-invoke-close cycle, which loads the TA each time.
add_executable(ta_bench ${CMAKE_CURRENT_LIST_DIR}/ta.cpp)
target_include_directories(ta_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim
  ${CMAKE_SOURCE_DIR}/ta/tests/include ${CMAKE_BINARY_DIR}/user)
target_link_libraries(ta_bench PRIVATE mirel_sim benchmark::benchmark)
mirel_link_kernel(ta_bench mirel_kernel_vasklx2)
