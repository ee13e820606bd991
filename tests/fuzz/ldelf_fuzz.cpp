// Fuzzes the loader over arbitrary TA images: whatever the bytes, it ends
// with a result and touches only what it mapped. The image's own header
// UUID is asked for, so that inputs get past the UUID check to relocation.
#include <cstring>

#include "ldelf_host.h"
#include "trace_pc_edges.h"

extern "C" {
#include "elf.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	ldelf_host::Store store;
	store.image.assign(data, data + size);

	elf_image img;
	uint8_t ehdr[ELF_EHDR_MAX_BYTES] = {};
	memcpy(ehdr, data, size < sizeof(ehdr) ? size : sizeof(ehdr));
	if (!elf_parse_ehdr(&img, ehdr, sizeof(ehdr)) && img.phoff < size) {
		uint8_t ph[ELF_PHDR_MAX_BYTES] = {};
		size_t n = size - img.phoff < sizeof(ph) ? size - img.phoff : sizeof(ph);
		memcpy(ph, data + img.phoff, n);
		if (!elf_parse_phdrs(&img, ph, sizeof(ph)) && img.segs[0].offset < size &&
		    size - img.segs[0].offset >= sizeof(TEE_UUID))
			memcpy(&store.uuid, data + img.segs[0].offset, sizeof(TEE_UUID));
	}
	trace_pc_edges_restart();
	ldelf_host::Run r = ldelf_host::run(store, store.uuid);
	if (r.res == TEE_SUCCESS && !ldelf_host::is_mapped(r.arg.stack_ptr - 4096, 4096))
		__builtin_trap();
	return 0;
}
