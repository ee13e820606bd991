kernel_sources(entry_std_stub.cpp tee_cryp_utl.cpp)
