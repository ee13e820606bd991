# Boot helpers: core position, non-secure DDR discovery, init-call walkers.
mirel_unit_test(boot_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/boot_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_mmu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_interrupt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_trace_lines.cpp
  KERNEL_SOURCES
    core/arch/arm/kernel/misc.cpp
    core/arch/arm/kernel/nsec_mem.cpp
    core/kernel/dt.cpp
    core/kernel/dt_cache.cpp
    lib/libutils/isoc/bisect.cpp
    core/kernel/initcall.cpp
    core/kernel/scattered_array.cpp
  LIBS fdt)
mirel_fdt_hooks(boot_test)
