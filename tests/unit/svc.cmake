# The TA system calls and the user-memory access rules over a TA whose
# address space is a host arena, with the real region checks.
mirel_unit_test(svc_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/svc_test.cpp
    ${MIREL_SVC_HOST_FAKES}
  KERNEL_SOURCES ${MIREL_SVC_HOST_KERNEL_SOURCES}
  LIBS PkgConfig::MIREL_LIBCRYPTO)
target_link_options(svc_test PRIVATE -Wl,--wrap=vm_set_ctx -Wl,--wrap=malloc)
mirel_host_scattered_arrays(svc_test)
