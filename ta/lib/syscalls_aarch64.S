// AArch64 system-call stubs of the TA kit.
#include <tee_syscall_numbers.h>
#include <syscall_stub_aarch64.h>

.macro UTEE_SYSCALL name, num, nargs
	syscall_stub_aarch64 \name, \num
.endm

#include "syscall_list.h"
