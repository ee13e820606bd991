// The device tree embedded in the image, node status and the readers of
// cells, "reg" entries and the device summary.
#include <assert.h>
#include <initcall.h>
#include <kernel/dt.h>
#include <kernel/interrupt.h>
#include <kernel/panic.h>
#include <libfdt.h>
#include <mm/core_mmu.h>
#include <string.h>
#include <trace.h>

#include "dt_cache.h"

extern "C" const uint8_t embedded_secure_dtb[];

void *get_embedded_dt(void)
{
	static bool checked;

	assert(cpu_mmu_enabled());
	if (!checked) {
		IMSG("Embedded DTB found");
		if (fdt_check_header(embedded_secure_dtb))
			panic("Invalid embedded DTB");
		checked = true;
		dt_cache_build(embedded_secure_dtb);
	}
	return (void *)embedded_secure_dtb;
}

void *get_dt(void)
{
	return get_embedded_dt();
}

void *get_secure_dt(void)
{
	return get_embedded_dt();
}

void *get_external_dt(void)
{
	return NULL;
}

struct dt_descriptor *get_external_dt_desc(void)
{
	return NULL;
}

void init_external_dt(unsigned long phys_dt)
{
	// The normal world's tree is neither read nor changed in this build.
}

TEE_Result release_external_dt(void)
{
	return TEE_SUCCESS;
}
finalcall(release_external_dt);

// A string property matches over its whole length, terminator included, so
// "okay" and "ok" match and longer values starting with them do not. An
// empty property matches; a shorter prefix such as "o" does not.
static bool status_is_okay(const char *s, int len)
{
	return !len || (len == 5 && !memcmp(s, "okay", 5)) || (len == 3 && !memcmp(s, "ok", 3));
}

int fdt_get_status(const void *fdt, int offs)
{
	int len = 0;
	const char *status = (const char *)fdt_getprop(fdt, offs, "status", &len);
	int st = 0;

	if (!status || status_is_okay(status, len))
		st |= DT_STATUS_OK_NSEC;
	status = (const char *)fdt_getprop(fdt, offs, "secure-status", &len);
	if (!status)
		st |= (st & DT_STATUS_OK_NSEC) ? DT_STATUS_OK_SEC : 0;
	else if (status_is_okay(status, len))
		st |= DT_STATUS_OK_SEC;
	return st;
}

paddr_t fdt_read_paddr(const uint32_t *cell, int n)
{
	const fdt32_t *c = (const fdt32_t *)cell;

	if (n == 1)
		return fdt32_ld(c);
	if (n == 2)
		return ((paddr_t)fdt32_ld(c) << 32) | fdt32_ld(c + 1);
	return DT_INFO_INVALID_REG;
}

size_t fdt_read_size(const uint32_t *cell, int n)
{
	const fdt32_t *c = (const fdt32_t *)cell;

	// Children of buses without sizes (#size-cells = 0, I2C) have no size
	// cell: reading one would read past their "reg".
	if (n == 0)
		return 0;
	if (n == 2) {
		if (fdt32_ld(c))
			return DT_INFO_INVALID_REG_SIZE;
		return fdt32_ld(c + 1);
	}
	return fdt32_ld(c);
}

// Cell counts of the node's parent: cached, else from libfdt (absent
// "#address-cells" counts 2, absent "#size-cells" 1). False when unknown.
static bool parent_reg_cells(const void *fdt, int offs, int *ac, int *sc)
{
	int parent = 0;

	if (!fdt_find_cached_parent_reg_cells(fdt, offs, ac, sc))
		return true;
	parent = fdt_parent_offset(fdt, offs);
	if (parent < 0)
		return false;
	*ac = fdt_address_cells(fdt, parent);
	*sc = fdt_size_cells(fdt, parent);
	return *ac >= 0;
}

paddr_t fdt_reg_base_address(const void *fdt, int offs)
{
	int len = 0;
	const uint32_t *reg = (const uint32_t *)fdt_getprop(fdt, offs, "reg", &len);
	int ac = 0;
	int sc = 0;

	if (!reg || !parent_reg_cells(fdt, offs, &ac, &sc))
		return DT_INFO_INVALID_REG;
	if (ac < 1 || ac > 2 || len < ac * 4)
		return DT_INFO_INVALID_REG;
	return fdt_read_paddr(reg, ac);
}

size_t fdt_reg_size(const void *fdt, int offs)
{
	int len = 0;
	const uint32_t *reg = (const uint32_t *)fdt_getprop(fdt, offs, "reg", &len);
	int ac = 0;
	int sc = 0;

	if (!reg || !parent_reg_cells(fdt, offs, &ac, &sc))
		return DT_INFO_INVALID_REG_SIZE;
	if (ac < 1 || ac > 2 || sc < 1 || sc > 2 || len < (ac + sc) * 4)
		return DT_INFO_INVALID_REG_SIZE;
	return fdt_read_size(reg + ac, sc);
}

paddr_t fdt_reg_base_ncells(const void *fdt, int offs, int ncells)
{
	int len = 0;
	const uint32_t *reg = (const uint32_t *)fdt_getprop(fdt, offs, "reg", &len);

	if (!reg || len != ncells * (int)sizeof(uint32_t)) {
		EMSG("Wrong reg cells number on node %s", fdt_get_name(fdt, offs, NULL));
		return DT_INFO_INVALID_REG;
	}
	return fdt_read_paddr(reg, ncells);
}

