# User-memory copies of the system calls against memcpy, on the host.
set(svc_bench_support ${CMAKE_SOURCE_DIR}/tests/unit/support)
add_executable(svc_bench ${CMAKE_CURRENT_LIST_DIR}/svc.cpp ${svc_bench_support}/fake_svc_env.cpp
  ${svc_bench_support}/fake_user_mmu.cpp ${svc_bench_support}/fake_condvar.cpp
  ${svc_bench_support}/fake_mutex.cpp ${svc_bench_support}/fake_panic.cpp
  ${svc_bench_support}/fake_heap_env.cpp ${svc_bench_support}/fake_hash_openssl.cpp)
foreach(f core/kernel/scall.cpp core/kernel/user_access.cpp core/tee/tee_svc.cpp
    core/tee/tee_svc_pending.cpp core/tee/tee_time_generic.cpp core/mm/vm.cpp
    core/mm/pgt_cache.cpp core/mm/mobj.cpp core/mm/fobj.cpp core/mm/file.cpp core/mm/tee_mm.cpp
    core/kernel/refcount.cpp core/kernel/tee_misc.cpp core/kernel/user_mode_ctx.cpp
    core/kernel/scattered_array.cpp lib/libutils/ext/memzero_explicit.cpp)
  target_sources(svc_bench PRIVATE ${CMAKE_SOURCE_DIR}/${f})
endforeach()
target_include_directories(svc_bench PRIVATE ${MIREL_KERNEL_INCLUDES} ${svc_bench_support})
target_compile_definitions(svc_bench PRIVATE MIREL_HOST_TEST=1)
target_link_options(svc_bench PRIVATE -Wl,--wrap=vm_set_ctx)
mirel_host_scattered_arrays(svc_bench)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIREL_SVC_BENCH_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(svc_bench PRIVATE benchmark::benchmark PkgConfig::MIREL_SVC_BENCH_LIBCRYPTO)
