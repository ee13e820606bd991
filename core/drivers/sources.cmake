kernel_sources(gic.cpp vask_uart.cpp)
