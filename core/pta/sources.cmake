kernel_sources(device.cpp stats.cpp tests/invoke.cpp tests/mutex.cpp)
