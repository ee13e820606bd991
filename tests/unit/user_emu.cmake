# The cross-built loader and test TAs executed in Unicorn, their system
# calls served by a small model: the user code's ABI end to end.
pkg_check_modules(MIREL_UNICORN REQUIRED IMPORTED_TARGET unicorn)
mirel_unit_test(user_emu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_emu_test.cpp ${MIREL_LDELF_IMAGE_SOURCE}
  LIBS PkgConfig::MIREL_UNICORN)
target_include_directories(user_emu_test PRIVATE
  ${CMAKE_SOURCE_DIR}/ldelf/include ${CMAKE_SOURCE_DIR}/ta/include
  ${CMAKE_SOURCE_DIR}/ta/tests/include ${CMAKE_BINARY_DIR}/user)
set_source_files_properties(${MIREL_LDELF_IMAGE_SOURCE} TARGET_DIRECTORY user_emu_test
  PROPERTIES GENERATED TRUE)
add_dependencies(user_emu_test ldelf_image)
foreach(ta ${MIREL_TEST_TAS})
  mirel_embed_user_code(user_emu_test ${ta})
endforeach()
