/*
 * The loader as the kernel maps it: code and read-only data from 0, the
 * writable data at the page after the code area (ldelf.h gives the sizes).
 */
PHDRS
{
	code PT_LOAD FLAGS(5);
	data PT_LOAD FLAGS(6);
	dynamic PT_DYNAMIC FLAGS(4);
}

SECTIONS
{
	. = 0;
	.text : {
		KEEP(*(.text.entry))
		*(.text .text.*)
	} :code
	.rodata : { *(.rodata .rodata.*) }
	.dynamic : { *(.dynamic) } :code :dynamic
	.dynsym : { *(.dynsym) } :code
	.dynstr : { *(.dynstr) }
	.hash : { *(.hash) }
	.rela.dyn : { *(.rela.dyn) *(.rela.*) }
	.got : { *(.got) *(.got.plt) }
	__ldelf_code_end = .;

	. = 0x8000;
	__ldelf_data_start = .;
	.data : { *(.data .data.*) } :data
	.bss : { *(.bss .bss.* COMMON) }
	__ldelf_data_end = .;

	/DISCARD/ : { *(.interp) *(.comment) *(.note*) *(.eh_frame*) }
}
