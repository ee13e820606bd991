# Log lines, console, formatter, panics and the stack dump.
set(MIREL_TRACE_KERNEL_SOURCES
  lib/libutils/ext/trace.cpp
  lib/libutils/ext/snprintk.cpp
  lib/libutils/ext/strlcpy.cpp
  lib/libunw/unwind_arm64.cpp
  core/kernel/trace_ext.cpp
  core/kernel/console.cpp
  core/kernel/assert.cpp
  core/kernel/panic.cpp)

mirel_unit_test(trace_test
  SOURCES trace_test.cpp snprintk_test.cpp support/fake_thread.cpp
  KERNEL_SOURCES ${MIREL_TRACE_KERNEL_SOURCES}
  LIBS fdt)

mirel_unit_test(console_dt_test
  SOURCES console_dt_test.cpp support/fake_thread.cpp
  KERNEL_SOURCES ${MIREL_TRACE_KERNEL_SOURCES}
  LIBS fdt)

mirel_unit_test(panic_test
  SOURCES panic_test.cpp unwind_test.cpp support/fake_thread.cpp
  KERNEL_SOURCES ${MIREL_TRACE_KERNEL_SOURCES}
  LIBS fdt)

mirel_unit_test(uart_console_test
  SOURCES uart_console_test.cpp support/fake_thread.cpp ../../sim/devices/uart.cpp
  KERNEL_SOURCES ${MIREL_TRACE_KERNEL_SOURCES}
    core/drivers/vask_uart.cpp core/arch/arm/plat-vasklx2/console.cpp
  LIBS fdt)
