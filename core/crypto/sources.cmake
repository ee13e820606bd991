kernel_sources(rng_stub.cpp crypto.cpp crypto_soft_stub.cpp libc_glue.cpp
               cryp_initcall.cpp aes-gcm.cpp aes-gcm-sw.cpp aes-gcm-ghash-tbl.cpp
               cbc-mac.cpp aes-cts.cpp)
