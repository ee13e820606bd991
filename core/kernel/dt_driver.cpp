// Driver probing from the embedded device tree: the probe lists and their
// passes, the provider registry and the phandle lookups built on it. All of
// it runs at boot on the primary core, from init calls and probes, so no
// lock guards the lists.
#include <assert.h>
#include <initcall.h>
#include <kernel/dt.h>
#include <kernel/dt_driver.h>
#include <kernel/panic.h>
#include <libfdt.h>
#include <stdlib.h>
#include <string.h>
#include <sys/queue.h>
#include <trace.h>

// Matches device tree nodes to drivers by "compatible", probes them in repeated passes and lets
// consumers find the providers that probes registered. Each queued entry is taken off the probe
// list, probed and then filed by its result: queued again, kept as ready, kept as failed or freed.
// A lookup whose provider is not registered yet returns TEE_ERROR_DEFER_DRIVER_INIT, and a probe
// that passes this on is retried. probe_dt_drivers_early may leave deferred entries,
// probe_dt_drivers panics on leftovers, and release_probe_lists frees the records, so lookups must
// be finished by then.
struct dt_driver_probe {
	int nodeoffset;
	enum dt_driver_type type;
	unsigned int deferrals;
	const struct dt_driver *dt_drv;
	// Points into the driver's match table, so it is not freed with the entry. It carries the
	// compat_data given to the probe.
	const struct dt_device_match *dm;
	TAILQ_ENTRY(dt_driver_probe) link;
};

struct dt_driver_provider {
	int nodeoffset;
	enum dt_driver_type type;
	// Number of argument cells after this provider's phandle in a consumer's property, read once
	// at registration.
	unsigned int provider_cells;
	// Zero when the node has no phandle. Such a provider is still reachable by node offset.
	uint32_t phandle;
	get_of_device_func get_of_device;
	// Handed to get_of_device on each lookup. It stays the registering driver's: releasing the
	// provider frees the record alone.
	void *priv_data;
	SLIST_ENTRY(dt_driver_provider) link;
};

TAILQ_HEAD(dt_driver_probe_head, dt_driver_probe);

// New and deferred entries at the tail; probed and failed ones at the head.
static struct dt_driver_probe_head dt_driver_probe_list =
	TAILQ_HEAD_INITIALIZER(dt_driver_probe_list);
// Kept after success so that add_node_to_probe can recognise a node and type that were already
// probed.
static struct dt_driver_probe_head dt_driver_ready_list =
	TAILQ_HEAD_INITIALIZER(dt_driver_ready_list);
// One entry here is enough to make probe_dt_drivers panic.
static struct dt_driver_probe_head dt_driver_failed_list =
	TAILQ_HEAD_INITIALIZER(dt_driver_failed_list);

// Newest first, so a newer registration hides an older one.
static SLIST_HEAD(, dt_driver_provider) dt_driver_provider_list =
	SLIST_HEAD_INITIALIZER(dt_driver_provider_list);

// Cleared when a pass starts and set when a node is queued, so a pass that only discovered nodes
// is still followed by another.
static bool added_node;
static bool tee_crypt_is_ready;
// Statistics of the passes, kept for a debugger.
static unsigned int loop_count;
static unsigned int deferral_loop_count;

static const char *node_name(const void *fdt, int node)
{
	const char *name = fdt_get_name(fdt, node, NULL);

	return name ? name : "?";
}

// Compares whole strings. The table ends at the entry whose compatible is null, and a driver
// without a table matches nothing.
static const struct dt_device_match *match_of(const struct dt_driver *drv, const char *compat)
{
	for (const struct dt_device_match *dm = drv->match_table; dm && dm->compatible; dm++)
		if (!strcmp(dm->compatible, compat))
			return dm;
	return NULL;
}

// The order of the drivers decides, not the order of the node's strings: the first driver that
// matches any of them is returned, whatever its type. A libfdt error is non-zero and counts as no
// match.
const struct dt_driver *dt_find_compatible_driver(const void *fdt, int offs)
{
	const struct dt_driver *drv = NULL;

	for_each_dt_driver(drv)
		for (const struct dt_device_match *dm = drv->match_table; dm && dm->compatible;
		     dm++)
			if (!fdt_node_check_compatible(fdt, offs, dm->compatible))
				return drv;
	return NULL;
}

