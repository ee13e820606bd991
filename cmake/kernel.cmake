# How the kernel image is built and linked into a board executable.
#
# Kernel code is compiled freestanding-style for the host, partially linked
# with the static libraries it uses, and every symbol but the few the board
# calls is made local. The result is one object that keeps its own malloc,
# memcpy and formatter apart from the host C library; the board link places
# it at the secure DRAM address (kern.ld).

set(MIREL_KERNEL_INCLUDES
  ${CMAKE_SOURCE_DIR}/lib/libutils/ext/include
  ${CMAKE_SOURCE_DIR}/lib/libutils/isoc/include
  ${CMAKE_SOURCE_DIR}/lib/libunw/include
  ${CMAKE_SOURCE_DIR}/core/include
  ${CMAKE_SOURCE_DIR}/ldelf/include
  ${CMAKE_SOURCE_DIR}/core/include/pta
  ${CMAKE_SOURCE_DIR}/core/arch/arm/include
  ${CMAKE_SOURCE_DIR}/core/arch/arm/plat-vasklx2)

set(MIREL_KERNEL_CXX_FLAGS
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer -mno-red-zone
  -fstack-protector-strong -mstack-protector-guard=global
  -mgeneral-regs-only -fno-common -fPIE -fno-plt
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

set(MIREL_KERNEL_LD_SCRIPT ${CMAKE_SOURCE_DIR}/core/arch/arm/kernel/kern_partial.ld)
set(MIREL_BOARD_LD_SCRIPT ${CMAKE_SOURCE_DIR}/core/arch/arm/kernel/kern.ld)
set(MIREL_KERNEL_EXPORTS ${CMAKE_SOURCE_DIR}/core/arch/arm/kernel/kernel_exports.txt)
set(MIREL_KERNEL_IMPORTS ${CMAKE_SOURCE_DIR}/core/arch/arm/kernel/kernel_imports.txt)

include(${CMAKE_CURRENT_LIST_DIR}/mbedtls_bignum.cmake)

# Static libraries linked into the kernel image.
set(MIREL_KERNEL_ARCHIVES /usr/lib/x86_64-linux-gnu/libfdt.a
  ${MIREL_TOMCRYPT_ARCHIVE} ${MIREL_MBEDCRYPTO_ARCHIVE}
  /usr/lib/x86_64-linux-gnu/libwolfssl.a /usr/lib/x86_64-linux-gnu/libsodium.a
  /usr/lib/x86_64-linux-gnu/libz.a
  ${MIREL_LIBGCC_ARCHIVE})

# Debian's libfdt has no lookup hooks: the kernel's calls of these go to its
# node cache first (__wrap_<name> in core/kernel/dt_cache.cpp), which calls
# libfdt's own function on a miss.
set(MIREL_FDT_HOOKED fdt_parent_offset fdt_node_offset_by_phandle)
set(MIREL_FDT_WRAP_LD_FLAGS "")
foreach(sym ${MIREL_FDT_HOOKED})
  list(APPEND MIREL_FDT_WRAP_LD_FLAGS --wrap=${sym})
endforeach()

# The same hooks for a host test that links the device-tree code.
function(mirel_fdt_hooks target)
  foreach(sym ${MIREL_FDT_HOOKED})
    target_link_options(${target} PRIVATE -Wl,--wrap=${sym})
  endforeach()
endfunction()

# Applies the kernel compile flags to a target.
function(mirel_kernel_target target)
  target_include_directories(${target} PRIVATE ${MIREL_KERNEL_INCLUDES})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${MIREL_KERNEL_CXX_FLAGS}>)
  target_compile_definitions(${target} PRIVATE MIREL_KERNEL=1)
endfunction()

# mirel_kernel_image(NAME <name> OBJECTS <object libraries...>): the partially
# linked, localised kernel object ${CMAKE_BINARY_DIR}/<name>.o, checked to
# import nothing from the host but the arch interface.
function(mirel_kernel_image)
  cmake_parse_arguments(K "" "NAME" "OBJECTS" ${ARGN})
  set(objs "")
  foreach(lib ${K_OBJECTS})
    list(APPEND objs $<TARGET_OBJECTS:${lib}>)
  endforeach()
  set(partial ${CMAKE_BINARY_DIR}/${K_NAME}_partial.o)
  set(out ${CMAKE_BINARY_DIR}/${K_NAME}.o)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_LINKER} -r -T ${MIREL_KERNEL_LD_SCRIPT} ${MIREL_FDT_WRAP_LD_FLAGS}
            -o ${partial} ${objs} ${MIREL_MBEDTLS_BIGNUM_OBJ}
            --start-group ${MIREL_KERNEL_ARCHIVES} --end-group
    # The host's C runtime owns _start: the board knows the image's entry
    # as mirel_image_entry. The kernel's COMDAT groups (inline functions
    # of the C++ headers) are dissolved: otherwise the host link would keep
    # the kernel's localised copy of a group and drop the host's.
    COMMAND ${CMAKE_OBJCOPY} --keep-global-symbols=${MIREL_KERNEL_EXPORTS}
            --remove-section=.group
            --redefine-sym _start=mirel_image_entry ${partial} ${out}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJ=${out} -DIMPORTS=${MIREL_KERNEL_IMPORTS}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_kernel_imports.cmake
    DEPENDS ${K_OBJECTS} ${objs} ${MIREL_MBEDTLS_BIGNUM_OBJ} ${MIREL_KERNEL_LD_SCRIPT}
            ${MIREL_KERNEL_EXPORTS}
            ${MIREL_KERNEL_IMPORTS} ${MIREL_KERNEL_ARCHIVES}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking kernel image ${K_NAME}.o")
  add_custom_target(${K_NAME}_image DEPENDS ${out})
  add_dependencies(${K_NAME}_image mirel_mbedtls_bignum_obj)
  set_property(GLOBAL PROPERTY ${K_NAME}_OBJECT ${out})
endfunction()

# Links a board executable (or test) with the kernel image <kernel>.
function(mirel_link_kernel target kernel)
  get_property(obj GLOBAL PROPERTY ${kernel}_OBJECT)
  add_dependencies(${target} ${kernel}_image)
  target_sources(${target} PRIVATE ${obj})
  set_source_files_properties(${obj} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  # Simulator code lies low and within reach of the kernel's calls; the
  # kernel image lies at its physical address.
  # Relaxing GOT loads into 32-bit immediates cannot reach the image above
  # 2 GiB, so GOT accesses stay as they are.
  target_link_options(${target} PRIVATE -no-pie -Wl,--no-relax -Wl,-Ttext-segment=0x30000000
                      -Wl,-T,${MIREL_BOARD_LD_SCRIPT})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${MIREL_BOARD_LD_SCRIPT})
endfunction()
