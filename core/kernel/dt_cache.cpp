// The node cache: every node's parent and every phandle of the embedded
// tree in two sorted arrays, answered by bisection in front of libfdt's
// walks of the structure block. Built on the tree's first use, dropped by
// an init call at the end of boot; built and read on the primary core at
// boot only, so no lock.
#include <bisect.h>
#include <initcall.h>
#include <kernel/dt.h>
#include <libfdt.h>
#include <stdlib.h>
#include <trace.h>

#include "dt_cache.h"

struct parent_node_cache {
	int node_offset;
	int parent_offset;
	// The parent's "#address-cells" and "#size-cells"; -1 when malformed.
	int address_cells;
	int size_cells;
};

struct parent_node_cache_data {
	struct parent_node_cache *array;
	size_t count;
	size_t alloced_count;
};

struct phandle_cache {
	int node_offset;
	uint32_t phandle;
};

struct phandle_cache_data {
	struct phandle_cache *array;
	size_t count;
	size_t alloced_count;
};

#define CACHE_GROW_ENTRIES 64

static struct parent_node_cache_data parent_cache;
static struct phandle_cache_data phandle_cache;
static const void *cached_node_info_fdt;

// A slot at the end of a growing array, or null when it cannot grow.
template <typename T>
static T *append_slot(T **array, size_t *count, size_t *alloced_count)
{
	if (*count == *alloced_count) {
		size_t n = *alloced_count + CACHE_GROW_ENTRIES;
		T *a = (T *)realloc(*array, n * sizeof(T));

		if (!a)
			return nullptr;
		*array = a;
		*alloced_count = n;
	}
	return *array + (*count)++;
}

// A cell count of a node: the Devicetree default when absent; a value
// libfdt would refuse is kept as -1 so that readers refuse it too.
static int node_cells(const void *fdt, int node, const char *name, int dflt)
{
	int len = 0;
	const fdt32_t *c = (const fdt32_t *)fdt_getprop(fdt, node, name, &len);
	uint32_t v = 0;

	if (!c)
		return dflt;
	if (len != (int)sizeof(*c))
		return -1;
	v = fdt32_ld(c);
	return v > FDT_MAX_NCELLS ? -1 : (int)v;
}

static TEE_Result cache_subnodes(const void *fdt, int node)
{
	int ac = node_cells(fdt, node, "#address-cells", 2);
	int sc = node_cells(fdt, node, "#size-cells", 1);
	int sub = 0;

	fdt_for_each_subnode(sub, fdt, node) {
		struct parent_node_cache *p = append_slot(&parent_cache.array, &parent_cache.count,
							  &parent_cache.alloced_count);
		uint32_t phandle = fdt_get_phandle(fdt, sub);
		TEE_Result res = TEE_SUCCESS;

		if (!p)
			return TEE_ERROR_OUT_OF_MEMORY;
		*p = { .node_offset = sub, .parent_offset = node, .address_cells = ac,
		       .size_cells = sc };
		// libfdt refuses 0 and all ones before it asks the cache.
		if (phandle && phandle != (uint32_t)-1) {
			struct phandle_cache *ph = append_slot(&phandle_cache.array,
							       &phandle_cache.count,
							       &phandle_cache.alloced_count);

			if (!ph)
				return TEE_ERROR_OUT_OF_MEMORY;
			*ph = { .node_offset = sub, .phandle = phandle };
		}
		res = cache_subnodes(fdt, sub);
		if (res)
			return res;
	}
	if (sub != -FDT_ERR_NOTFOUND)
		return TEE_ERROR_BAD_FORMAT;
	return TEE_SUCCESS;
}

static int cmp_parent(const void *a, const void *b)
{
	int x = ((const struct parent_node_cache *)a)->node_offset;
	int y = ((const struct parent_node_cache *)b)->node_offset;

	return (x > y) - (x < y);
}