/*
 * Providers
 */

int fdt_get_dt_driver_cells(const void *fdt, int nodeoffset, enum dt_driver_type type)
{
	const char *cells_name = NULL;
	const fdt32_t *c = NULL;
	int len = 0;

	switch (type) {
	// Consumers of these types pass no argument cells, so the tree is not read.
	case DT_DRIVER_NOTYPE:
	case DT_DRIVER_I2C:
	case DT_DRIVER_PINCTRL:
	case DT_DRIVER_REGULATOR:
	case DT_DRIVER_NVMEM:
		return 0;
	case DT_DRIVER_CLK:
		cells_name = "#clock-cells";
		break;
	case DT_DRIVER_RSTCTRL:
		cells_name = "#reset-cells";
		break;
	case DT_DRIVER_GPIO:
		cells_name = "#gpio-cells";
		break;
	case DT_DRIVER_INTERRUPT:
		cells_name = "#interrupt-cells";
		break;
	case DT_DRIVER_ADC:
		cells_name = "#io-channel-cells";
		break;
	case DT_DRIVER_FIREWALL:
		cells_name = "#access-controller-cells";
		break;
	default:
		// A UART provides no devices to consumers.
		panic();
	}

	c = (const fdt32_t *)fdt_getprop(fdt, nodeoffset, cells_name, &len);
	// A missing property yields libfdt's negative error through len. Zero is a valid count, so
	// callers must test for a negative value.
	if (!c)
		return len;
	if (len != (int)sizeof(*c))
		return -FDT_ERR_BADNCELLS;
	return (int)fdt32_ld(c);
}

// Adds a provider that lookups can find at once. The cell count is taken from the node here, so a
// missing or malformed "#...-cells" property refuses the registration.
TEE_Result dt_driver_register_provider(const void *fdt, int nodeoffset,
				       get_of_device_func get_of_device, void *priv,
				       enum dt_driver_type type)
{
	struct dt_driver_provider *prv = NULL;
	int cells = fdt_get_dt_driver_cells(fdt, nodeoffset, type);
	uint32_t phandle = 0;

	if (cells < 0)
		return TEE_ERROR_GENERIC;
	phandle = fdt_get_phandle(fdt, nodeoffset);
	// All ones is never a valid phandle. Zero means the node has none and is accepted.
	if (phandle == (uint32_t)-1)
		return TEE_ERROR_GENERIC;

	prv = (struct dt_driver_provider *)calloc(1, sizeof(*prv));
	if (!prv)
		return TEE_ERROR_OUT_OF_MEMORY;
	prv->nodeoffset = nodeoffset;
	prv->type = type;
	prv->provider_cells = (unsigned int)cells;
	prv->phandle = phandle;
	prv->get_of_device = get_of_device;
	prv->priv_data = priv;
	SLIST_INSERT_HEAD(&dt_driver_provider_list, prv, link);
	return TEE_SUCCESS;
}

void *dt_driver_provider_priv_data(struct dt_driver_provider *prv)
{
	return prv->priv_data;
}

// The type is part of the key because one node can provide several kinds of device, for example
// clocks and resets.
struct dt_driver_provider *dt_driver_get_provider_by_node(int nodeoffset,
							  enum dt_driver_type type)
{
	struct dt_driver_provider *prv = NULL;

	SLIST_FOREACH(prv, &dt_driver_provider_list, link)
		if (prv->nodeoffset == nodeoffset && prv->type == type)
			return prv;
	return NULL;
}

struct dt_driver_provider *dt_driver_get_provider_by_phandle(uint32_t phandle,
							     enum dt_driver_type type)
{
	struct dt_driver_provider *prv = NULL;

	SLIST_FOREACH(prv, &dt_driver_provider_list, link)
		if (prv->phandle == phandle && prv->type == type)
			return prv;
	return NULL;
}

/*
 * Consumers
 */

