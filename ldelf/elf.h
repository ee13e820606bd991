/*
 * Checks a TA's ELF headers into a load plan and, once its segments are
 * in memory, reads the TA header and applies the relocations. Builds for
 * the loader and for the host (tests, fuzzing): no system calls here.
 */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <ta_head.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ELF_PAGE_SIZE 4096u
#define ELF_MAX_SEGS 8
#define ELF_MAX_PHNUM 16
#define ELF_PHDR_MAX_BYTES (ELF_MAX_PHNUM * 56)
#define ELF_EHDR_MAX_BYTES 64
/* Bound on a TA's virtual span and file extent: nothing near overflow. */
#define ELF_MAX_SPAN (16u * 1024u * 1024u)

#define ELF_PF_X 0x1
#define ELF_PF_W 0x2
#define ELF_PF_R 0x4

/* One loadable segment, as the file gives it. */
struct elf_seg {
	uint64_t vaddr;
	uint64_t offset;
	uint64_t filesz;
	uint64_t memsz;
	uint32_t flags;
};

struct elf_image {
	int is_32bit;
	uint64_t entry;
	uint64_t phoff;
	uint32_t phnum;
	uint32_t phentsize;
	/* The section headers: the last part of the file. */
	uint64_t shoff;
	uint32_t shnum;
	uint32_t shentsize;
	/* Page-rounded end of the highest segment; the lowest starts at 0. */
	uint64_t span;
	uint32_t num_segs;
	struct elf_seg segs[ELF_MAX_SEGS];
	uint64_t dyn_vaddr;
	uint64_t dyn_size;
};

/* The first page and length of the file pages a segment maps. */
uint64_t elf_seg_file_page(const struct elf_seg *seg);
uint64_t elf_seg_map_size(const struct elf_seg *seg);
uint64_t elf_seg_mem_page(const struct elf_seg *seg);
uint64_t elf_seg_mem_end(const struct elf_seg *seg);

/* Checks the ELF header (len bytes read from offset 0). */
TEE_Result elf_parse_ehdr(struct elf_image *img, const void *buf, size_t len);

/*
 * Checks the program headers (read from img->phoff, len bytes) into the
 * plan. Segments must be in address order, their pages apart in memory and
 * in the file, and lie after the headers in the file: the image is read
 * forward only.
 */
TEE_Result elf_parse_phdrs(struct elf_image *img, const void *buf, size_t len);

/*
 * Checks the last section header (read from elf_last_shdr_offset(), len
 * bytes). The section headers end the file and the segments lie before
 * them, so an image cut short anywhere shows here: the store zero-fills
 * reads past its end, and the last header is never a null one.
 */
uint64_t elf_last_shdr_offset(const struct elf_image *img);
TEE_Result elf_check_last_shdr(const struct elf_image *img, const void *buf, size_t len);

/*
 * With the segments at base (the file bytes of each, zeros up to its
 * memsz; nothing between segments), copies the TA header out and checks it.
 */
TEE_Result elf_read_ta_head(const struct elf_image *img, const uint8_t *base,
			    struct ta_head *head);

/*
 * Applies the dynamic relocations of the loaded image at base, whose
 * user address is load_addr. Only relative relocations are accepted, and
 * only into writable segments.
 */
TEE_Result elf_relocate(const struct elf_image *img, uint8_t *base, uint64_t load_addr);

#ifdef __cplusplus
}
#endif
