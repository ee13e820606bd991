# UUID octets and TEE_UUID.
mirel_unit_test(uuid_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uuid_test.cpp
  KERNEL_SOURCES core/tee/uuid.cpp)
