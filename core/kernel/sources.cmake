kernel_sources(trace_ext.cpp console.cpp assert.cpp panic.cpp)