// Calls the provider with a fresh argument record of nargs cells.
static TEE_Result device_from_provider(struct dt_driver_provider *prv, const void *fdt,
				       int phandle_node, const fdt32_t *cells,
				       unsigned int nargs, int consumer_node, void *device)
{
	// The record and its arguments are one block: 3 cells add 12 bytes to sizeof(*pargs).
	struct dt_pargs *pargs = (struct dt_pargs *)calloc(1, sizeof(*pargs) +
								nargs * sizeof(uint32_t));
	TEE_Result res = TEE_SUCCESS;

	if (!pargs)
		return TEE_ERROR_OUT_OF_MEMORY;
	pargs->fdt = fdt;
	pargs->phandle_node = phandle_node;
	pargs->consumer_node = consumer_node;
	pargs->args_count = (int)nargs;
	for (unsigned int i = 0; i < nargs; i++)
		pargs->args[i] = fdt32_ld(cells + i);
	res = prv->get_of_device(pargs, prv->priv_data, device);
	// The record lives for this one call, so get_of_device must copy whatever it wants to keep.
	free(pargs);
	return res;
}

static bool provider_on_parent(enum dt_driver_type type)
{
	// The phandle names a configuration or a cell inside the provider.
	return type == DT_DRIVER_PINCTRL || type == DT_DRIVER_NVMEM;
}

// Walks a list of phandles, each followed by as many cells as its provider asks for, so entry n is
// found only by stepping over those before it. Take cells {P1, 5, P2}, P1 wanting one argument and
// P2 none: for prop_idx 1 the walk skips cells 0 and 1, finds P2 at cell 2 and calls its provider
// with no arguments.
TEE_Result dt_driver_device_from_node_idx_prop(const char *prop_name, const void *fdt,
					       int nodeoffset, unsigned int prop_idx,
					       enum dt_driver_type type, void *device)
{
	int len = 0;
	const fdt32_t *prop = (const fdt32_t *)fdt_getprop(fdt, nodeoffset, prop_name, &len);
	size_t count = 0;
	size_t idx32 = 0;
	unsigned int idx = 0;

	if (!prop)
		return TEE_ERROR_ITEM_NOT_FOUND;
	count = (size_t)len / sizeof(uint32_t);

	while (idx32 < count) {
		uint32_t phandle = fdt32_ld(prop + idx32);
		struct dt_driver_provider *prv = NULL;
		int phandle_node = -1;
		size_t cells = 0;

		// A zero phandle is an empty slot of one cell. It still counts as an entry, so later
		// entries keep their index.
		if (!phandle) {
			if (idx == prop_idx)
				return TEE_ERROR_ITEM_NOT_FOUND;
			idx++;
			idx32++;
			continue;
		}

		if (provider_on_parent(type)) {
			int parent = 0;

			// The node named by the phandle is passed on as phandle_node, while the provider is
			// looked up on its parent.
			phandle_node = fdt_node_offset_by_phandle(fdt, phandle);
			if (phandle_node < 0)
				return TEE_ERROR_GENERIC;
			parent = fdt_parent_offset(fdt, phandle_node);
			if (parent < 0)
				return TEE_ERROR_GENERIC;
			prv = dt_driver_get_provider_by_node(parent, type);
		} else {
			prv = dt_driver_get_provider_by_phandle(phandle, type);
			if (prv)
				phandle_node = prv->nodeoffset;
		}

		if (prv) {
			cells = prv->provider_cells;
		} else if (idx == prop_idx) {
			// Only the wanted entry needs a registered provider. The deferral lets the consumer's
			// probe be tried again later.
			return TEE_ERROR_DEFER_DRIVER_INIT;
		} else {
			int n = 0;

			// An earlier entry is only skipped, so its cell count can come from the tree even
			// though its driver has not probed yet.
			if (phandle_node < 0) {
				phandle_node = fdt_node_offset_by_phandle(fdt, phandle);
				if (phandle_node < 0)
					return TEE_ERROR_GENERIC;
			}
			n = fdt_get_dt_driver_cells(fdt, phandle_node, type);
			if (n < 0)
				return TEE_ERROR_GENERIC;
			cells = (size_t)n;
		}

		idx32++;
		// idx32 is at most count here, so the subtraction cannot wrap. Comparing with the
		// remainder also avoids an overflow of idx32 + cells when the tree gives a huge count.
		if (cells > count - idx32)
			return TEE_ERROR_ITEM_NOT_FOUND;
		// prv is not null for the wanted entry: a missing provider has already returned the
		// deferral above.
		if (idx == prop_idx)
			return device_from_provider(prv, fdt, phandle_node, prop + idx32,
						    (unsigned int)cells, nodeoffset, device);
		idx32 += cells;
		idx++;
	}
	return TEE_ERROR_ITEM_NOT_FOUND;
}

