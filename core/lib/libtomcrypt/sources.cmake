kernel_sources(tomcrypt.cpp mpi_desc.cpp mpi_mem.cpp hash.cpp shake.cpp hmac.cpp cmac.cpp
               ecb.cpp cbc.cpp ctr.cpp xts.cpp ccm.cpp aes.cpp)
kernel_sources(acipher_helpers.cpp rsa.cpp dsa.cpp dh.cpp ecc.cpp sm2-dsa.cpp sm2-pke.cpp
               sm2-kep.cpp)
