# The software public-key providers against OpenSSL, known answers and the
# fault-mitigation record of RSA verification.
mirel_unit_test(crypto_pk_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/crypto_pk_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_heap_env.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_crypto_env.cpp
  KERNEL_SOURCES
    core/kernel/ftmn.cpp
    core/lib/libtomcrypt/tomcrypt.cpp
    core/lib/libtomcrypt/mpi_desc.cpp
    core/lib/libtomcrypt/mpi_mem.cpp
    core/lib/libtomcrypt/acipher_helpers.cpp
    core/lib/libtomcrypt/rsa.cpp
    core/lib/libtomcrypt/dsa.cpp
    core/lib/libtomcrypt/dh.cpp
    core/lib/libtomcrypt/ecc.cpp
    lib/libutils/isoc/bget.cpp
    lib/libutils/isoc/bget_malloc.cpp
    lib/libutils/ext/mempool.cpp
    lib/libutils/ext/memzero_explicit.cpp
    lib/libutils/ext/consttime_memcmp.cpp
  LIBS mirel_mbedtls_bignum ${MIREL_TOMCRYPT_ARCHIVE} PkgConfig::MIREL_LIBCRYPTO)
