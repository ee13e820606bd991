# cmake -DELF= -DOUTPUT= -DOBJCOPY= -DNM= -DREADELF= -DHEADER= -P image.cmake
# Writes the loader image as the kernel maps it (see ldelf.h): ldelf_data,
# its code part padded to LDELF_CODE_SIZE, then its data part padded to
# LDELF_DATA_SIZE, within LDELF_IMAGE_SIZE bytes.
file(STRINGS ${HEADER} defs REGEX "^#define LDELF_(CODE|DATA|IMAGE)_SIZE|^#define LDELF_ENTRY")
foreach(d ${defs})
  string(REGEX MATCH "LDELF_([A-Z_]+) ([0-9]+)" _ "${d}")
  set(LIMIT_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

execute_process(COMMAND ${READELF} -rW ${ELF} OUTPUT_VARIABLE relocs COMMAND_ERROR_IS_FATAL ANY)
if(relocs MATCHES "R_AARCH64")
  message(FATAL_ERROR "the loader has dynamic relocations; the kernel maps it unrelocated:\n${relocs}")
endif()

execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE syms COMMAND_ERROR_IS_FATAL ANY)
foreach(s __ldelf_code_end __ldelf_data_start __ldelf_data_end _ldelf_start)
  if(NOT syms MATCHES "([0-9a-f]+) [A-Za-z] ${s}\n")
    message(FATAL_ERROR "the loader lacks ${s}")
  endif()
  math(EXPR ${s} "0x${CMAKE_MATCH_1}")
endforeach()
math(EXPR code_size "${__ldelf_code_end}")
math(EXPR data_size "${__ldelf_data_end} - ${__ldelf_data_start}")
math(EXPR data_at "(${LIMIT_CODE_SIZE} + 4095) / 4096 * 4096")
if(NOT _ldelf_start EQUAL LIMIT_ENTRY)
  message(FATAL_ERROR "the loader's entry is at ${_ldelf_start}, not ${LIMIT_ENTRY}")
endif()
if(code_size GREATER LIMIT_CODE_SIZE)
  message(FATAL_ERROR "loader code and read-only data: ${code_size} bytes, limit ${LIMIT_CODE_SIZE}")
endif()
if(data_size GREATER LIMIT_DATA_SIZE)
  message(FATAL_ERROR "loader writable data: ${data_size} bytes, limit ${LIMIT_DATA_SIZE}")
endif()
if(NOT __ldelf_data_start EQUAL data_at)
  message(FATAL_ERROR "the loader's data starts at ${__ldelf_data_start}, not ${data_at}")
endif()

set(flat ${OUTPUT}.bin)
execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${flat} COMMAND_ERROR_IS_FATAL ANY)
file(SIZE ${flat} flat_size)
file(READ ${flat} code HEX LIMIT ${code_size})
set(data "")
if(flat_size GREATER data_at)
  file(READ ${flat} data HEX OFFSET ${data_at})
endif()
file(REMOVE ${flat})

string(LENGTH "${code}" n)
math(EXPR pad "${LIMIT_CODE_SIZE} * 2 - ${n}")
string(REPEAT "0" ${pad} zeros)
string(APPEND code "${zeros}")
string(LENGTH "${data}" n)
math(EXPR pad "(${LIMIT_IMAGE_SIZE} - ${LIMIT_CODE_SIZE}) * 2 - ${n}")
string(REPEAT "0" ${pad} zeros)
string(APPEND data "${zeros}")
set(hex "${code}${data}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")

file(WRITE ${OUTPUT}.tmp
"// Generated from ${ELF}; do not edit.
// Code ${code_size} bytes, writable data ${data_size} bytes.
#include <cstddef>
#include <cstdint>

extern const uint8_t ldelf_data[];
extern const size_t ldelf_code_size;
extern const size_t ldelf_data_size;
extern const size_t ldelf_entry;
alignas(4096) const uint8_t ldelf_data[${LIMIT_IMAGE_SIZE}] = {
${bytes}
};
const size_t ldelf_code_size = ${LIMIT_CODE_SIZE};
const size_t ldelf_data_size = ${LIMIT_DATA_SIZE};
const size_t ldelf_entry = ${LIMIT_ENTRY};
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
