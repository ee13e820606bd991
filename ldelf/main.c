// The loader: maps the TA asked for into the new address space, reports its
// entry, stack and flags; and prints a crashed TA's state.
#include <ldelf.h>
#include <string.h>
#include <user_printf.h>

#include "elf.h"
#include "sys.h"

TEE_Result ldelf_main(struct ldelf_arg *arg);
TEE_Result ldelf_dump(struct dump_entry_arg *arg);
void _ldelf_dump_start(void) __attribute__((visibility("hidden")));

static void log_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

static void log_line(const char *fmt, ...)
{
	char buf[160];
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = user_vsnprintf(buf, sizeof(buf) - 1, fmt, ap);
	va_end(ap);
	if (n > (int)sizeof(buf) - 2)
		n = sizeof(buf) - 2;
	buf[n++] = '\n';
	_ldelf_log(buf, n);
}

static unsigned long map_flags(uint32_t pf)
{
	if (pf & ELF_PF_W)
		return LDELF_MAP_FLAG_WRITEABLE;
	if (pf & ELF_PF_X)
		return LDELF_MAP_FLAG_SHAREABLE | LDELF_MAP_FLAG_EXECUTABLE;
	return LDELF_MAP_FLAG_SHAREABLE;
}

struct load {
	struct elf_image img;
	uint32_t handle;
	uint64_t base;
	/* The last section header, and how much of it is known yet. */
	uint8_t shdr[64];
	uint32_t shdr_have;
};

/*
 * The last section header may share the final page of the last segment, which
 * is then already read: take those bytes from the mapping.
 */
static void take_shdr_from_pages(struct load *l, const struct elf_seg *seg, const uint8_t *pages)
{
	uint64_t first = elf_seg_file_page(seg);
	uint64_t end = first + elf_seg_map_size(seg);
	uint64_t off = elf_last_shdr_offset(&l->img);

	while (l->shdr_have < l->img.shentsize && off + l->shdr_have < end) {
		l->shdr[l->shdr_have] = pages[off + l->shdr_have - first];
		l->shdr_have++;
	}
}

/* Maps one segment at base plus its page address. */
static TEE_Result map_segment(struct load *l, const struct elf_seg *seg)
{
	uint64_t page = elf_seg_mem_page(seg);
	uint64_t end = elf_seg_mem_end(seg);
	uint64_t mapped = page;
	uint64_t va;
	TEE_Result res;

	if (seg->filesz) {
		va = l->base + page;
		res = _ldelf_map_bin(&va, elf_seg_map_size(seg), l->handle,
				     elf_seg_file_page(seg), 0, 0, map_flags(seg->flags));
		if (res)
			return res;
		if (va != l->base + page)
			return TEE_ERROR_GENERIC;
		mapped = page + elf_seg_map_size(seg);
		take_shdr_from_pages(l, seg, (const uint8_t *)(uintptr_t)va);
		/* The rest of the last file page belongs to what follows in the file. */
		if (seg->flags & ELF_PF_W)
			memset((void *)(uintptr_t)(l->base + seg->vaddr + seg->filesz), 0,
			       mapped - (seg->vaddr + seg->filesz));
	}
	if (mapped < end) {
		va = l->base + mapped;
		res = _ldelf_map_zi(&va, end - mapped, 0, 0, 0);
		if (res)
			return res;
		if (va != l->base + mapped)
			return TEE_ERROR_GENERIC;
	}
	return TEE_SUCCESS;
}

static TEE_Result map_image(struct load *l)
{
	uint64_t va = 0;
	TEE_Result res;

	/*
	 * Reserve the whole span so that the segments keep their distances,
	 * with a free page on either side: the segments at its ends may be of
	 * another kind (shared, private) than their neighbours, which then
	 * need a page between them.
	 */
	res = _ldelf_map_zi(&va, l->img.span, ELF_PAGE_SIZE, ELF_PAGE_SIZE, 0);
	if (res)
		return res;
	res = _ldelf_unmap(va, l->img.span);
	if (res)
		return res;
	l->base = va;
	for (uint32_t n = 0; n < l->img.num_segs; n++) {
		res = map_segment(l, &l->img.segs[n]);
		if (res)
			return res;
	}
	return TEE_SUCCESS;
}

static TEE_Result read_headers(struct load *l)
{
	uint8_t ehdr[ELF_EHDR_MAX_BYTES];
	uint8_t phdrs[ELF_PHDR_MAX_BYTES];
	size_t len = 52;
	TEE_Result res;

	/* The 32-bit header is 52 bytes and its program headers may follow at once. */
	res = _ldelf_cp_from_bin(ehdr, 0, len, l->handle);
	if (!res && ehdr[4] == 2) {
		res = _ldelf_cp_from_bin(ehdr + len, len, sizeof(ehdr) - len, l->handle);
		len = sizeof(ehdr);
	}
	if (!res)
		res = elf_parse_ehdr(&l->img, ehdr, len);
	if (!res)
		res = _ldelf_cp_from_bin(phdrs, l->img.phoff, l->img.phnum * l->img.phentsize,
					 l->handle);
	if (!res)
		res = elf_parse_phdrs(&l->img, phdrs, sizeof(phdrs));
	return res;
}