// For properties that hold argument cells without phandles: the caller names the provider, and the
// property is split into equal groups. With two cells per group, prop_index 1 needs at least four
// cells and starts at cell 2.
TEE_Result dt_driver_device_from_node_idx_prop_phandle(const char *prop_name,
						       const void *fdt, int nodeoffset,
						       unsigned int prop_index,
						       enum dt_driver_type type,
						       uint32_t phandle, void *device)
{
	int len = 0;
	const fdt32_t *prop = (const fdt32_t *)fdt_getprop(fdt, nodeoffset, prop_name, &len);
	struct dt_driver_provider *prv = NULL;
	size_t cells = 0;

	if (!prop)
		return len == -FDT_ERR_NOTFOUND ? TEE_ERROR_ITEM_NOT_FOUND : TEE_ERROR_GENERIC;
	prv = dt_driver_get_provider_by_phandle(phandle, type);
	if (!prv)
		return TEE_ERROR_DEFER_DRIVER_INIT;
	cells = prv->provider_cells;
	if (((size_t)prop_index + 1) * cells > (size_t)len / sizeof(uint32_t))
		return TEE_ERROR_ITEM_NOT_FOUND;
	return device_from_provider(prv, fdt, prv->nodeoffset, prop + prop_index * cells,
				    (unsigned int)cells, nodeoffset, device);
}

// For a device that sits below its provider in the tree, as on a bus. No arguments are passed, so
// the provider has consumer_node to tell which child is asking.
TEE_Result dt_driver_device_from_parent(const void *fdt, int nodeoffset,
					enum dt_driver_type type, void *device)
{
	struct dt_driver_provider *prv = NULL;
	int parent = 0;

	// Provider records hold node offsets without their tree, so an offset from another tree could
	// match the wrong provider.
	assert(fdt == get_secure_dt());
	parent = fdt_parent_offset(fdt, nodeoffset);
	if (parent < 0)
		return TEE_ERROR_GENERIC;
	prv = dt_driver_get_provider_by_node(parent, type);
	if (!prv)
		return TEE_ERROR_DEFER_DRIVER_INIT;
	return device_from_provider(prv, fdt, parent, NULL, 0, nodeoffset, device);
}

// Each provider must be registered, since its record gives the step to the next phandle. After an
// error *nb_element may hold a partial count, so use it only on success.
TEE_Result dt_driver_count_devices(const char *prop_name, const void *fdt, int nodeoffset,
				   enum dt_driver_type type, unsigned int *nb_element)
{
	int len = 0;
	const fdt32_t *prop = NULL;
	size_t idx = 0;

	assert(nb_element);
	*nb_element = 0;
	prop = (const fdt32_t *)fdt_getprop(fdt, nodeoffset, prop_name, &len);
	if (!prop)
		return TEE_ERROR_ITEM_NOT_FOUND;
	len /= (int)sizeof(uint32_t);

	while (idx < (size_t)len) {
		uint32_t phandle = fdt32_ld(prop + idx);
		struct dt_driver_provider *prv = NULL;

		// An empty slot is an error here, whereas dt_driver_device_from_node_idx_prop counts it as
		// an entry.
		if (!phandle)
			return TEE_ERROR_BAD_PARAMETERS;
		prv = dt_driver_get_provider_by_phandle(phandle, type);
		if (!prv)
			return TEE_ERROR_DEFER_DRIVER_INIT;
		idx += 1 + prv->provider_cells;
		(*nb_element)++;
	}
	// The last entry's arguments must end where the property ends. Two cells with a provider
	// wanting two arguments would give idx 3.
	assert(idx == (size_t)len);
	return TEE_SUCCESS;
}

/*
 * Crypto readiness
 */

TEE_Result dt_driver_get_crypto(void)
{
	// A probe that needs cryptography returns this result and is thereby deferred until
	// dt_driver_crypt_init_complete has run.
	return tee_crypt_is_ready ? TEE_SUCCESS : TEE_ERROR_DEFER_DRIVER_INIT;
}

void dt_driver_crypt_init_complete(void)
{
	// The switch happens once; a second call fails the assertion.
	assert(!tee_crypt_is_ready);
	tee_crypt_is_ready = true;
}

