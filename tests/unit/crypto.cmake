# The crypto interface with its first software providers, and the bignum
# glue with crypto start-up, against published vectors and OpenSSL.
pkg_check_modules(MIREL_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

mirel_unit_test(crypto_iface_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/crypto_iface_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
  KERNEL_SOURCES
    core/crypto/crypto.cpp
    core/crypto/crypto_soft_stub.cpp
    core/lib/libtomcrypt/hash.cpp
    core/lib/libtomcrypt/ctr.cpp
    lib/libutils/ext/memzero_explicit.cpp
  LIBS ${MIREL_TOMCRYPT_ARCHIVE} PkgConfig::MIREL_LIBCRYPTO)

mirel_unit_test(crypto_bignum_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/crypto_bignum_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_heap_env.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_crypto_env.cpp
  KERNEL_SOURCES
    core/lib/libtomcrypt/tomcrypt.cpp
    core/lib/libtomcrypt/mpi_desc.cpp
    core/lib/libtomcrypt/mpi_mem.cpp
    lib/libutils/isoc/bget.cpp
    lib/libutils/isoc/bget_malloc.cpp
    lib/libutils/ext/mempool.cpp
  LIBS mirel_mbedtls_bignum ${MIREL_TOMCRYPT_ARCHIVE} PkgConfig::MIREL_LIBCRYPTO)
