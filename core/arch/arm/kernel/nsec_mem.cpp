// Non-secure DDR from the memory nodes of a device tree.
#include <assert.h>
#include <kernel/boot.h>
#include <kernel/dt.h>
#include <kernel/panic.h>
#include <libfdt.h>
#include <mm/core_mmu.h>
#include <stdlib.h>
#include <string.h>

// Collects memory ranges from the device tree nodes whose device_type is memory. get_nsec_memory
// calls the helper twice, first without a buffer to count the ranges and then to fill an array of
// that size. Both passes decode big-endian cells through get_dt_val_and_advance, which moves the
// offset along.
extern "C" uint64_t get_dt_val_and_advance(const void *data, size_t *offs, int cell_size)
{
	uint64_t rv = 0;

	if (cell_size == 1) {
		uint32_t v = 0;

		// Copied bytewise because a 64-bit value in a property may be only 4-byte aligned.
		memcpy(&v, (const uint8_t *)data + *offs, sizeof(v));
		*offs += sizeof(v);
		rv = fdt32_to_cpu(v);
	} else {
		uint64_t v = 0;

		memcpy(&v, (const uint8_t *)data + *offs, sizeof(v));
		*offs += sizeof(v);
		rv = fdt64_to_cpu(v);
	}
	return rv;
}

extern "C" int get_nsec_memory_helper(void *fdt, struct core_mmu_phys_mem *mem)
{
	int elems_total = 0;
	int addr_size = fdt_address_cells(fdt, 0);
	int len_size = fdt_size_cells(fdt, 0);
	int offs = 0;

	// Only 1- and 2-cell values are defined; any other count would read
	// past the property or never advance.
	if (addr_size < 1 || addr_size > 2 || len_size < 1 || len_size > 2)
		return 0;

	offs = fdt_node_offset_by_prop_value(fdt, -1, "device_type", "memory",
					     sizeof("memory"));
	while (offs >= 0) {
		int len = 0;
		const void *prop = NULL;

		// Only nodes enabled for both worlds count.
		if (fdt_get_status(fdt, offs) == (DT_STATUS_OK_NSEC | DT_STATUS_OK_SEC))
			prop = fdt_getprop(fdt, offs, "reg", &len);
		if (prop) {
			// With two address and two size cells a pair takes 16 bytes, so a 40-byte property
			// yields two ranges and its last 8 bytes are ignored.
			size_t pair = (size_t)(addr_size + len_size) * sizeof(uint32_t);
			size_t o = 0;

			// A trailing address without its size is dropped.
			while (o + pair <= (size_t)len) {
				paddr_t pa = get_dt_val_and_advance(prop, &o, addr_size);
				paddr_size_t sz = get_dt_val_and_advance(prop, &o, len_size);

				if (mem) {
					mem->type = MEM_AREA_DDR_OVERALL;
					mem->addr = pa;
					mem->size = sz;
					mem++;
				}
				elems_total++;
			}
		}
		offs = fdt_node_offset_by_prop_value(fdt, offs, "device_type", "memory",
						     sizeof("memory"));
	}
	return elems_total;
}

// Returns a heap array that the caller owns, or NULL with nelems unwritten if no range is found.
extern "C" struct core_mmu_phys_mem *get_nsec_memory(void *fdt, size_t *nelems)
{
	int elems_total = get_nsec_memory_helper(fdt, NULL);
	struct core_mmu_phys_mem *mem = NULL;

	if (elems_total <= 0)
		return NULL;
	mem = (struct core_mmu_phys_mem *)calloc(elems_total, sizeof(*mem));
	if (!mem)
		panic();
	// The tree must not change between the passes, or the array could be too small.
	elems_total = get_nsec_memory_helper(fdt, mem);
	assert(elems_total > 0);
	*nelems = elems_total;
	return mem;
}
