# The fault-mitigation protocol and its start-up self-test.
mirel_unit_test(ftmn_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ftmn_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
  KERNEL_SOURCES
    core/kernel/ftmn.cpp
    core/kernel/ftmn_boot_tests.cpp)
