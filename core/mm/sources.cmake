kernel_sources(tee_mm.cpp pgt_cache.cpp vm.cpp)
kernel_sources(mobj.cpp fobj.cpp file.cpp)
kernel_sources(core_mmu.cpp core_mmu_user.cpp)
