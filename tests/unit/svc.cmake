# The TA system calls and the user-memory access rules over a TA whose
# address space is a host arena, with the real region checks.
mirel_unit_test(svc_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/svc_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_svc_env.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_user_mmu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_condvar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_mutex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_panic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_heap_env.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/fake_hash_openssl.cpp
  KERNEL_SOURCES
    core/kernel/scall.cpp
    core/kernel/user_access.cpp
    core/tee/tee_svc.cpp
    core/tee/tee_svc_pending.cpp
    core/tee/tee_time_generic.cpp
    core/mm/vm.cpp
    core/mm/pgt_cache.cpp
    core/mm/mobj.cpp
    core/mm/fobj.cpp
    core/mm/file.cpp
    core/mm/tee_mm.cpp
    core/kernel/refcount.cpp
    core/kernel/tee_misc.cpp
    core/kernel/user_mode_ctx.cpp
    core/kernel/scattered_array.cpp
    lib/libutils/ext/memzero_explicit.cpp
  LIBS PkgConfig::MIREL_LIBCRYPTO)
target_link_options(svc_test PRIVATE -Wl,--wrap=vm_set_ctx -Wl,--wrap=malloc)
mirel_host_scattered_arrays(svc_test)
