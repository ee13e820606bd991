// The AArch64 system-call stub of both the loader and the TA kit: number in
// x8, arguments in x0-x7 as the caller left them. For assembly sources only.
#pragma once

.macro syscall_stub_aarch64 name, num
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
