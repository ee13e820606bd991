kernel_sources(unwind_arm64.cpp)