/* The section headers end the file: read last, they show a short image. */
static TEE_Result check_end(struct load *l)
{
	uint32_t have = l->shdr_have;
	TEE_Result res;

	if (have < l->img.shentsize) {
		res = _ldelf_cp_from_bin(l->shdr + have, elf_last_shdr_offset(&l->img) + have,
					 l->img.shentsize - have, l->handle);
		if (res)
			return res;
	}
	return elf_check_last_shdr(&l->img, l->shdr, sizeof(l->shdr));
}

static TEE_Result load_ta(struct ldelf_arg *arg, struct load *l, struct ta_head *head)
{
	TEE_Result res;
	TEE_Result close_res;

	res = _ldelf_open_bin(&arg->uuid, sizeof(arg->uuid), &l->handle);
	if (res)
		return res;
	res = read_headers(l);
	if (!res)
		res = map_image(l);
	if (!res)
		res = elf_read_ta_head(&l->img, (const uint8_t *)(uintptr_t)l->base, head);
	/* A store must not hand out one TA in place of another. */
	if (!res && memcmp(&head->uuid, &arg->uuid, sizeof(head->uuid)))
		res = TEE_ERROR_SECURITY;
	if (!res)
		res = elf_relocate(&l->img, (uint8_t *)(uintptr_t)l->base, l->base);
	if (!res)
		res = check_end(l);
	/* Closing runs the store's end-of-image checks: a failure there fails the load. */
	close_res = _ldelf_close_bin(l->handle);
	return res ? res : close_res;
}

TEE_Result ldelf_main(struct ldelf_arg *arg)
{
	struct load l = { 0 };
	struct ta_head head;
	uint64_t stack = 0;
	uint64_t stack_size;
	TEE_Result res;

	res = load_ta(arg, &l, &head);
	if (res)
		return res;

	stack_size = (head.stack_size + ELF_PAGE_SIZE - 1) & ~(uint64_t)(ELF_PAGE_SIZE - 1);
	/* An unmapped page below the stack catches an overflow. */
	res = _ldelf_map_zi(&stack, stack_size, ELF_PAGE_SIZE, 0, 0);
	if (res)
		return res;
	if (l.img.is_32bit && stack + stack_size > UINT32_MAX)
		return TEE_ERROR_OUT_OF_MEMORY;

	arg->is_32bit = l.img.is_32bit;
	arg->flags = head.flags;
	arg->entry_func = l.base + l.img.entry;
	arg->load_addr = l.base;
	arg->stack_ptr = stack + stack_size;
	arg->dump_entry = (uintptr_t)_ldelf_dump_start;
	arg->ftrace_entry = 0;
	arg->dl_entry = 0;
	arg->fbuf = 0;
	return TEE_SUCCESS;
}

static void flag_string(char *s, uint32_t f)
{
	s[0] = f & DUMP_MAP_READ ? 'r' : '-';
	s[1] = f & DUMP_MAP_WRITE ? 'w' : '-';
	s[2] = f & DUMP_MAP_EXEC ? 'x' : '-';
	s[3] = f & DUMP_MAP_SECURE ? 's' : '-';
	s[4] = '\0';
}

TEE_Result ldelf_dump(struct dump_entry_arg *arg)
{
	uint64_t n;

	if (arg->is_32bit) {
		const uint32_t *r = arg->regs.arm32;

		log_line(" arch: arm");
		for (n = 0; n < 16; n += 4)
			log_line(" r%-2u %08x r%-2u %08x r%-2u %08x r%-2u %08x",
			     (unsigned)n, r[n], (unsigned)n + 1, r[n + 1], (unsigned)n + 2,
			     r[n + 2], (unsigned)n + 3, r[n + 3]);
	} else {
		log_line(" arch: aarch64");
		log_line(" pc  0x%016llx sp  0x%016llx fp  0x%016llx",
		     (unsigned long long)arg->regs.arm64.pc,
		     (unsigned long long)arg->regs.arm64.sp,
		     (unsigned long long)arg->regs.arm64.fp);
	}
	for (n = 0; n < arg->num_maps; n++) {
		const struct dump_map *m = &arg->maps[n];
		char flags[5];

		flag_string(flags, m->flags);
		log_line(" region %2u: va 0x%016llx pa 0x%016llx size 0x%06llx flags %s%s%s",
		     (unsigned)n, (unsigned long long)m->va, (unsigned long long)m->pa,
		     (unsigned long long)m->sz, flags,
		     m->flags & DUMP_MAP_LDELF ? " [ldelf]" : "",
		     m->flags & DUMP_MAP_EPHEM ? " [ephemeral]" : "");
	}
	return TEE_SUCCESS;
}
