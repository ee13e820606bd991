kernel_sources(rng_stub.cpp crypto.cpp libc_glue.cpp
               cryp_initcall.cpp aes-gcm.cpp aes-gcm-sw.cpp aes-gcm-ghash-tbl.cpp
               cbc-mac.cpp aes-cts.cpp)
kernel_sources(sm3.cpp sm3-hash.cpp sm4.cpp sm4-ciphers.cpp sm2-kdf.cpp)
kernel_sources(x25519.cpp ed25519.cpp curve25519_glue.cpp)
