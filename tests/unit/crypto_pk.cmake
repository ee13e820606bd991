# The public-key providers with what the SM2 schemes take from the crypto
# interface (SM3 and the KDF).
set(MIREL_PK_TEST_KERNEL_SOURCES
  core/kernel/ftmn.cpp
  core/lib/libtomcrypt/tomcrypt.cpp
  core/lib/libtomcrypt/mpi_desc.cpp
  core/lib/libtomcrypt/mpi_mem.cpp
  core/lib/libtomcrypt/acipher_helpers.cpp
  core/lib/libtomcrypt/rsa.cpp
  core/lib/libtomcrypt/dsa.cpp
  core/lib/libtomcrypt/dh.cpp
  core/lib/libtomcrypt/ecc.cpp
  core/lib/libtomcrypt/sm2-dsa.cpp
  core/lib/libtomcrypt/sm2-pke.cpp
  core/lib/libtomcrypt/sm2-kep.cpp
  ${MIREL_CRYPTO_STACK_SOURCES}
  lib/libutils/isoc/bget.cpp
  lib/libutils/isoc/bget_malloc.cpp
  lib/libutils/ext/mempool.cpp)
list(REMOVE_DUPLICATES MIREL_PK_TEST_KERNEL_SOURCES)

# The software public-key providers against OpenSSL, known answers and the
# fault-mitigation record of RSA verification; the SM2 signature and
# encryption providers against OpenSSL's SM2.
foreach(name crypto_pk_test crypto_sm2_test)
  mirel_unit_test(${name}
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
      ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
      ${CMAKE_CURRENT_LIST_DIR}/support/fake_heap_env.cpp
      ${CMAKE_CURRENT_LIST_DIR}/support/fake_crypto_env.cpp
      ${CMAKE_CURRENT_LIST_DIR}/support/fake_pk_env.cpp
    KERNEL_SOURCES
      ${MIREL_PK_TEST_KERNEL_SOURCES}
    LIBS mirel_mbedtls_bignum ${MIREL_TOMCRYPT_ARCHIVE} PkgConfig::MIREL_LIBCRYPTO)
endforeach()
