kernel_sources(entry_std.cpp uuid.cpp tee_cryp_utl.cpp)
