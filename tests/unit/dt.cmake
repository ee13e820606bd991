# Device-tree access, the node cache and driver probing.
set(MIREL_DT_KERNEL_SOURCES
  core/kernel/dt.cpp
  core/kernel/dt_cache.cpp
  lib/libutils/isoc/bisect.cpp)
set(MIREL_DT_FAKES
  ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/fake_mmu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/fake_interrupt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/fake_trace_lines.cpp)

# The board's own tree is the embedded one.
mirel_unit_test(dt_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dt_test.cpp ${MIREL_DT_FAKES}
    $<TARGET_OBJECTS:mirel_dtb_vasklx2>
  KERNEL_SOURCES ${MIREL_DT_KERNEL_SOURCES}
  LIBS fdt)
mirel_fdt_hooks(dt_test)
target_link_options(dt_test PRIVATE -Wl,--wrap=realloc)

mirel_unit_test(dt_corrupt_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dt_corrupt_test.cpp ${MIREL_DT_FAKES}
  KERNEL_SOURCES ${MIREL_DT_KERNEL_SOURCES}
  LIBS fdt)
mirel_fdt_hooks(dt_corrupt_test)

# Fake drivers join the driver table, sorted as the kernel's link sorts it.
mirel_unit_test(dt_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dt_driver_test.cpp ${MIREL_DT_FAKES}
  KERNEL_SOURCES ${MIREL_DT_KERNEL_SOURCES}
    core/kernel/dt_driver.cpp
    core/kernel/scattered_array.cpp
  LIBS fdt)
mirel_fdt_hooks(dt_driver_test)
mirel_host_scattered_arrays(dt_driver_test)
