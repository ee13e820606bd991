// Host context switches of the core model: between a core's monitor and
// the kernel code it runs, and onto another stack for one call.
	.text

// The System V callee-saved registers, in the order every saved context
// on these stacks keeps them.
.macro push_callee_saved
	pushq %rbp
	pushq %rbx
	pushq %r12
	pushq %r13
	pushq %r14
	pushq %r15
.endm

.macro pop_callee_saved
	popq %r15
	popq %r14
	popq %r13
	popq %r12
	popq %rbx
	popq %rbp
.endm

// The six register arguments from the array at %r10.
.macro load_args_r10
	movq 0(%r10), %rdi
	movq 8(%r10), %rsi
	movq 16(%r10), %rdx
	movq 24(%r10), %rcx
	movq 32(%r10), %r8
	movq 40(%r10), %r9
.endm

// void sim_ctx_switch(void **save_sp, void *new_sp)
// Saves the callee-saved registers on the current stack, stores the stack
// pointer in *save_sp and resumes the context saved at new_sp.
	.globl sim_ctx_switch
	.type sim_ctx_switch, @function
sim_ctx_switch:
	push_callee_saved
	movq %rsp, (%rdi)
	movq %rsi, %rsp
	pop_callee_saved
	ret
	.size sim_ctx_switch, . - sim_ctx_switch

// void sim_enter(void **save_sp, uint64_t pc, uint64_t sp, const uint64_t x[8])
// Saves the caller's context in *save_sp, then starts executing at pc on
// the stack sp with x0..x7 as the arguments of the routine found there. The
// routine never returns; it leaves by an SMC, which switches back.
	.globl sim_enter
	.type sim_enter, @function
sim_enter:
	push_callee_saved
	movq %rsp, (%rdi)
	movq %rdx, %rsp
	andq $-16, %rsp
	movq %rsi, %rax
	movq %rcx, %r10
	pushq 56(%r10)
	pushq 48(%r10)
	leaq sim_entry_returned(%rip), %r11
	pushq %r11
	load_args_r10
	xorl %ebp, %ebp
	jmp *%rax
	.size sim_enter, . - sim_enter

sim_entry_returned:
	andq $-16, %rsp
	call sim_entry_returned_fault
	ud2

// void arch_call_on_stack(uintptr_t sp, void (*fn)(void *), void *arg)
	.globl arch_call_on_stack
	.type arch_call_on_stack, @function
arch_call_on_stack:
	pushq %rbp
	movq %rsp, %rbp
	movq %rdi, %rsp
	andq $-16, %rsp
	movq %rdx, %rdi
	call *%rsi
	movq %rbp, %rsp
	popq %rbp
	ret
	.size arch_call_on_stack, . - arch_call_on_stack

// void arch_ctx_save_call(uintptr_t *ctx_sp, uintptr_t sp, void (*fn)(void *), void *arg)
	.globl arch_ctx_save_call
	.type arch_ctx_save_call, @function
arch_ctx_save_call:
	push_callee_saved
	movq %rsp, (%rdi)
	testq %rsi, %rsi
	jz 1f
	movq %rsi, %rsp
1:	andq $-16, %rsp
	movq %rcx, %rdi
	xorl %ebp, %ebp
	call *%rdx
	ud2
	.size arch_ctx_save_call, . - arch_ctx_save_call

// void arch_ctx_restore(uintptr_t ctx_sp): resumes at arch_ctx_resume_point.
	.globl arch_ctx_restore
	.type arch_ctx_restore, @function
arch_ctx_restore:
	movq %rdi, %rsp
	.globl arch_ctx_resume_point
arch_ctx_resume_point:
	pop_callee_saved
	ret
	.size arch_ctx_restore, . - arch_ctx_restore

// void arch_ctx_enter(uintptr_t sp, uintptr_t pc, const uint64_t x[6], uint64_t daif)
	.globl arch_ctx_enter
	.type arch_ctx_enter, @function
arch_ctx_enter:
	movq %rdi, %rsp
	andq $-16, %rsp
	pushq %rsi
	pushq %rdx
	movq %rcx, %rdi
	call sim_set_daif_quiet
	popq %r10
	popq %rax
	pushq $0
	load_args_r10
	xorl %ebp, %ebp
	jmp *%rax
	.size arch_ctx_enter, . - arch_ctx_enter

	.section .note.GNU-stack, "", @progbits
