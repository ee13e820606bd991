# System time, delays, time-outs and the time RPCs on a fake counter.
mirel_unit_test(time_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/time_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_counter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
  KERNEL_SOURCES
    core/kernel/tee_time.cpp
    core/kernel/tee_time_ree.cpp
    core/arch/arm/kernel/tee_time_arm_cntpct.cpp
    core/arch/arm/kernel/delay.cpp)
