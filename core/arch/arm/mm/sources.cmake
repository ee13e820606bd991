kernel_sources(core_mmu.cpp core_mmu_lpae.cpp mobj_dyn_shm.cpp)
