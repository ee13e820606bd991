kernel_sources(trace.cpp snprintk.cpp strlcpy.cpp)
