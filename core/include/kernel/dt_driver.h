// Probing the device tree's drivers in passes, providers of devices to
// other drivers, and the phandle lookups consumers make.
//
// A probe answers TEE_SUCCESS, TEE_ERROR_DEFER_DRIVER_INIT (try again in a
// later pass), TEE_ERROR_NODE_DISABLED (forget the node) or an error (the
// boot stops at the final pass). Every list and provider lives during boot
// only: lookups by phandle are made from probes and init calls.
#pragma once
#include <stdint.h>
#include <kernel/dt.h>
#include <tee_api_types.h>

// What a provider's callback is given for one consumer reference: the
// argument cells after the phandle, in CPU order.
struct dt_pargs {
	const void *fdt;
	int phandle_node;
	int consumer_node;
	int args_count;
	uint32_t args[];
};

// Writes the device to out_device (its type is the provider's business).
typedef TEE_Result (*get_of_device_func)(struct dt_pargs *parg, void *priv_data,
					 void *out_device);

struct dt_driver_provider;

extern "C" {
// Queues the node for probing by the drivers of its first known compatible
// string; disabled nodes and nodes without "compatible" are skipped.
TEE_Result dt_driver_maybe_add_probe_node(const void *fdt, int node);
// Probes the node at once with a driver of that type (the clock framework
// probes clock providers before the passes). TEE_ERROR_ITEM_NOT_FOUND when
// no driver of that type takes it.
TEE_Result dt_driver_probe_device_by_node(const void *fdt, int nodeoffset,
					  enum dt_driver_type type);

// Cells after the phandle in a consumer's reference to a provider of that
// type: 0 for types without a cells property, else the property's value or
// a negative libfdt code.
int fdt_get_dt_driver_cells(const void *fdt, int nodeoffset, enum dt_driver_type type);

TEE_Result dt_driver_register_provider(const void *fdt, int nodeoffset,
				       get_of_device_func get_of_device, void *priv,
				       enum dt_driver_type type);
void *dt_driver_provider_priv_data(struct dt_driver_provider *prv);
struct dt_driver_provider *dt_driver_get_provider_by_node(int nodeoffset,
							  enum dt_driver_type type);
struct dt_driver_provider *dt_driver_get_provider_by_phandle(uint32_t phandle,
							     enum dt_driver_type type);

// The device of entry prop_idx of a phandle property such as "clocks".
TEE_Result dt_driver_device_from_node_idx_prop(const char *prop_name, const void *fdt,
					       int nodeoffset, unsigned int prop_idx,
					       enum dt_driver_type type, void *device);
// The same for properties without phandles, whose provider is named
// elsewhere ("interrupts" with "interrupt-parent").
TEE_Result dt_driver_device_from_node_idx_prop_phandle(const char *prop_name,
						       const void *fdt, int nodeoffset,
						       unsigned int prop_index,
						       enum dt_driver_type type,
						       uint32_t phandle, void *device);
// The device the provider on the node's parent gives, without arguments.
TEE_Result dt_driver_device_from_parent(const void *fdt, int nodeoffset,
					enum dt_driver_type type, void *device);
TEE_Result dt_driver_count_devices(const char *prop_name, const void *fdt, int nodeoffset,
				   enum dt_driver_type type, unsigned int *nb_element);

// TEE_ERROR_DEFER_DRIVER_INIT until cryptography has started.
TEE_Result dt_driver_get_crypto(void);
// Called once, by the init call that starts cryptography.
void dt_driver_crypt_init_complete(void);

// Init calls of boot; their places are in initcall.h.
TEE_Result probe_dt_drivers_early(void);
TEE_Result probe_dt_drivers(void);
TEE_Result release_probe_lists(void);

// The "simple-bus" driver's probe: queues the bus's children.
TEE_Result simple_bus_probe(const void *fdt, int node, const void *compat_data);
}
