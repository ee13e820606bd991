# The crypto interface against LibTomCrypt called directly and against
# OpenSSL (the public-key providers too), and the Mbed TLS math binding
# against LibTomCrypt's stock libtommath descriptor.
pkg_check_modules(MIREL_BENCH_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
set(MIREL_CRYPTO_BENCH_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
add_executable(crypto_bench
  ${CMAKE_CURRENT_LIST_DIR}/crypto.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/crypto.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/sm3.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/sm3-hash.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/sm4.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/sm4-ciphers.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/sm2-kdf.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/x25519.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/ed25519.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/drivers/crypto/crypto_api/drvcrypt.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/drivers/crypto/crypto_api/cipher.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/drivers/crypto/crypto_api/ecc.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/hash.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/shake.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/hmac.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/cmac.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/ecb.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/cbc.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/ctr.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/xts.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/ccm.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/aes.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/aes-gcm.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/aes-gcm-sw.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/aes-gcm-ghash-tbl.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/cbc-mac.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/crypto/aes-cts.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/tee/tee_cryp_utl.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/tomcrypt.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/mpi_desc.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/mpi_mem.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/acipher_helpers.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/rsa.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/dsa.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/dh.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/ecc.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/sm2-dsa.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/sm2-pke.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/lib/libtomcrypt/sm2-kep.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/core/kernel/ftmn.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/lib/libutils/isoc/bget.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/lib/libutils/isoc/bget_malloc.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/lib/libutils/ext/mempool.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/lib/libutils/ext/memzero_explicit.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/lib/libutils/ext/consttime_memcmp.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/tests/unit/support/fake_panic.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/tests/unit/support/fake_heap_env.cpp
  ${MIREL_CRYPTO_BENCH_ROOT}/tests/unit/support/fake_crypto_env.cpp)
target_include_directories(crypto_bench PRIVATE ${MIREL_KERNEL_INCLUDES}
                           ${MIREL_CRYPTO_BENCH_ROOT}/tests/unit/support)
target_compile_definitions(crypto_bench PRIVATE LTM_DESC)
target_link_libraries(crypto_bench PRIVATE benchmark::benchmark mirel_mbedtls_bignum
                      ${MIREL_TOMCRYPT_ARCHIVE} /usr/lib/x86_64-linux-gnu/libtommath.a
                      /usr/lib/x86_64-linux-gnu/libwolfssl.a /usr/lib/x86_64-linux-gnu/libsodium.a
                      PkgConfig::MIREL_BENCH_LIBCRYPTO)
