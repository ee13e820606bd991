kernel_sources(drvcrypt.cpp cipher.cpp ecc.cpp)
