kernel_sources(device.cpp stats.cpp tests/invoke.cpp tests/misc.cpp tests/mutex.cpp)
