// Entry points of the loader. The kernel enters with x0 pointing at the
// argument record and the stack pointer at that record; each entry ends with
// the return system call carrying the result.
	.section .text.entry, "ax", %progbits
	.global _ldelf_start
	.type _ldelf_start, %function
_ldelf_start:
	mov	x29, #0
	mov	x30, #0
	bl	ldelf_main
	bl	_ldelf_return
	.size _ldelf_start, . - _ldelf_start

	.section .text.dump_entry, "ax", %progbits
	.global _ldelf_dump_start
	.type _ldelf_dump_start, %function
_ldelf_dump_start:
	mov	x29, #0
	mov	x30, #0
	bl	ldelf_dump
	bl	_ldelf_return
	.size _ldelf_dump_start, . - _ldelf_dump_start
