// Access to the device tree embedded in the kernel image: the choice of
// tree, node status, cell and "reg" readers, the device summary, the node
// cache in front of libfdt's parent and phandle lookups, and the driver
// table's format.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <scattered_array.h>
#include <tee_api_types.h>
#include <types_ext.h>

#define DT_STATUS_DISABLED 0x0U
#define DT_STATUS_OK_NSEC 0x1U
#define DT_STATUS_OK_SEC 0x2U

#define DT_INFO_INVALID_REG ((paddr_t)-1)
#define DT_INFO_INVALID_REG_SIZE ((size_t)-1)
#define DT_INFO_INVALID_CLOCK -1
#define DT_INFO_INVALID_RESET -1
#define DT_INFO_INVALID_INTERRUPT -1

// What most drivers start from; every field reads as invalid when the node
// does not give it.
struct dt_node_info {
	unsigned int status;
	paddr_t reg;
	size_t reg_size;
	int clock;
	int reset;
	int interrupt;
	uint32_t type;
	uint32_t prio;
};

enum dt_driver_type {
	DT_DRIVER_NOTYPE = 0,
	DT_DRIVER_UART = 1,
	DT_DRIVER_CLK = 2,
	DT_DRIVER_RSTCTRL = 3,
	DT_DRIVER_I2C = 4,
	DT_DRIVER_GPIO = 5,
	DT_DRIVER_PINCTRL = 6,
	DT_DRIVER_INTERRUPT = 7,
	DT_DRIVER_REGULATOR = 8,
	DT_DRIVER_NVMEM = 9,
	DT_DRIVER_ADC = 10,
	DT_DRIVER_FIREWALL = 11,
};

// One compatible string of a driver; a table ends with a null compatible.
struct dt_device_match {
	const char *compatible;
	const void *compat_data;
};

// One entry of the link-time driver table. probe may be null: the node
// then counts as probed.
struct dt_driver {
	const char *name;
	enum dt_driver_type type;
	const struct dt_device_match *match_table;
	// Type-specific record (a UART's struct serial_driver), or null.
	const void *driver;
	TEE_Result (*probe)(const void *fdt, int node, const void *compat_data);
};

// Place of each driver in the table, by driver name (punctuation written as
// '_'). Walks of the table, and so the choice between drivers that share a
// compatible string, follow this order whatever file defines the driver.
#define DT_DRIVER_ORDER_vasklx_pwr 10100
#define DT_DRIVER_ORDER_vasklx25_pwr_regulator 10200
#define DT_DRIVER_ORDER_gic 10300
#define DT_DRIVER_ORDER_vask_cpu 10400
#define DT_DRIVER_ORDER_vask_gpu 10500
#define DT_DRIVER_ORDER_vask_exti 10600
#define DT_DRIVER_ORDER_vask_fmc 10700
#define DT_DRIVER_ORDER_vask_gpio_pinctrl 10800
#define DT_DRIVER_ORDER_kv_vask_hpdma 10900
#define DT_DRIVER_ORDER_kv_vask_hsem 11000
#define DT_DRIVER_ORDER_vask_irq_notifier 11100
#define DT_DRIVER_ORDER_vask_iwdg 11200
#define DT_DRIVER_ORDER_kv_vasklx_ipcc 11300
#define DT_DRIVER_ORDER_vask_i2c 11400
#define DT_DRIVER_ORDER_vask_ltdc 11500
#define DT_DRIVER_ORDER_vask_omm 11600
#define DT_DRIVER_ORDER_vask_rng 11700
#define DT_DRIVER_ORDER_vask_rtc 11800
#define DT_DRIVER_ORDER_vask_tamp 11900
#define DT_DRIVER_ORDER_vask_uart 12000
#define DT_DRIVER_ORDER_vask_pmicq 12100
#define DT_DRIVER_ORDER_vask_lptimer 12200
#define DT_DRIVER_ORDER_vask_stgen 12300
#define DT_DRIVER_ORDER_vask_pka64 12400
#define DT_DRIVER_ORDER_vask_saes 12500
#define DT_DRIVER_ORDER_vask_hash 12600
#define DT_DRIVER_ORDER_vask_iac 12700
#define DT_DRIVER_ORDER_vask_rifsc 12800
#define DT_DRIVER_ORDER_vask_risab 12900
#define DT_DRIVER_ORDER_vask_risaf 13000
#define DT_DRIVER_ORDER_vask_serc 13100
#define DT_DRIVER_ORDER_fixed_clock 13200
#define DT_DRIVER_ORDER_vasklx25_clk 13300
#define DT_DRIVER_ORDER_vasklx_rcc 13400
#define DT_DRIVER_ORDER_vask_tamp_nvram 13500
#define DT_DRIVER_ORDER_regulator_fixed 13600
#define DT_DRIVER_ORDER_regulator_gpio 13700
#define DT_DRIVER_ORDER_vask_vrefbuf_regulator 13800
#define DT_DRIVER_ORDER_vask_rstctrl 13900
#define DT_DRIVER_ORDER_vask_rproc 14000
#define DT_DRIVER_ORDER_simple_bus 14100