static int cmp_phandle(const void *a, const void *b)
{
	uint32_t x = ((const struct phandle_cache *)a)->phandle;
	uint32_t y = ((const struct phandle_cache *)b)->phandle;

	return (x > y) - (x < y);
}

void dt_cache_build(const void *fdt)
{
	int root = fdt_path_offset(fdt, "/");
	TEE_Result res = root < 0 ? TEE_ERROR_BAD_FORMAT : cache_subnodes(fdt, root);

	if (res) {
		EMSG("Error %#" PRIx32 ", disable DT cached info", res);
		release_cached_node_info();
		return;
	}
	// A tree without subnodes or phandles leaves an array unallocated.
	if (parent_cache.count)
		qsort(parent_cache.array, parent_cache.count, sizeof(*parent_cache.array),
		      cmp_parent);
	if (phandle_cache.count)
		qsort(phandle_cache.array, phandle_cache.count, sizeof(*phandle_cache.array),
		      cmp_phandle);
	cached_node_info_fdt = fdt;
}

static const struct parent_node_cache *find_parent_entry(const void *fdt, int node_offset)
{
	struct parent_node_cache key = { .node_offset = node_offset };

	if (!cached_node_info_fdt || fdt != cached_node_info_fdt)
		return nullptr;
	return (const struct parent_node_cache *)bisect_equal(parent_cache.array,
							      parent_cache.count,
							      sizeof(key), &key, cmp_parent);
}

int fdt_find_cached_parent_node(const void *fdt, int node_offset, int *parent_offset)
{
	const struct parent_node_cache *e = find_parent_entry(fdt, node_offset);

	if (!e)
		return -1;
	*parent_offset = e->parent_offset;
	return 0;
}

int fdt_find_cached_parent_reg_cells(const void *fdt, int node_offset, int *address_cells,
				     int *size_cells)
{
	const struct parent_node_cache *e = find_parent_entry(fdt, node_offset);

	if (!e)
		return -1;
	if (address_cells)
		*address_cells = e->address_cells;
	if (size_cells)
		*size_cells = e->size_cells;
	return 0;
}

int fdt_find_cached_node_phandle(const void *fdt, uint32_t phandle, int *node_offset)
{
	struct phandle_cache key = { .node_offset = 0, .phandle = phandle };
	const struct phandle_cache *e = NULL;

	if (!cached_node_info_fdt || fdt != cached_node_info_fdt)
		return -1;
	e = (const struct phandle_cache *)bisect_equal(phandle_cache.array, phandle_cache.count,
						       sizeof(key), &key, cmp_phandle);
	if (!e)
		return -1;
	*node_offset = e->node_offset;
	return 0;
}

TEE_Result release_cached_node_info(void)
{
	free(parent_cache.array);
	free(phandle_cache.array);
	parent_cache = {};
	phandle_cache = {};
	cached_node_info_fdt = NULL;
	return TEE_SUCCESS;
}
initcall(release_cached_node_info);

// libfdt has no hook points: the kernel's link routes its calls of these two
// functions here (ld --wrap), and libfdt's own search answers a miss.
extern "C" int __real_fdt_parent_offset(const void *fdt, int nodeoffset);
extern "C" int __real_fdt_node_offset_by_phandle(const void *fdt, uint32_t phandle);

extern "C" int __wrap_fdt_parent_offset(const void *fdt, int nodeoffset)
{
	int parent = 0;

	if (!fdt_find_cached_parent_node(fdt, nodeoffset, &parent))
		return parent;
	return __real_fdt_parent_offset(fdt, nodeoffset);
}

extern "C" int __wrap_fdt_node_offset_by_phandle(const void *fdt, uint32_t phandle)
{
	int node = 0;

	if (!phandle || phandle == (uint32_t)-1)
		return -FDT_ERR_BADPHANDLE;
	if (!fdt_find_cached_node_phandle(fdt, phandle, &node))
		return node;
	return __real_fdt_node_offset_by_phandle(fdt, phandle);
}
