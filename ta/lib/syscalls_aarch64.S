// AArch64 system-call stubs: number in x8, arguments in x0-x7.
#include <tee_syscall_numbers.h>

.macro UTEE_SYSCALL name, num, nargs
	.section .text.\name, "ax", %progbits
	.global \name
	.type \name, %function
	.balign 4
\name:
	mov	x8, #\num
	svc	#0
	ret
	.size \name, . - \name
.endm

#include "syscall_list.h"
