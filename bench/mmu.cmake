# The core model's table walks and host-view syncs, against a fast call.
add_executable(mmu_bench ${CMAKE_CURRENT_LIST_DIR}/mmu.cpp)
target_include_directories(mmu_bench PRIVATE ${CMAKE_SOURCE_DIR}/sim)
target_link_libraries(mmu_bench PRIVATE mirel_sim benchmark::benchmark)
mirel_link_kernel(mmu_bench mirel_kernel_vasklx2)
