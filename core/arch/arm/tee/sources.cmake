kernel_sources(entry_fast.cpp)