/*
 * Probe lists
 */

static TEE_Result call_probe(const void *fdt, struct dt_driver_probe *elt)
{
	if (!elt->dt_drv->probe)
		return TEE_SUCCESS;
	return elt->dt_drv->probe(fdt, elt->nodeoffset, elt->dm->compat_data);
}

// Puts a probed entry where its result sends it.
static void file_probed_entry(const void *fdt, struct dt_driver_probe *elt, TEE_Result res)
{
	// A driver without probe counts as probed and keeps no record.
	if (!elt->dt_drv->probe) {
		// The entry belongs to this function from the call on and may be freed, so callers must
		// not touch it afterwards.
		free(elt);
		return;
	}
	switch (res) {
	case TEE_ERROR_DEFER_DRIVER_INIT:
		elt->deferrals++;
		// Passes walk from tail to head, so an entry put back at the tail is behind the walk and
		// waits for the next pass.
		TAILQ_INSERT_TAIL(&dt_driver_probe_list, elt, link);
		break;
	case TEE_ERROR_NODE_DISABLED:
		free(elt);
		break;
	case TEE_SUCCESS:
		TAILQ_INSERT_HEAD(&dt_driver_ready_list, elt, link);
		break;
	default:
		EMSG("Failed to probe %s on node %s: %#" PRIx32, elt->dt_drv->name,
		     node_name(fdt, elt->nodeoffset), res);
		// A failure does not stop the pass: other drivers still get their turn, and the panic
		// comes in probe_dt_drivers.
		TAILQ_INSERT_HEAD(&dt_driver_failed_list, elt, link);
		break;
	}
}

static TEE_Result probe_driver_node(const void *fdt, struct dt_driver_probe *elt)
{
	TEE_Result res = call_probe(fdt, elt);

	file_probed_entry(fdt, elt, res);
	return res;
}

static struct dt_driver_probe *find_entry(struct dt_driver_probe_head *list, int nodeoffset,
					  enum dt_driver_type type)
{
	struct dt_driver_probe *elt = NULL;

	TAILQ_FOREACH(elt, list, link)
		if (elt->nodeoffset == nodeoffset && elt->type == type)
			return elt;
	return NULL;
}

// Queues a node once per driver type. A repeated request for a waiting or ready entry succeeds
// without effect, provided it names the same driver.
static TEE_Result add_node_to_probe(int nodeoffset, const struct dt_driver *dt_drv,
				    const struct dt_device_match *dm)
{
	struct dt_driver_probe *elt = find_entry(&dt_driver_probe_list, nodeoffset, dt_drv->type);
	struct dt_driver_probe *candidate = NULL;

	if (!elt)
		elt = find_entry(&dt_driver_ready_list, nodeoffset, dt_drv->type);
	if (elt) {
		assert(elt->dt_drv == dt_drv);
		return TEE_SUCCESS;
	}

	candidate = (struct dt_driver_probe *)calloc(1, sizeof(*candidate));
	if (!candidate)
		return TEE_ERROR_OUT_OF_MEMORY;
	candidate->nodeoffset = nodeoffset;
	candidate->type = dt_drv->type;
	candidate->dt_drv = dt_drv;
	candidate->dm = dm;
	TAILQ_INSERT_TAIL(&dt_driver_probe_list, candidate, link);
	added_node = true;
	return TEE_SUCCESS;
}

// One string may select several drivers as long as their types differ, so a node can be both a
// clock and a reset controller. Two drivers of one type would compete for the node, which panics.
static TEE_Result add_probe_node_by_compat(const void *fdt, int node, const char *compat)
{
	const struct dt_driver *dt_drv = NULL;
	uint32_t found_types = 0;

	for_each_dt_driver(dt_drv) {
		const struct dt_device_match *dm = match_of(dt_drv, compat);
		TEE_Result res = TEE_SUCCESS;

		if (!dm)
			continue;
		// Types are bits of a 32-bit mask, type 3 being 0x8, so a larger type would not fit.
		assert(dt_drv->type < 32);
		if (found_types & BIT32(dt_drv->type)) {
			EMSG("Driver %s multi hit on type %u", dt_drv->name,
			     (unsigned int)dt_drv->type);
			panic();
		}
		found_types |= BIT32(dt_drv->type);
		res = add_node_to_probe(node, dt_drv, dm);
		if (res)
			return res;
	}
	return found_types ? TEE_SUCCESS : TEE_ERROR_ITEM_NOT_FOUND;
}

