# The crypto interface with its first software providers, and the bignum
# glue with crypto start-up, against published vectors and OpenSSL.
pkg_check_modules(MIREL_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

# The LibTomCrypt glue of the software providers.
set(MIREL_CRYPTO_SOFT_SOURCES
  core/lib/libtomcrypt/hash.cpp core/lib/libtomcrypt/shake.cpp
  core/lib/libtomcrypt/hmac.cpp core/lib/libtomcrypt/cmac.cpp
  core/lib/libtomcrypt/ecb.cpp core/lib/libtomcrypt/cbc.cpp
  core/lib/libtomcrypt/ctr.cpp core/lib/libtomcrypt/xts.cpp
  core/lib/libtomcrypt/ccm.cpp core/lib/libtomcrypt/aes.cpp
  core/crypto/aes-gcm.cpp core/crypto/aes-gcm-sw.cpp core/crypto/aes-gcm-ghash-tbl.cpp
  core/crypto/cbc-mac.cpp core/crypto/aes-cts.cpp core/tee/tee_cryp_utl.cpp
  core/crypto/sm3.cpp core/crypto/sm3-hash.cpp core/crypto/sm4.cpp
  core/crypto/sm4-ciphers.cpp core/crypto/sm2-kdf.cpp)

# The crypto interface with the driver registry, its bridges and software.
set(MIREL_CRYPTO_STACK_SOURCES
  core/crypto/crypto.cpp
  core/drivers/crypto/crypto_api/drvcrypt.cpp
  core/drivers/crypto/crypto_api/cipher.cpp
  core/drivers/crypto/crypto_api/ecc.cpp
  ${MIREL_CRYPTO_SOFT_SOURCES}
  lib/libutils/ext/memzero_explicit.cpp
  lib/libutils/ext/consttime_memcmp.cpp)

mirel_unit_test(crypto_iface_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/crypto_iface_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_soft_ecc.cpp
  KERNEL_SOURCES
    core/crypto/crypto.cpp
    ${MIREL_CRYPTO_SOFT_SOURCES}
    lib/libutils/ext/memzero_explicit.cpp
    lib/libutils/ext/consttime_memcmp.cpp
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

# Tests over the whole symmetric stack: the driver registry and its bridges,
# the software providers, the kernel's own modes (AES-GCM, CBC-MACs, AES-CTS
# and the cipher update's length rules) and SM3, SM4 and the SM2 KDF.
foreach(name crypto_drvcrypt_test crypto_soft_test crypto_gcm_test crypto_modes_test
             crypto_sm_test)
  mirel_unit_test(${name}
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
      ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
      ${CMAKE_CURRENT_LIST_DIR}/support/fake_soft_ecc.cpp
    KERNEL_SOURCES ${MIREL_CRYPTO_STACK_SOURCES}
    LIBS ${MIREL_TOMCRYPT_ARCHIVE} PkgConfig::MIREL_LIBCRYPTO)
endforeach()

# X25519 and Ed25519 over Debian's libsodium and wolfCrypt.
mirel_unit_test(crypto_curve25519_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/crypto_curve25519_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_crypto_env.cpp
  KERNEL_SOURCES
    core/crypto/x25519.cpp
    core/crypto/ed25519.cpp
    lib/libutils/ext/memzero_explicit.cpp
    lib/libutils/ext/consttime_memcmp.cpp
  LIBS /usr/lib/x86_64-linux-gnu/libwolfssl.a /usr/lib/x86_64-linux-gnu/libsodium.a
       PkgConfig::MIREL_LIBCRYPTO)
