kernel_sources(entry_std.cpp uuid.cpp tee_cryp_utl.cpp)
kernel_sources(tee_svc.cpp tee_svc_pending.cpp tee_time_generic.cpp)