// Tries the node's strings in order, and the first one known to a driver settles the choice; later
// strings are then ignored. A node no driver knows is not an error.
TEE_Result dt_driver_maybe_add_probe_node(const void *fdt, int node)
{
	int count = 0;

	if (fdt_get_status(fdt, node) == DT_STATUS_DISABLED)
		return TEE_SUCCESS;
	// Negative when the node has no "compatible". The loop then does not run and the node is
	// passed over.
	count = fdt_stringlist_count(fdt, node, "compatible");
	for (int idx = 0; idx < count; idx++) {
		int len = 0;
		const char *compat = fdt_stringlist_get(fdt, node, "compatible", idx, &len);
		TEE_Result res = TEE_SUCCESS;

		assert(compat && len > 0);
		res = add_probe_node_by_compat(fdt, node, compat);
		if (res != TEE_ERROR_ITEM_NOT_FOUND)
			return res;
	}
	return TEE_SUCCESS;
}

// Probes at once instead of queueing, for a caller that needs the device now. The entry is filed
// as in a pass, so a deferred one joins the probe list, and the caller gets the probe's own
// result.
TEE_Result dt_driver_probe_device_by_node(const void *fdt, int nodeoffset,
					  enum dt_driver_type type)
{
	int count = fdt_stringlist_count(fdt, nodeoffset, "compatible");

	for (int idx = 0; idx < count; idx++) {
		const char *compat = fdt_stringlist_get(fdt, nodeoffset, "compatible", idx, NULL);
		const struct dt_driver *dt_drv = NULL;

		if (!compat)
			continue;
		for_each_dt_driver(dt_drv) {
			const struct dt_device_match *dm = NULL;
			struct dt_driver_probe *elt = NULL;
			TEE_Result res = TEE_SUCCESS;

			if (dt_drv->type != type)
				continue;
			dm = match_of(dt_drv, compat);
			if (!dm)
				continue;
			elt = (struct dt_driver_probe *)calloc(1, sizeof(*elt));
			if (!elt)
				return TEE_ERROR_OUT_OF_MEMORY;
			elt->nodeoffset = nodeoffset;
			elt->type = type;
			elt->dt_drv = dt_drv;
			elt->dm = dm;
			res = call_probe(fdt, elt);
			// "Not mine" sends the search on to the next string;
			// recorded as a failure it would stop the boot at the
			// final pass for a node the driver never took.
			if (res == TEE_ERROR_ITEM_NOT_FOUND) {
				free(elt);
				break;
			}
			file_probed_entry(fdt, elt, res);
			return res;
		}
	}
	return TEE_ERROR_ITEM_NOT_FOUND;
}

// One pass probes the entries queued when it starts, newest first; what
// the probes queue or put back waits for the next pass. Passes go on while
// they add nodes or probe something.
static TEE_Result process_probe_list(const void *fdt)
{
	// Suppose A is queued before B, and B needs A. The first pass tries B, which defers, then A,
	// which succeeds. That success starts a second pass, where B succeeds, and the third finds the
	// list empty and returns.
	while (true) {
		struct dt_driver_probe *elt = NULL;
		struct dt_driver_probe *prev = NULL;
		bool have_success = false;
		bool have_deferred = false;

		loop_count++;
		if (TAILQ_EMPTY(&dt_driver_probe_list))
			return TEE_SUCCESS;

		added_node = false;
		for (elt = TAILQ_LAST(&dt_driver_probe_list, dt_driver_probe_head); elt;
		     elt = prev) {
			TEE_Result res = TEE_SUCCESS;

			// Read before the probe because elt may be freed or moved to another list. Probes add
			// entries only at the tail, so prev stays in place.
			prev = TAILQ_PREV(elt, dt_driver_probe_head, link);
			TAILQ_REMOVE(&dt_driver_probe_list, elt, link);
			res = probe_driver_node(fdt, elt);
			if (res == TEE_ERROR_DEFER_DRIVER_INIT)
				have_deferred = true;
			else if (res == TEE_SUCCESS)
				have_success = true;
		}
		if (have_deferred)
			deferral_loop_count++;
		// Another pass needs progress, otherwise entries that wait for each other would be retried
		// forever.
		if (added_node || have_success)
			continue;
		// Failed probes do not show in this result. A caller that cares must also look at the
		// failed list.
		return have_deferred ? TEE_ERROR_DEFER_DRIVER_INIT : TEE_SUCCESS;
	}
}