int fdt_get_reg_props_by_index(const void *fdt, int offs, int index, paddr_t *base,
			       size_t *size)
{
	int parent = fdt_parent_offset(fdt, offs);
	int ac = 0;
	int sc = 0;
	int len = 0;
	const uint32_t *reg = NULL;
	paddr_t b = 0;
	size_t s = 0;

	if (parent < 0)
		return parent;
	ac = fdt_address_cells(fdt, parent);
	if (ac < 0)
		return ac;
	sc = fdt_size_cells(fdt, parent);
	if (sc < 0)
		return sc;
	reg = (const uint32_t *)fdt_getprop(fdt, offs, "reg", &len);
	if (!reg)
		return len;

	size_t entry_cells = (size_t)ac + (size_t)sc;

	if (index < 0 || ((size_t)index + 1) * entry_cells * sizeof(uint32_t) > (size_t)len)
		return -FDT_ERR_BADVALUE;
	reg += (size_t)index * entry_cells;
	b = fdt_read_paddr(reg, ac);
	if (b == DT_INFO_INVALID_REG)
		return -FDT_ERR_BADVALUE;
	s = fdt_read_size(reg + ac, sc);
	if (s == DT_INFO_INVALID_REG_SIZE)
		return -FDT_ERR_BADVALUE;
	if (base)
		*base = b;
	if (size)
		*size = s;
	return 0;
}

int fdt_get_reg_props_by_name(const void *fdt, int offs, const char *name, paddr_t *base,
			      size_t *size)
{
	int index = fdt_stringlist_search(fdt, offs, "reg-names", name);

	if (index < 0)
		return index;
	return fdt_get_reg_props_by_index(fdt, offs, index, base, size);
}

int fdt_read_uint32_array(const void *fdt, int node, const char *prop_name, uint32_t *array,
			  size_t count)
{
	int len = 0;
	const fdt32_t *cells = (const fdt32_t *)fdt_getprop(fdt, node, prop_name, &len);

	if (!cells)
		return len;
	if ((size_t)len != count * sizeof(uint32_t))
		return -FDT_ERR_BADLAYOUT;
	for (size_t i = 0; i < count; i++)
		array[i] = fdt32_ld(cells + i);
	return 0;
}

int fdt_read_uint32(const void *fdt, int node, const char *prop_name, uint32_t *value)
{
	return fdt_read_uint32_array(fdt, node, prop_name, value, 1);
}

int fdt_read_uint32_index(const void *fdt, int node, const char *prop_name, int index,
			  uint32_t *value)
{
	int len = 0;
	const fdt32_t *cells = (const fdt32_t *)fdt_getprop(fdt, node, prop_name, &len);

	if (!cells)
		return len;
	if (index < 0 || ((size_t)index + 1) * sizeof(uint32_t) > (size_t)len)
		return -FDT_ERR_BADLAYOUT;
	*value = fdt32_ld(cells + index);
	return 0;
}

uint32_t fdt_read_uint32_default(const void *fdt, int node, const char *prop_name,
				 uint32_t dflt_value)
{
	uint32_t value = 0;

	if (fdt_read_uint32_index(fdt, node, prop_name, 0, &value))
		return dflt_value;
	return value;
}

bool dt_have_prop(const void *fdt, int offs, const char *propname)
{
	return fdt_getprop(fdt, offs, propname, NULL);
}

// The cell after the first phandle of a specifier property, or -1. A
// property of one cell has no such cell to read.
static int first_specifier_cell(const void *fdt, int node, const char *prop_name)
{
	int len = 0;
	const fdt32_t *cells = (const fdt32_t *)fdt_getprop(fdt, node, prop_name, &len);

	if (!cells || len < 2 * (int)sizeof(uint32_t))
		return -1;
	return (int)fdt32_ld(cells + 1);
}

void fdt_fill_device_info(const void *fdt, struct dt_node_info *info, int node)
{
	struct dt_node_info dinfo = {
		.status = 0,
		.reg = DT_INFO_INVALID_REG,
		.reg_size = DT_INFO_INVALID_REG_SIZE,
		.clock = DT_INFO_INVALID_CLOCK,
		.reset = DT_INFO_INVALID_RESET,
		.interrupt = DT_INFO_INVALID_INTERRUPT,
		.type = 0,
		.prio = 0,
	};
	int ac = 0;
	int sc = 0;

	if (!fdt_find_cached_parent_reg_cells(fdt, node, &ac, &sc)) {
		int len = 0;
		const uint32_t *reg = (const uint32_t *)fdt_getprop(fdt, node, "reg", &len);

		// Only a single address-and-size entry is read here. The cell
		// counts follow fdt_reg_base_address's and fdt_reg_size's rules
		// so that cached and uncached summaries of one node agree.
		if (reg && ac >= 1 && ac <= 2 && sc >= 0 &&
		    len == (ac + sc) * (int)sizeof(uint32_t)) {
			dinfo.reg = fdt_read_paddr(reg, ac);
			if (sc == 1 || sc == 2)
				dinfo.reg_size = fdt_read_size(reg + ac, sc);
		}
	} else {
		dinfo.reg = fdt_reg_base_address(fdt, node);
		dinfo.reg_size = fdt_reg_size(fdt, node);
	}
	dinfo.clock = first_specifier_cell(fdt, node, "clocks");
	dinfo.reset = first_specifier_cell(fdt, node, "resets");
	dinfo.interrupt = dt_get_irq_type_prio(fdt, node, &dinfo.type, &dinfo.prio);
	dinfo.status = fdt_get_status(fdt, node);
	*info = dinfo;
}
