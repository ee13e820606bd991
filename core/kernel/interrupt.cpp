// The interrupt framework: controllers, handler lists, dispatch and the
// device tree's interrupt references.
#include <assert.h>
#include <kernel/dt.h>
#include <kernel/dt_driver.h>
#include <kernel/interrupt.h>
#include <kernel/panic.h>
#include <libfdt.h>
#include <malloc.h>
#include <trace.h>

// Keeps a list of handlers on each interrupt chip and passes hardware work to the chip's
// operations. A chip must go through itr_chip_init before handlers are added; after that,
// interrupt_call_handlers searches its list by interrupt number. One chip is recorded as the main
// one and decodes type and priority from the device tree, while the lookups by index or name find
// a chip through the registered providers. Adding a handler does not enable its interrupt.
static struct itr_chip *itr_main_chip;

TEE_Result itr_chip_init(struct itr_chip *chip)
{
	if (!chip || !chip->ops || !chip->ops->add || !chip->ops->enable ||
	    !chip->ops->disable || !chip->ops->mask || !chip->ops->unmask)
		return TEE_ERROR_BAD_PARAMETERS;
	// This empties the list, so initialising a chip again would drop the handlers already
	// registered. The five operations tested above are called later without a check; the others
	// are optional.
	SLIST_INIT(&chip->handlers);
	return TEE_SUCCESS;
}

void interrupt_main_init(struct itr_chip *chip)
{
	if (itr_chip_init(chip))
		panic();
	itr_main_chip = chip;
}

struct itr_chip *interrupt_get_main_chip(void)
{
	assert(itr_main_chip);
	return itr_main_chip;
}

// Returns NULL until interrupt_main_init has run, for callers that can cope without a main chip.
struct itr_chip *interrupt_get_main_chip_may_fail(void)
{
	return itr_main_chip;
}

int dt_get_irq_type_prio(const void *fdt, int node, uint32_t *type, uint32_t *prio)
{
	const uint32_t *prop = NULL;
	int count = 0;

	if (!itr_main_chip || !itr_main_chip->dt_get_irq)
		return DT_INFO_INVALID_INTERRUPT;
	prop = (const uint32_t *)fdt_getprop(fdt, node, "interrupts", &count);
	if (!prop)
		return DT_INFO_INVALID_INTERRUPT;
	// The property length is in bytes and the chip wants 32-bit cells: 12 bytes make a count of 3.
	return itr_main_chip->dt_get_irq(prop, count / (int)sizeof(uint32_t), type, prio);
}

void interrupt_call_handlers(struct itr_chip *chip, size_t itr_num)
{
	struct itr_handler *h = NULL;
	bool handled = false;

	assert(chip);
	SLIST_FOREACH(h, &chip->handlers, link) {
		if (h->it != itr_num)
			continue;
		// The walk goes on after a handler succeeds, since several devices may be raising a shared
		// interrupt at once. It reads h again after the call, so a handler must not free its own
		// entry.
		if (h->handler(h) == ITRR_HANDLED)
			handled = true;
		else if (!(h->flags & ITRF_SHARED))
			break;
	}
	// A stuck level interrupt that nobody clears would fire for ever.
	if (!handled) {
		EMSG("Mask unhandled interrupt %s:%zu", chip->name, itr_num);
		interrupt_mask(chip, itr_num);
	}
}

TEE_Result interrupt_configure(struct itr_chip *chip, size_t itr_num, uint32_t type,
			       uint32_t prio)
{
	chip->ops->add(chip, itr_num, type, prio);
	return TEE_SUCCESS;
}

static TEE_Result add_configure_handler(struct itr_handler *hdl, uint32_t type, uint32_t prio,
					bool configure)
{
	struct itr_handler *h = NULL;

	assert(hdl && hdl->chip->ops && hdl->handler);
	SLIST_FOREACH(h, &hdl->chip->handlers, link) {
		// Sharing needs the consent of both sides: a second handler on the same number is refused
		// unless the old and the new one both carry ITRF_SHARED.
		if (h->it == hdl->it &&
		    (!(h->flags & ITRF_SHARED) || !(hdl->flags & ITRF_SHARED))) {
			EMSG("Shared and non-shared flags on interrupt %s#%zu", hdl->chip->name,
			     hdl->it);
			return TEE_ERROR_GENERIC;
		}
	}
	// Configuring comes after the conflict check, so a refused handler leaves the settings of the
	// existing one untouched.
	if (configure)
		interrupt_configure(hdl->chip, hdl->it, type, prio);
	// Insertion at the head means that the handler added last is called first.
	SLIST_INSERT_HEAD(&hdl->chip->handlers, hdl, link);
	return TEE_SUCCESS;
}

