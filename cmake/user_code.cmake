# User-mode code: freestanding, position-independent AArch64 and AArch32
# programs (the loader, TAs) built with Debian's cross compilers, no C library.
#
# mirel_user_code(NAME <name> ARCH aarch64|arm SOURCES <.c/.S...>
#                 [LIBRARY] [INCLUDES <dirs>] [DEFINES <defs>] [CFLAGS <flags>]
#                 [LINKER_SCRIPT <file>] [LINK <user libraries>] [EMBED <symbol>])
#
# Builds ${CMAKE_BINARY_DIR}/user/<name>.elf (a static PIE), or <name>.a with
# LIBRARY, under the custom target <name>. The target's MIREL_USER_FILE
# property holds the output's path. LINK names libraries made by this
# function for the same ARCH; their INCLUDES carry over. EMBED also generates
# a C++ source defining `const unsigned char <symbol>[]` and
# `const size_t <symbol>_size` with the ELF's bytes, named by the target's
# MIREL_USER_EMBED_SOURCE property (add it with mirel_embed_user_code).

find_program(MIREL_AARCH64_CC aarch64-linux-gnu-gcc REQUIRED)
find_program(MIREL_ARM_CC arm-linux-gnueabihf-gcc REQUIRED)

set(MIREL_USER_COMMON_FLAGS
  -std=gnu11 -Os -ffreestanding -fPIE -fvisibility=hidden -fno-common
  -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -mgeneral-regs-only
  -fno-tree-loop-distribute-patterns
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
set(MIREL_USER_aarch64_FLAGS -mbranch-protection=none)
# ARM state throughout: entry points are even addresses and no caller has to
# set the Thumb bit.
set(MIREL_USER_arm_FLAGS -marm -march=armv7-a+fp -mfloat-abi=hard)
set(MIREL_USER_LINK_FLAGS
  -nostdlib -static-pie -Wl,--no-dynamic-linker -Wl,-z,max-page-size=4096
  -Wl,-z,norelro -Wl,-z,noexecstack -Wl,--gc-sections -Wl,--build-id=none -Wl,--hash-style=sysv)

function(mirel_user_code)
  cmake_parse_arguments(U "LIBRARY" "NAME;ARCH;LINKER_SCRIPT;EMBED"
                        "SOURCES;INCLUDES;DEFINES;CFLAGS;LINK" ${ARGN})
  if(U_ARCH STREQUAL "aarch64")
    set(cc ${MIREL_AARCH64_CC})
    set(ar aarch64-linux-gnu-ar)
  elseif(U_ARCH STREQUAL "arm")
    set(cc ${MIREL_ARM_CC})
    set(ar arm-linux-gnueabihf-ar)
  else()
    message(FATAL_ERROR "mirel_user_code(${U_NAME}): ARCH must be aarch64 or arm")
  endif()

  set(includes ${U_INCLUDES})
  set(libs "")
  set(lib_targets "")
  foreach(lib ${U_LINK})
    get_property(lib_arch TARGET ${lib} PROPERTY MIREL_USER_ARCH)
    if(NOT lib_arch STREQUAL U_ARCH)
      message(FATAL_ERROR "mirel_user_code(${U_NAME}): ${lib} is built for ${lib_arch}")
    endif()
    get_property(lib_file TARGET ${lib} PROPERTY MIREL_USER_FILE)
    get_property(lib_inc TARGET ${lib} PROPERTY MIREL_USER_INCLUDES)
    list(APPEND libs ${lib_file})
    list(APPEND lib_targets ${lib})
    list(APPEND includes ${lib_inc})
  endforeach()

  set(flags ${MIREL_USER_COMMON_FLAGS} ${MIREL_USER_${U_ARCH}_FLAGS} ${U_CFLAGS})
  foreach(dir ${includes})
    list(APPEND flags -I${dir})
  endforeach()
  foreach(def ${U_DEFINES})
    list(APPEND flags -D${def})
  endforeach()

  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher ${CCACHE_PROGRAM})
  endif()

  set(outdir ${CMAKE_BINARY_DIR}/user/${U_NAME}.dir)
  set(objs "")
  foreach(src ${U_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    string(REPLACE "/" "_" stem ${rel})
    set(obj ${outdir}/${stem}.o)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${launcher} ${cc} ${flags} -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMAND_EXPAND_LISTS
      COMMENT "Building ${U_ARCH} user object ${rel}")
    list(APPEND objs ${obj})
  endforeach()

  if(U_LIBRARY)
    set(out ${CMAKE_BINARY_DIR}/user/${U_NAME}.a)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${out}
      COMMAND ${ar} rcs ${out} ${objs}
      DEPENDS ${objs}
      COMMENT "Archiving ${U_ARCH} user library ${U_NAME}")
  else()
    set(out ${CMAKE_BINARY_DIR}/user/${U_NAME}.elf)
    set(ld_flags ${MIREL_USER_LINK_FLAGS})
    set(ld_deps "")
    if(U_LINKER_SCRIPT)
      get_filename_component(script ${U_LINKER_SCRIPT} ABSOLUTE)
      list(APPEND ld_flags -Wl,-T,${script})
      list(APPEND ld_deps ${script})
    endif()
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${cc} ${ld_flags} -o ${out} ${objs} -Wl,--start-group ${libs} -lgcc -Wl,--end-group
      DEPENDS ${objs} ${libs} ${lib_targets} ${ld_deps}
      COMMAND_EXPAND_LISTS
      COMMENT "Linking ${U_ARCH} user program ${U_NAME}")
  endif()

  set(all_outputs ${out})
  if(U_EMBED)
    set(gen ${CMAKE_BINARY_DIR}/user/${U_NAME}_image.cpp)
    mirel_user_embed_command(${gen} ${U_EMBED} ${out})
    list(APPEND all_outputs ${gen})
    set(embed_source ${gen})
  endif()

  add_custom_target(${U_NAME} ALL DEPENDS ${all_outputs})
  set_target_properties(${U_NAME} PROPERTIES
    MIREL_USER_FILE ${out}
    MIREL_USER_ARCH ${U_ARCH}
    MIREL_USER_INCLUDES "${U_INCLUDES}")
  if(U_EMBED)
    set_target_properties(${U_NAME} PROPERTIES MIREL_USER_EMBED_SOURCE ${embed_source})
  endif()
endfunction()

# A command generating <out> (C++) that defines the byte array <symbol> with
# <file>'s contents and <symbol>_size with its length.
function(mirel_user_embed_command out symbol file)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DSYMBOL=${symbol} -DOUTPUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_binary.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed_binary.cmake
    COMMENT "Embedding ${file} as ${symbol}")
endfunction()

# Compiles the embedded image of user program <name> into <target>.
function(mirel_embed_user_code target name)
  get_property(src TARGET ${name} PROPERTY MIREL_USER_EMBED_SOURCE)
  if(NOT src)
    message(FATAL_ERROR "mirel_embed_user_code: ${name} has no EMBED symbol")
  endif()
  target_sources(${target} PRIVATE ${src})
  set_source_files_properties(${src} PROPERTIES GENERATED TRUE)
  add_dependencies(${target} ${name})
endfunction()
