// uint64_t svc_raw(uint64_t nr, const uint64_t *args, uint32_t nstack):
// a system call with any number and arguments; nstack has no meaning here.
	.section .text.svc_raw, "ax", %progbits
	.global svc_raw
	.type svc_raw, %function
	.balign 4
svc_raw:
	mov	x8, x0
	mov	x9, x1
	ldp	x0, x1, [x9]
	ldp	x2, x3, [x9, #16]
	ldp	x4, x5, [x9, #32]
	ldp	x6, x7, [x9, #48]
	svc	#0
	ret
	.size svc_raw, . - svc_raw