TEE_Result interrupt_add_configure_handler(struct itr_handler *hdl, uint32_t type,
					   uint32_t prio)
{
	return add_configure_handler(hdl, type, prio, true);
}

TEE_Result interrupt_add_handler(struct itr_handler *hdl)
{
	// The zero type and priority are not used, because the last argument skips configuration.
	return add_configure_handler(hdl, 0, 0, false);
}

static TEE_Result alloc_handler(struct itr_chip *chip, size_t itr_num, itr_handler_t handler,
				uint32_t flags, void *data, bool configure, uint32_t type,
				uint32_t prio, struct itr_handler **out_hdl)
{
	struct itr_handler *hdl = (struct itr_handler *)calloc(1, sizeof(*hdl));
	TEE_Result res = TEE_SUCCESS;

	if (!hdl)
		return TEE_ERROR_OUT_OF_MEMORY;
	hdl->it = itr_num;
	hdl->flags = flags;
	hdl->handler = handler;
	hdl->data = data;
	hdl->chip = chip;
	res = add_configure_handler(hdl, type, prio, configure);
	// A refused handler was never linked into the list, so it can be freed directly.
	if (res) {
		free(hdl);
		return res;
	}
	// A caller that passes NULL gets no pointer back and so has nothing to give to
	// interrupt_remove_handler later.
	if (out_hdl)
		*out_hdl = hdl;
	return TEE_SUCCESS;
}

TEE_Result interrupt_create_handler(struct itr_chip *chip, size_t itr_num,
				    itr_handler_t callback, void *priv, uint32_t flags,
				    struct itr_handler **out_hdl)
{
	return alloc_handler(chip, itr_num, callback, flags, priv, false, 0, 0, out_hdl);
}

TEE_Result interrupt_alloc_add_conf_handler(struct itr_chip *chip, size_t itr_num,
					    itr_handler_t handler, uint32_t flags, void *data,
					    uint32_t type, uint32_t prio,
					    struct itr_handler **out_hdl)
{
	return alloc_handler(chip, itr_num, handler, flags, data, true, type, prio, out_hdl);
}

void interrupt_remove_handler(struct itr_handler *hdl)
{
	struct itr_handler *h = NULL;
	bool found = false;
	bool others = false;

	SLIST_FOREACH(h, &hdl->chip->handlers, link) {
		if (h == hdl)
			found = true;
		else if (h->it == hdl->it)
			others = true;
	}
	assert(found);
	SLIST_REMOVE(&hdl->chip->handlers, hdl, itr_handler, link);
	// The interrupt stays enabled while another shared handler needs it: with two on one number,
	// removing the first changes nothing in the chip and removing the second disables it.
	if (!others || !(hdl->flags & ITRF_SHARED))
		interrupt_disable(hdl->chip, hdl->it);
}

// Meant for handlers allocated on the heap, as alloc_handler does; one in static storage must go
// through interrupt_remove_handler instead. NULL is ignored.
void interrupt_remove_free_handler(struct itr_handler *hdl)
{
	if (hdl) {
		interrupt_remove_handler(hdl);
		free(hdl);
	}
}

void interrupt_enable(struct itr_chip *chip, size_t itr_num)
{
	chip->ops->enable(chip, itr_num);
}

void interrupt_disable(struct itr_chip *chip, size_t itr_num)
{
	chip->ops->disable(chip, itr_num);
}

void interrupt_mask(struct itr_chip *chip, size_t itr_num)
{
	chip->ops->mask(chip, itr_num);
}

void interrupt_unmask(struct itr_chip *chip, size_t itr_num)
{
	chip->ops->unmask(chip, itr_num);
}

bool interrupt_can_raise_pi(struct itr_chip *chip)
{
	return chip && chip->ops->raise_pi;
}

