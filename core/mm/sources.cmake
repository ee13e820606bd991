kernel_sources(tee_mm.cpp)