// DEFINE_DT_DRIVER(simple_bus) = { .name = "simple-bus", ... };
#define DEFINE_DT_DRIVER(name) \
	SCATTERED_ARRAY_DEFINE_ITEM_ORDERED(dt_drivers, DT_DRIVER_ORDER_##name, struct dt_driver)

#define for_each_dt_driver(drv) SCATTERED_ARRAY_FOREACH(drv, dt_drivers, struct dt_driver)

// The normal world's tree: never read in this build.
struct dt_descriptor;

extern "C" {
// The embedded tree. Its first call (MMU on) checks the header, panicking
// with "Invalid embedded DTB", and builds the node cache.
void *get_embedded_dt(void);
// The tree every driver and framework reads: the embedded one.
void *get_dt(void);
void *get_secure_dt(void);
// Stubs: null, null, nothing, success.
void *get_external_dt(void);
struct dt_descriptor *get_external_dt_desc(void);
void init_external_dt(unsigned long phys_dt);
TEE_Result release_external_dt(void);

// DT_STATUS_* bits of a node from its "status" and "secure-status".
int fdt_get_status(const void *fdt, int offs);

// One address of n cells (1 or 2), else DT_INFO_INVALID_REG.
paddr_t fdt_read_paddr(const uint32_t *cell, int n);
// One size of n cells: 0 cells is size 0; with 2 cells a non-zero high
// word gives DT_INFO_INVALID_REG_SIZE; more than 2 reads the first cell.
size_t fdt_read_size(const uint32_t *cell, int n);
// Address and size of the first "reg" entry, with the parent's cell counts
// (cached or from libfdt); all ones when unknown or "reg" is too short.
paddr_t fdt_reg_base_address(const void *fdt, int offs);
size_t fdt_reg_size(const void *fdt, int offs);
// The whole "reg" read as one address of ncells cells; a different length
// is logged and gives DT_INFO_INVALID_REG.
paddr_t fdt_reg_base_ncells(const void *fdt, int offs, int ncells);
// Entry index of "reg": 0 or a negative libfdt code (-FDT_ERR_BADVALUE
// for an entry past the end or unreadable); base and size may be null.
int fdt_get_reg_props_by_index(const void *fdt, int offs, int index, paddr_t *base,
			       size_t *size);
int fdt_get_reg_props_by_name(const void *fdt, int offs, const char *name, paddr_t *base,
			      size_t *size);
// 32-bit cells: 0, libfdt's error for a missing property, or
// -FDT_ERR_BADLAYOUT for a property of the wrong length.
int fdt_read_uint32_array(const void *fdt, int node, const char *prop_name, uint32_t *array,
			  size_t count);
int fdt_read_uint32(const void *fdt, int node, const char *prop_name, uint32_t *value);
int fdt_read_uint32_index(const void *fdt, int node, const char *prop_name, int index,
			  uint32_t *value);
uint32_t fdt_read_uint32_default(const void *fdt, int node, const char *prop_name,
				 uint32_t dflt_value);
bool dt_have_prop(const void *fdt, int offs, const char *propname);
// The first driver of the table, then of its compatible strings, that the
// node is compatible with, or null.
const struct dt_driver *dt_find_compatible_driver(const void *fdt, int offs);

void fdt_fill_device_info(const void *fdt, struct dt_node_info *info, int node);

// Node cache lookups on the blob the cache describes: 0 and the answer, or
// -1 for any other blob, no cache or an unknown node or phandle.
int fdt_find_cached_parent_node(const void *fdt, int node_offset, int *parent_offset);
int fdt_find_cached_parent_reg_cells(const void *fdt, int node_offset, int *address_cells,
				     int *size_cells);
int fdt_find_cached_node_phandle(const void *fdt, uint32_t phandle, int *node_offset);
// Drops the cache; lookups then fall back to libfdt's own searches.
TEE_Result release_cached_node_info(void);
}
