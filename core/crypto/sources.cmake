kernel_sources(rng_stub.cpp crypto.cpp drvcrypt_stub.cpp crypto_soft_stub.cpp libc_glue.cpp
               cryp_initcall.cpp)
