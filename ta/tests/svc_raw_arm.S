// uint64_t svc_raw(uint32_t nr, const uint32_t *args, uint32_t nstack):
// r0-r3 from args[0..3], r5 the address of args[4], r6 = nstack (any value,
// for the dispatcher's check), r7 the number.
	.syntax unified
	.arm
	.section .text.svc_raw, "ax", %progbits
	.global svc_raw
	.type svc_raw, %function
	.balign 4
svc_raw:
	push	{r4-r7, lr}
	mov	r7, r0
	mov	r6, r2
	add	r5, r1, #16
	mov	r4, r1
	ldm	r4, {r0-r3}
	svc	#0
	mov	r1, #0
	pop	{r4-r7, pc}
	.size svc_raw, . - svc_raw