bool interrupt_can_raise_sgi(struct itr_chip *chip)
{
	return chip && chip->ops->raise_sgi;
}

bool interrupt_can_set_affinity(struct itr_chip *chip)
{
	return chip && chip->ops->set_affinity;
}

void interrupt_raise_pi(struct itr_chip *chip, size_t itr_num)
{
	assert(interrupt_can_raise_pi(chip));
	chip->ops->raise_pi(chip, itr_num);
}

// A chip without the operation has an empty slot: calling it would jump
// to address 0.
void interrupt_raise_sgi(struct itr_chip *chip, size_t itr_num, uint32_t cpu_mask)
{
	assert(interrupt_can_raise_sgi(chip));
	chip->ops->raise_sgi(chip, itr_num, cpu_mask);
}

void interrupt_set_affinity(struct itr_chip *chip, size_t itr_num, uint8_t cpu_mask)
{
	assert(interrupt_can_set_affinity(chip));
	chip->ops->set_affinity(chip, itr_num, cpu_mask);
}

void interrupt_set_wake(struct itr_chip *chip, size_t itr_num, bool on)
{
	// A chip without this operation ignores the request silently, whereas the raise and affinity
	// calls assert that theirs exists.
	if (chip->ops->set_wake)
		chip->ops->set_wake(chip, itr_num, on);
}

TEE_Result interrupt_register_provider(const void *fdt, int node, dt_get_itr_func dt_get_itr,
				       void *data)
{
	return dt_driver_register_provider(fdt, node, (get_of_device_func)dt_get_itr, data,
					   DT_DRIVER_INTERRUPT);
}

// The phandle of the interrupt parent of node: its own "interrupt-parent"
// or its nearest ancestor's.
static TEE_Result get_interrupt_parent(const void *fdt, int node, uint32_t *phandle)
{
	for (int n = node; n >= 0; n = fdt_parent_offset(fdt, n)) {
		int res = fdt_read_uint32(fdt, n, "interrupt-parent", phandle);

		if (!res)
			return TEE_SUCCESS;
		// Only a missing property sends the search up to the parent; any other error, such as a
		// value of the wrong length, ends it.
		if (res != -FDT_ERR_NOTFOUND)
			return TEE_ERROR_GENERIC;
		if (!n)
			break;
	}
	return TEE_ERROR_GENERIC;
}

TEE_Result interrupt_dt_get_by_index(const void *fdt, int node, uint32_t index,
				     struct itr_chip **chip, size_t *itr_num)
{
	struct itr_desc desc = { };
	uint32_t phandle = 0;
	TEE_Result res = TEE_SUCCESS;

	assert(chip && itr_num);
	// When a node has both properties, "interrupts-extended" wins. Its entries name their own
	// controller, so no parent is looked up; plain "interrupts" entries depend on the inherited
	// phandle.
	if (fdt_getprop(fdt, node, "interrupts-extended", NULL)) {
		res = dt_driver_device_from_node_idx_prop("interrupts-extended", fdt, node, index,
							  DT_DRIVER_INTERRUPT, &desc);
	} else {
		if (!fdt_getprop(fdt, node, "interrupts", NULL))
			return TEE_ERROR_ITEM_NOT_FOUND;
		res = get_interrupt_parent(fdt, node, &phandle);
		if (res)
			return res;
		res = dt_driver_device_from_node_idx_prop_phandle("interrupts", fdt, node, index,
								  DT_DRIVER_INTERRUPT, phandle,
								  &desc);
	}
	if (res)
		return res;
	assert(desc.chip);
	*chip = desc.chip;
	*itr_num = desc.itr_num;
	return TEE_SUCCESS;
}

TEE_Result interrupt_dt_get_by_name(const void *fdt, int node, const char *name,
				    struct itr_chip **chip, size_t *itr_num)
{
	// The position of the name in "interrupt-names" is the index of its interrupt: the second name
	// selects index 1.
	int idx = fdt_stringlist_search(fdt, node, "interrupt-names", name);

	if (idx < 0)
		return TEE_ERROR_GENERIC;
	return interrupt_dt_get_by_index(fdt, node, (uint32_t)idx, chip, itr_num);
}