static void print_probe_list(const void *fdt)
{
	struct dt_driver_probe *elt = NULL;

	TAILQ_FOREACH(elt, &dt_driver_failed_list, link)
		EMSG("|- Driver %s on node %s failed", elt->dt_drv->name,
		     node_name(fdt, elt->nodeoffset));
}

// Queues every subnode of node; boot cannot go on without them.
static void add_subnodes_or_panic(const void *fdt, int node)
{
	int sub = 0;

	// Visits direct children only. Deeper nodes are queued when the probe of their bus, such as
	// simple_bus_probe, runs.
	fdt_for_each_subnode(sub, fdt, node) {
		TEE_Result res = dt_driver_maybe_add_probe_node(fdt, sub);

		if (res) {
			EMSG("Failed on node %s with %#" PRIx32, node_name(fdt, sub), res);
			panic();
		}
	}
}

TEE_Result probe_dt_drivers_early(void)
{
	const void *fdt = get_secure_dt();
	TEE_Result res = TEE_SUCCESS;

	add_subnodes_or_panic(fdt, fdt_path_offset(fdt, "/"));
	res = process_probe_list(fdt);
	if (res == TEE_ERROR_DEFER_DRIVER_INIT) {
		// Left for the passes after cryptography has started.
		print_probe_list(fdt);
		// Reported as success although entries are still queued, because probe_dt_drivers takes
		// them up again.
		return TEE_SUCCESS;
	}
	return res;
}
initcall(probe_dt_drivers_early);

TEE_Result probe_dt_drivers(void)
{
	const void *fdt = get_secure_dt();
	TEE_Result res = process_probe_list(fdt);

	// Both checks are needed: res shows deferrals that no pass could resolve, the list shows
	// probes that failed.
	if (res || !TAILQ_EMPTY(&dt_driver_failed_list)) {
		EMSG("Probe sequence result: %#" PRIx32, res);
		print_probe_list(fdt);
		panic();
	}
	return TEE_SUCCESS;
}
initcall(probe_dt_drivers);

static void free_list(struct dt_driver_probe_head *list)
{
	while (!TAILQ_EMPTY(list)) {
		struct dt_driver_probe *elt = TAILQ_FIRST(list);

		// Unlink first, since the removal reads the entry's own links.
		TAILQ_REMOVE(list, elt, link);
		free(elt);
	}
}

TEE_Result release_probe_lists(void)
{
	const void *fdt = get_secure_dt();

	if (!fdt)
		return TEE_SUCCESS;
	// Freeing with entries still waiting would lose drivers silently, so the probe list must have
	// been drained.
	assert(fdt && TAILQ_EMPTY(&dt_driver_probe_list));
	free_list(&dt_driver_ready_list);
	free_list(&dt_driver_failed_list);
	while (!SLIST_EMPTY(&dt_driver_provider_list)) {
		struct dt_driver_provider *prv = SLIST_FIRST(&dt_driver_provider_list);

		SLIST_REMOVE_HEAD(&dt_driver_provider_list, link);
		free(prv);
	}
	return TEE_SUCCESS;
}
initcall(release_probe_lists);

TEE_Result simple_bus_probe(const void *fdt, int node, const void *compat_data)
{
	// The children are only queued here. They set added_node, which makes the running pass list go
	// round again and probe them.
	add_subnodes_or_panic(fdt, node);
	return TEE_SUCCESS;
}

static const struct dt_device_match simple_bus_match_table[] = {
	{ .compatible = "simple-bus" },
	{ }
};

// DT_DRIVER_NOTYPE because a bus offers consumers no device; its probe merely brings its children
// into the queue.
DEFINE_DT_DRIVER(simple_bus) = {
	.name = "simple-bus",
	.type = DT_DRIVER_NOTYPE,
	.match_table = simple_bus_match_table,
	.probe = simple_bus_probe,
};
