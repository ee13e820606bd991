kernel_sources(initcall.cpp version.cpp dt.cpp dt_cache.cpp dt_driver.cpp notif_stub.cpp interrupt_stub.cpp mutex_stub.cpp)
kernel_sources(trace_ext.cpp console.cpp assert.cpp panic.cpp)
kernel_sources(handle.cpp refcount.cpp tee_misc.cpp scattered_array.cpp)
kernel_sources(msg_param.cpp)
