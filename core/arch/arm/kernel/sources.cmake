kernel_sources(entry.cpp boot.cpp thread.cpp thread_smc.cpp spin_lock.cpp misc.cpp)
