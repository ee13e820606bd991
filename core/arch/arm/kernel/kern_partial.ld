/* Partial link of the kernel image: gathers the kernel's and its libraries'
 * input sections into the image's own output sections, so that the board
 * link can place them at the kernel's load address apart from host code. */
SECTIONS
{
	.mirel.text : {
		*(.text.head)
		*(.text.vector_table)
		*(.text .text.*)
	}
	.mirel.rodata : {
		*(.rodata .rodata.*)
		*(.data.rel.ro .data.rel.ro.*)
		. = ALIGN(8);
		KEEP(*(SORT_BY_NAME(.scattered_array_*)))
	}
	.mirel.data : { *(.data .data.*) }
	.mirel.kdata : { *(.bss.kdata_page) }
	.mirel.nozi : { *(.bss.nozi .bss.nozi.*) }
	.mirel.bss : { *(.bss .bss.*) *(COMMON) }
	/DISCARD/ : { *(.eh_frame) *(.note.gnu.property) *(.comment) }
}
