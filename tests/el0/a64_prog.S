// The AArch64 user program of the user-mode tests: x0 picks a case, x1 and
// x2 are its arguments, x3 the address of a flag word the kernel provides.
// System calls: 0 return(x0), 1 nothing, 2 panic(x0), 3 weigh(x0, x1, x2),
// 4 note(x0): tells the kernel where the next fault is expected.
	.text
	.globl _start
	.type _start, %function
_start:
	cmp x0, #0
	b.eq syscall_weigh
	cmp x0, #1
	b.eq load_unmapped
	cmp x0, #2
	b.eq store_read_only
	cmp x0, #3
	b.eq exec_no_exec
	cmp x0, #4
	b.eq undefined
	cmp x0, #5
	b.eq privileged
	cmp x0, #6
	b.eq fp_add
	cmp x0, #7
	b.eq fp_wait_flag
	cmp x0, #8
	b.eq panic_code
	cmp x0, #9
	b.eq arith
	cmp x0, #10
	b.eq null_syscalls
	mov x0, #-1
	b sys_return

syscall_weigh:
	mov x0, x1
	mov x1, x2
	mov x2, #5
	mov x8, #3
	svc #0
	b sys_return

load_unmapped:
	adr x0, 1f
	mov x8, #4
	svc #0
	add x5, x5, #1
	ldr x6, [sp, #-8]
1:	ldr x4, [x1, #8]
	b .

store_read_only:
	adr x0, 1f
	mov x8, #4
	svc #0
	mov x4, #7
	ldr x5, [x1]
	str x4, [sp, #-8]
1:	str x4, [x1, #16]
	b .

exec_no_exec:
	mov x0, x1
	mov x8, #4
	svc #0
	br x1

undefined:
	adr x0, 1f
	mov x8, #4
	svc #0
	nop
1:	udf #0

privileged:
	adr x0, 1f
	mov x8, #4
	svc #0
	add x5, x5, #1
1:	mrs x4, sctlr_el1
	b .

fp_add:
	add x5, x5, #1
	fmov d0, x1
	fmov d1, x2
	fadd d0, d0, d1
	fmov x0, d0
	b sys_return

// Keeps a value in an FP register across an endless wait.
fp_wait_flag:
	fmov d8, x1
1:	ldr w4, [x3]
	cbz w4, 1b
	fmov x0, d8
	b sys_return

// Panics with the code in x1 and a frame record on the stack, as the TA
// library does.
panic_code:
	adr x30, panic_code
	mov x0, x30
	mov x8, #4
	svc #0
	stp x29, x30, [sp, #-16]!
	mov x0, x1
	mov x1, sp
	mov x8, #2
	svc #0
	b .

// x1 rounds of four instructions.
arith:
	mov x0, #0
1:	add x0, x0, x1
	eor x0, x0, x1, lsl #3
	subs x1, x1, #1
	b.ne 1b
	b sys_return

// x1 system calls that do nothing.
null_syscalls:
	mov x8, #1
	svc #0
	subs x1, x1, #1
	b.ne null_syscalls
	mov x0, #0

sys_return:
	mov x8, #0
	svc #0
	b .
	.size _start, . - _start
