kernel_sources(entry.cpp boot.cpp nsec_mem.cpp thread.cpp thread_std_smc.cpp thread_msg.cpp thread_rpc.cpp thread_excp.cpp thread_user_mode.cpp abort.cpp arch_scall.cpp cache_helpers.cpp thread_vfp.cpp thread_smc.cpp spin_lock.cpp misc.cpp)
kernel_sources(tee_time_arm_cntpct.cpp delay.cpp)
