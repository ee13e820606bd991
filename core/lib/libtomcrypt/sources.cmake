kernel_sources(tomcrypt.cpp mpi_desc.cpp mpi_mem.cpp hash.cpp ctr.cpp)
