kernel_sources(entry_std_stub.cpp)
