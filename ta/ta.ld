/*
 * A TA image: the TA header at address 0, code, read-only data, then the
 * writable data; each in its own pages, the ELF headers in none (the loader
 * reads them from the file first).
 */
ENTRY(__ta_entry)

PHDRS
{
	text PT_LOAD FLAGS(5);
	rodata PT_LOAD FLAGS(4);
	data PT_LOAD FLAGS(6);
	dynamic PT_DYNAMIC FLAGS(6);
}

SECTIONS
{
	. = 0;
	.ta_head : { KEEP(*(.ta_head)) } :text
	.text : { *(.text .text.*) } :text

	. = ALIGN(4096);
	.rodata : { *(.rodata .rodata.*) } :rodata
	.ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } :rodata
	.dynsym : { *(.dynsym) } :rodata
	.dynstr : { *(.dynstr) } :rodata
	.hash : { *(.hash) } :rodata
	.rela.dyn : { *(.rela.*) } :rodata
	.rel.dyn : { *(.rel.*) } :rodata

	/*
	 * Everything the loader relocates is writable. The address space keeps
	 * an unmapped page between shared and private regions.
	 */
	. = ALIGN(4096) + 4096;
	.dynamic : { *(.dynamic) } :data :dynamic
	.got : { *(.got.plt) *(.got) } :data
	.data : { *(.data.rel.ro .data.rel.ro.*) *(.data .data.*) } :data
	.bss : { *(.bss .bss.* COMMON) } :data

	/DISCARD/ : { *(.interp) *(.note.*) *(.comment) *(.eh_frame*) }
}
