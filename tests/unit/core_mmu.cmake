# The memory map's construction, the translation-table format, ASIDs and
# abort classes, on host tables.
mirel_unit_test(core_mmu_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core_mmu_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_trace_lines.cpp
  KERNEL_SOURCES
    core/mm/core_mmu.cpp
    core/mm/tee_mm.cpp
    core/arch/arm/mm/core_mmu.cpp
    core/arch/arm/mm/core_mmu_lpae.cpp
    core/kernel/scattered_array.cpp)
