kernel_sources(main.cpp)
kernel_sources(console.cpp)
