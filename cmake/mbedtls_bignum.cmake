# Debian's Mbed TLS bignum module with its limb allocation redirected to the
# kernel's bignum glue (core/lib/libtomcrypt/mpi_mem.h): calloc and free of
# that one object become mpi_mem_calloc and mpi_mem_free, so pool integers
# can take their limbs from the bignum pool. The rest of libmbedcrypto.a is
# linked as Debian built it.
set(MIREL_MBEDCRYPTO_ARCHIVE /usr/lib/x86_64-linux-gnu/libmbedcrypto.a)
set(MIREL_TOMCRYPT_ARCHIVE /usr/lib/x86_64-linux-gnu/libtomcrypt.a)
set(mbedtls_dir ${CMAKE_BINARY_DIR}/mbedtls_bignum)
set(MIREL_MBEDTLS_BIGNUM_OBJ ${mbedtls_dir}/bignum_kernel_alloc.o)
file(MAKE_DIRECTORY ${mbedtls_dir})
add_custom_command(
  OUTPUT ${MIREL_MBEDTLS_BIGNUM_OBJ}
  COMMAND ${CMAKE_AR} x ${MIREL_MBEDCRYPTO_ARCHIVE} bignum.c.o
  COMMAND ${CMAKE_OBJCOPY} --redefine-sym calloc=mpi_mem_calloc
          --redefine-sym free=mpi_mem_free bignum.c.o ${MIREL_MBEDTLS_BIGNUM_OBJ}
  WORKING_DIRECTORY ${mbedtls_dir}
  DEPENDS ${MIREL_MBEDCRYPTO_ARCHIVE}
  COMMENT "Redirecting Mbed TLS bignum allocation")
add_custom_target(mirel_mbedtls_bignum_obj DEPENDS ${MIREL_MBEDTLS_BIGNUM_OBJ})

# The same object for host tests and benchmarks, which link it before
# libmbedcrypto.a.
add_library(mirel_mbedtls_bignum STATIC ${MIREL_MBEDTLS_BIGNUM_OBJ})
set_source_files_properties(${MIREL_MBEDTLS_BIGNUM_OBJ} PROPERTIES EXTERNAL_OBJECT TRUE
                            GENERATED TRUE)
set_target_properties(mirel_mbedtls_bignum PROPERTIES LINKER_LANGUAGE C)
target_link_libraries(mirel_mbedtls_bignum INTERFACE ${MIREL_MBEDCRYPTO_ARCHIVE})

# The gcc runtime provides the 128-bit division that Mbed TLS uses.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE MIREL_LIBGCC_ARCHIVE OUTPUT_STRIP_TRAILING_WHITESPACE)
