// AArch32 system-call stubs: number in r7, the first four arguments in
// r0-r3, the count of further ones in r6 and their address (the caller's
// stack arguments) in r5.
#include <tee_syscall_numbers.h>

	.syntax unified
	.arm

.macro UTEE_SYSCALL name, num, nargs
	.section .text.\name, "ax", %progbits
	.global \name
	.type \name, %function
	.balign 4
\name:
	push	{r5-r7, lr}
	add	r5, sp, #16
	.if \nargs > 4
	mov	r6, #(\nargs - 4)
	.else
	mov	r6, #0
	.endif
	mov	r7, #\num
	svc	#0
	pop	{r5-r7, pc}
	.size \name, . - \name
.endm

#include "syscall_list.h"
