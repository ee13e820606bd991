sim_sources(uart.cpp)
