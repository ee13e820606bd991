# A user TA against a pseudo-TA doing the same addition: an invoke, and a
# whole open-invoke-close cycle, which loads the TA each time.
mirel_board_bench(ta vasklx2)
target_include_directories(ta_bench PRIVATE ${CMAKE_SOURCE_DIR}/ta/tests/include
  ${CMAKE_BINARY_DIR}/user)
