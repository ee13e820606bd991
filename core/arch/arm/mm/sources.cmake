kernel_sources(core_mmu_boot_map.cpp mobj_dyn_shm.cpp)
