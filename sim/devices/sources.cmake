sim_sources(gic.cpp uart.cpp)
