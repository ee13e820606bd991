@ The AArch32 user program of the user-mode tests: r0 picks a case, r1 and
@ r2 are its arguments. System calls take their number in r7 and, in r6,
@ the count of further arguments at r5: 0 return(r0), 3 weigh(r0, r1, r2),
@ 4 note(r0), 5 record(all ten).
	.syntax unified
	.arm
	.text
	.globl _start
	.type _start, %function
_start:
	cmp r0, #0
	beq syscall_weigh
	cmp r0, #1
	beq stacked_args
	cmp r0, #2
	beq unreadable_args
	cmp r0, #3
	beq load_unmapped
	cmp r0, #4
	beq fp_add
	cmp r0, #5
	beq thumb_fault
	mvn r0, #0
	b sys_return

syscall_weigh:
	mov r0, r1
	mov r1, r2
	mov r2, #5
	mov r6, #0
	mov r7, #3
	svc #0
	b sys_return

@ Arguments 1 to 4 in registers, 5 to 10 on the stack.
stacked_args:
	sub sp, sp, #24
	mov r4, #5
	str r4, [sp]
	mov r4, #6
	str r4, [sp, #4]
	mov r4, #7
	str r4, [sp, #8]
	mov r4, #8
	str r4, [sp, #12]
	mov r4, #9
	str r4, [sp, #16]
	mov r4, #10
	str r4, [sp, #20]
	mov r0, #1
	mov r1, #2
	mov r2, #3
	mov r3, #4
	mov r5, sp
	mov r6, #6
	mov r7, #5
	svc #0
	add sp, sp, #24
	b sys_return

@ Two stacked arguments at r1, which the kernel may not read.
unreadable_args:
	mov r5, r1
	mov r6, #2
	mov r7, #5
	mov r0, #1
	svc #0
	b sys_return

load_unmapped:
	adr r0, 1f
	mov r6, #0
	mov r7, #4
	svc #0
	ldr r5, [sp, #-4]
1:	ldr r4, [r1, #8]
	b .

@ Single-precision sum of the bit patterns in r1 and r2.
fp_add:
	mov r4, r4
	vmov s0, r1
	vmov s1, r2
	vadd.f32 s0, s0, s1
	vmov r0, s0
	b sys_return

@ The same fault from Thumb code: entered by BLX, a 16-bit load faults.
thumb_fault:
	adr r4, thumb_load
	add r4, r4, #1
	blx r4
	b .

	.thumb
	.thumb_func
thumb_load:
	adr r0, 1f
	adds r0, r0, #1
	movs r6, #0
	movs r7, #4
	svc #0
	sub sp, sp, #8
	ldr r5, [sp]
1:	ldr r4, [r1, #8]
	b .
	.arm
	.balign 4

sys_return:
	mov r6, #0
	mov r7, #0
	svc #0
	b .
	.size _start, . - _start
