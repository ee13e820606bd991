kernel_sources(rng_stub.cpp)
