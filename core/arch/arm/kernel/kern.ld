/* Places the kernel image at its load address in the board executable.
 * Added to the host's default link script (INSERT), so host code keeps its
 * usual layout below the image. */
SECTIONS
{
	. = 0x82000000;
	__text_start = .;
	.mirel.text : { *(.mirel.text) }
	__text_end = .;

	. = ALIGN(4096);
	__rodata_start = .;
	.mirel.rodata : { *(.mirel.rodata) }
	__rodata_end = .;

	. = ALIGN(4096);
	__data_start = .;
	.mirel.data : { *(.mirel.data) }
	__data_end = .;

	.mirel.bss (NOLOAD) : ALIGN(16) {
		__bss_start = .;
		*(.mirel.bss)
		. = ALIGN(16);
		__bss_end = .;
	}

	/* The heap section is CFG_CORE_HEAP_SIZE extended to the next page
	 * boundary; its offset within the first page fixes the pool at the
	 * 396,480 bytes that the heap statistics report. */
	. = ALIGN(4096) + 832;
	.mirel.heap1 (NOLOAD) : {
		__heap1_start = .;
		. += 393216;
		. = ALIGN(4096);
		__heap1_end = .;
	}

	.mirel.kdata (NOLOAD) : ALIGN(4096) { *(.mirel.kdata) }

	.mirel.nozi (NOLOAD) : ALIGN(4096) {
		*(.mirel.nozi)
		. = ALIGN(16);
	}
	__end = .;
	__image_end = ALIGN(4096);

	/* Moves the host's brk heap above every address the kernel can map. */
	. = 0x200000000;
	.mirel.brk_anchor : { LONG(0) }
}
INSERT AFTER .bss;
