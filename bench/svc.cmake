# User-memory copies of the system calls against memcpy, on the host.
add_executable(svc_bench ${CMAKE_CURRENT_LIST_DIR}/svc.cpp ${MIREL_SVC_HOST_FAKES})
foreach(f ${MIREL_SVC_HOST_KERNEL_SOURCES})
  target_sources(svc_bench PRIVATE ${CMAKE_SOURCE_DIR}/${f})
endforeach()
target_include_directories(svc_bench PRIVATE ${MIREL_KERNEL_INCLUDES}
  ${CMAKE_SOURCE_DIR}/tests/unit/support)
target_compile_definitions(svc_bench PRIVATE MIREL_HOST_TEST=1)
target_link_options(svc_bench PRIVATE -Wl,--wrap=vm_set_ctx)
mirel_host_scattered_arrays(svc_bench)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIREL_SVC_BENCH_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(svc_bench PRIVATE benchmark::benchmark PkgConfig::MIREL_SVC_BENCH_LIBCRYPTO)
