// The ELF checks and relocation of the loader; every value read from the
// image is bounded before it is used as a size, an offset or an address.
#include "elf.h"

#include <string.h>

#define EM_ARM 40
#define EM_AARCH64 183
#define ET_DYN 3
#define PT_LOAD 1
#define PT_DYNAMIC 2
#define PT_INTERP 3
#define PT_TLS 7

#define DT_NULL 0
#define DT_NEEDED 1
#define DT_PLTRELSZ 2
#define DT_RELA 7
#define DT_RELASZ 8
#define DT_RELAENT 9
#define DT_REL 17
#define DT_RELSZ 18
#define DT_RELENT 19
#define DT_JMPREL 23

#define R_AARCH64_NONE 0
#define R_AARCH64_RELATIVE 1027
#define R_ARM_NONE 0
#define R_ARM_RELATIVE 23

#define EF_ARM_EABIMASK 0xFF000000u
#define EF_ARM_EABI_VER5 0x05000000u

static uint16_t get16(const uint8_t *p)
{
	return (uint16_t)(p[0] | p[1] << 8);
}

static uint32_t get32(const uint8_t *p)
{
	return (uint32_t)get16(p) | (uint32_t)get16(p + 2) << 16;
}

static uint64_t get64(const uint8_t *p)
{
	return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

static void put32(uint8_t *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (uint8_t)(v >> (8 * i));
}

static void put64(uint8_t *p, uint64_t v)
{
	put32(p, (uint32_t)v);
	put32(p + 4, (uint32_t)(v >> 32));
}

static uint64_t page_down(uint64_t v)
{
	return v & ~(uint64_t)(ELF_PAGE_SIZE - 1);
}

/* Callers bound v by ELF_MAX_SPAN first: no overflow. */
static uint64_t page_up(uint64_t v)
{
	return page_down(v + ELF_PAGE_SIZE - 1);
}

uint64_t elf_seg_file_page(const struct elf_seg *seg)
{
	return page_down(seg->offset);
}

uint64_t elf_seg_map_size(const struct elf_seg *seg)
{
	return page_up(seg->offset + seg->filesz) - page_down(seg->offset);
}

uint64_t elf_seg_mem_page(const struct elf_seg *seg)
{
	return page_down(seg->vaddr);
}

uint64_t elf_seg_mem_end(const struct elf_seg *seg)
{
	return page_up(seg->vaddr + seg->memsz);
}

TEE_Result elf_parse_ehdr(struct elf_image *img, const void *buf, size_t len)
{
	const uint8_t *e = buf;
	uint16_t machine;
	uint32_t phsize;

	memset(img, 0, sizeof(*img));
	if (len < 52 || e[0] != 0x7f || e[1] != 'E' || e[2] != 'L' || e[3] != 'F')
		return TEE_ERROR_BAD_FORMAT;
	/* Little-endian, version 1. */
	if (e[5] != 1 || e[6] != 1)
		return TEE_ERROR_BAD_FORMAT;
	if (get16(e + 16) != ET_DYN || get32(e + 20) != 1)
		return TEE_ERROR_BAD_FORMAT;
	machine = get16(e + 18);

	if (e[4] == 2) {
		if (len < 64 || machine != EM_AARCH64)
			return TEE_ERROR_BAD_FORMAT;
		img->entry = get64(e + 24);
		img->phoff = get64(e + 32);
		img->phentsize = get16(e + 54);
		img->phnum = get16(e + 56);
		if (img->phentsize != 56 || get16(e + 52) != 64)
			return TEE_ERROR_BAD_FORMAT;
	} else if (e[4] == 1) {
		if (machine != EM_ARM ||
		    (get32(e + 36) & EF_ARM_EABIMASK) != EF_ARM_EABI_VER5)
			return TEE_ERROR_BAD_FORMAT;
		img->is_32bit = 1;
		img->entry = get32(e + 24);
		img->phoff = get32(e + 28);
		img->phentsize = get16(e + 42);
		img->phnum = get16(e + 44);
		if (img->phentsize != 32 || get16(e + 40) != 52)
			return TEE_ERROR_BAD_FORMAT;
	} else {
		return TEE_ERROR_BAD_FORMAT;
	}
	if (img->is_32bit) {
		img->shoff = get32(e + 32);
		img->shentsize = get16(e + 46);
		img->shnum = get16(e + 48);
	} else {
		img->shoff = get64(e + 40);
		img->shentsize = get16(e + 58);
		img->shnum = get16(e + 60);
	}
	if (img->shentsize != (img->is_32bit ? 40u : 64u) || img->shnum < 2 ||
	    img->shoff > ELF_MAX_SPAN - (uint64_t)img->shnum * img->shentsize)
		return TEE_ERROR_BAD_FORMAT;

	phsize = img->phnum * img->phentsize;
	/* The program headers follow the ELF header: the file is read forward. */
	if (!img->phnum || img->phnum > ELF_MAX_PHNUM ||
	    img->phoff < (img->is_32bit ? 52u : 64u) || img->phoff > img->shoff ||
	    phsize > img->shoff - img->phoff)
		return TEE_ERROR_BAD_FORMAT;
	return TEE_SUCCESS;
}

static void read_phdr(const struct elf_image *img, const uint8_t *p, uint32_t *type,
		      struct elf_seg *seg)
{
	*type = get32(p);
	if (img->is_32bit) {
		seg->offset = get32(p + 4);
		seg->vaddr = get32(p + 8);
		seg->filesz = get32(p + 16);
		seg->memsz = get32(p + 20);
		seg->flags = get32(p + 24);
	} else {
		seg->flags = get32(p + 4);
		seg->offset = get64(p + 8);
		seg->vaddr = get64(p + 16);
		seg->filesz = get64(p + 32);
		seg->memsz = get64(p + 40);
	}
}

static TEE_Result check_load(struct elf_image *img, const struct elf_seg *seg,
			     uint64_t *file_pos)
{
	const struct elf_seg *prev = img->num_segs ? &img->segs[img->num_segs - 1] : NULL;

	if (img->num_segs == ELF_MAX_SEGS)
		return TEE_ERROR_BAD_FORMAT;
	if (seg->filesz > seg->memsz || seg->memsz > ELF_MAX_SPAN ||
	    seg->vaddr > ELF_MAX_SPAN - seg->memsz || seg->filesz > ELF_MAX_SPAN ||
	    seg->offset > ELF_MAX_SPAN - seg->filesz)
		return TEE_ERROR_BAD_FORMAT;
	/* Pages are mapped straight from the file. */
	if ((seg->vaddr ^ seg->offset) & (ELF_PAGE_SIZE - 1))
		return TEE_ERROR_BAD_FORMAT;
	if (seg->flags & ~(uint32_t)(ELF_PF_R | ELF_PF_W | ELF_PF_X))
		return TEE_ERROR_BAD_FORMAT;
	/* Writable and executable at once is refused (and mapping refuses it). */
	if ((seg->flags & ELF_PF_W) && (seg->flags & ELF_PF_X))
		return TEE_ERROR_BAD_FORMAT;
	/* Zero fill past the file data needs a writable segment. */
	if (seg->memsz != seg->filesz && !(seg->flags & ELF_PF_W))
		return TEE_ERROR_BAD_FORMAT;
	if (!seg->memsz)
		return TEE_ERROR_BAD_FORMAT;
	if (prev) {
		/*
		 * Read-only segments are mapped shared, writable ones private, and
		 * the address space keeps a page between regions of the two kinds.
		 */
		uint64_t gap = ((prev->flags ^ seg->flags) & ELF_PF_W) ? ELF_PAGE_SIZE : 0;

		if (elf_seg_mem_page(seg) < elf_seg_mem_end(prev) + gap)
			return TEE_ERROR_BAD_FORMAT;
	} else if (elf_seg_mem_page(seg) != 0) {
		return TEE_ERROR_BAD_FORMAT;
	}
	if (seg->filesz) {
		if (seg->offset + seg->filesz > img->shoff)
			return TEE_ERROR_BAD_FORMAT;
		if (elf_seg_file_page(seg) < *file_pos)
			return TEE_ERROR_BAD_FORMAT;
		*file_pos = elf_seg_file_page(seg) + elf_seg_map_size(seg);
	}
	img->segs[img->num_segs++] = *seg;
	return TEE_SUCCESS;
}

/* The segment that holds [va, va + len), or NULL; in_file: within its file data. */
static const struct elf_seg *find_seg(const struct elf_image *img, uint64_t va, uint64_t len,
				      int in_file)
{
	for (uint32_t n = 0; n < img->num_segs; n++) {
		const struct elf_seg *s = &img->segs[n];
		uint64_t size = in_file ? s->filesz : s->memsz;

		if (va >= s->vaddr && va - s->vaddr <= size && len <= size - (va - s->vaddr))
			return s;
	}
	return NULL;
}

TEE_Result elf_parse_phdrs(struct elf_image *img, const void *buf, size_t len)
{
	const uint8_t *p = buf;
	uint64_t file_pos = img->phoff + (uint64_t)img->phnum * img->phentsize;
	int have_dyn = 0;
	uint64_t entry = img->entry;
	const struct elf_seg *es;

	if (len < (size_t)img->phnum * img->phentsize)
		return TEE_ERROR_BAD_FORMAT;
	img->num_segs = 0;
	for (uint32_t n = 0; n < img->phnum; n++, p += img->phentsize) {
		struct elf_seg seg;
		uint32_t type;
		TEE_Result res;

		read_phdr(img, p, &type, &seg);
		switch (type) {
		case PT_LOAD:
			res = check_load(img, &seg, &file_pos);
			if (res)
				return res;
			break;
		case PT_DYNAMIC:
			if (have_dyn++)
				return TEE_ERROR_BAD_FORMAT;
			img->dyn_vaddr = seg.vaddr;
			img->dyn_size = seg.filesz;
			break;
		case PT_INTERP:
		case PT_TLS:
			return TEE_ERROR_BAD_FORMAT;
		default:
			break;
		}
	}
	if (!img->num_segs)
		return TEE_ERROR_BAD_FORMAT;
	img->span = elf_seg_mem_end(&img->segs[img->num_segs - 1]);

	if (have_dyn && !find_seg(img, img->dyn_vaddr, img->dyn_size, 1))
		return TEE_ERROR_BAD_FORMAT;
	/* An AArch32 entry may carry the Thumb bit. */
	if (img->is_32bit)
		entry &= ~(uint64_t)1;
	es = find_seg(img, entry, 4, 1);
	if (!es || !(es->flags & ELF_PF_X))
		return TEE_ERROR_BAD_FORMAT;
	return TEE_SUCCESS;
}

uint64_t elf_last_shdr_offset(const struct elf_image *img)
{
	return img->shoff + (uint64_t)(img->shnum - 1) * img->shentsize;
}

TEE_Result elf_check_last_shdr(const struct elf_image *img, const void *buf, size_t len)
{
	if (len < img->shentsize || !get32((const uint8_t *)buf + 4))
		return TEE_ERROR_BAD_FORMAT;
	return TEE_SUCCESS;
}

TEE_Result elf_read_ta_head(const struct elf_image *img, const uint8_t *base,
			    struct ta_head *head)
{
	const struct elf_seg *s = &img->segs[0];

	if (!img->num_segs || s->vaddr != 0 || s->filesz < sizeof(*head) || (s->flags & ELF_PF_W))
		return TEE_ERROR_BAD_FORMAT;
	memcpy(head, base, sizeof(*head));
	if (!head->stack_size || head->stack_size > TA_STACK_SIZE_MAX)
		return TEE_ERROR_BAD_FORMAT;
	return TEE_SUCCESS;
}

struct reloc_table {
	uint64_t addr;
	uint64_t size;
	uint64_t ent;
	int have_addr;
};

static TEE_Result apply_table(const struct elf_image *img, uint8_t *base, uint64_t load_addr,
			      const struct reloc_table *t, int rela)
{
	uint64_t ent = img->is_32bit ? (rela ? 12 : 8) : (rela ? 24 : 16);
	uint64_t word = img->is_32bit ? 4 : 8;

	if (!t->size)
		return TEE_SUCCESS;
	if (!t->have_addr || (t->ent && t->ent != ent) || t->size % ent ||
	    !find_seg(img, t->addr, t->size, 1))
		return TEE_ERROR_BAD_FORMAT;

	for (uint64_t off = 0; off < t->size; off += ent) {
		const uint8_t *r = base + t->addr + off;
		uint64_t where = img->is_32bit ? get32(r) : get64(r);
		uint64_t info = img->is_32bit ? get32(r + 4) : get64(r + 8);
		uint32_t type = img->is_32bit ? (uint8_t)info : (uint32_t)info;
		uint32_t sym = img->is_32bit ? (uint32_t)(info >> 8) : (uint32_t)(info >> 32);
		const struct elf_seg *s;
		uint8_t *p;

		if (type == (img->is_32bit ? R_ARM_NONE : R_AARCH64_NONE))
			continue;
		if (type != (img->is_32bit ? R_ARM_RELATIVE : R_AARCH64_RELATIVE) || sym)
			return TEE_ERROR_BAD_FORMAT;
		s = find_seg(img, where, word, 0);
		if (!s || !(s->flags & ELF_PF_W))
			return TEE_ERROR_BAD_FORMAT;
		p = base + where;
		if (img->is_32bit) {
			uint32_t addend = rela ? get32(r + 8) : get32(p);

			put32(p, addend + (uint32_t)load_addr);
		} else {
			put64(p, get64(r + 16) + load_addr);
		}
	}
	return TEE_SUCCESS;
}

TEE_Result elf_relocate(const struct elf_image *img, uint8_t *base, uint64_t load_addr)
{
	struct reloc_table rela = { 0 };
	struct reloc_table rel = { 0 };
	uint64_t dent = img->is_32bit ? 8 : 16;
	TEE_Result res;

	if (img->is_32bit && load_addr + img->span > UINT32_MAX)
		return TEE_ERROR_OUT_OF_MEMORY;
	if (!img->dyn_size)
		return TEE_SUCCESS;
	if (img->dyn_size % dent)
		return TEE_ERROR_BAD_FORMAT;

	for (uint64_t off = 0; off < img->dyn_size; off += dent) {
		const uint8_t *d = base + img->dyn_vaddr + off;
		uint64_t tag = img->is_32bit ? get32(d) : get64(d);
		uint64_t val = img->is_32bit ? get32(d + 4) : get64(d + 8);

		if (tag == DT_NULL)
			break;
		switch (tag) {
		case DT_NEEDED:
			/* No shared libraries: every TA is linked whole. */
			return TEE_ERROR_NOT_SUPPORTED;
		case DT_PLTRELSZ:
			if (val)
				return TEE_ERROR_BAD_FORMAT;
			break;
		case DT_JMPREL:
			break;
		case DT_RELA:
			rela.addr = val;
			rela.have_addr = 1;
			break;
		case DT_RELASZ:
			rela.size = val;
			break;
		case DT_RELAENT:
			rela.ent = val;
			break;
		case DT_REL:
			rel.addr = val;
			rel.have_addr = 1;
			break;
		case DT_RELSZ:
			rel.size = val;
			break;
		case DT_RELENT:
			rel.ent = val;
			break;
		default:
			break;
		}
	}
	res = apply_table(img, base, load_addr, &rela, 1);
	if (!res)
		res = apply_table(img, base, load_addr, &rel, 0);
	return res;
}
