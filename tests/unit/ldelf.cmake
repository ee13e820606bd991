# The user-mode loader run on the host over a model of its system calls,
# loading the test TAs and malformed images made from them.
mirel_unit_test(ldelf_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ldelf_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/ldelf_host.cpp
  KERNEL_SOURCES ldelf/elf.c ldelf/main.c ta/lib/printf.c)
target_include_directories(ldelf_test PRIVATE
  ${CMAKE_SOURCE_DIR}/ldelf/include ${CMAKE_SOURCE_DIR}/ldelf ${CMAKE_SOURCE_DIR}/ta/include
  ${CMAKE_SOURCE_DIR}/ta/tests/include ${CMAKE_BINARY_DIR}/user)
foreach(ta ${MIREL_TEST_TAS})
  mirel_embed_user_code(ldelf_test ${ta})
endforeach()
