kernel_sources(vask_uart.cpp)
