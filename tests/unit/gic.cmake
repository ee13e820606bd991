# The interrupt framework and the GICv2 driver against the board's GIC
# model, and the power-management callbacks.
mirel_unit_test(gic_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gic_test.cpp
    ${CMAKE_SOURCE_DIR}/sim/devices/gic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_mmu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_trace_lines.cpp
    $<TARGET_OBJECTS:mirel_dtb_vasklx2>
  KERNEL_SOURCES
    core/kernel/dt.cpp
    core/kernel/dt_cache.cpp
    core/kernel/dt_driver.cpp
    core/kernel/scattered_array.cpp
    core/kernel/interrupt.cpp
    core/kernel/pm.cpp
    core/drivers/gic.cpp
    lib/libutils/isoc/bisect.cpp
  LIBS fdt)
target_include_directories(gic_test PRIVATE ${CMAKE_SOURCE_DIR}/sim)
mirel_fdt_hooks(gic_test)
mirel_host_scattered_arrays(gic_test)
