// The GICv2 driver: line discovery, per-line configuration, SGIs, the
// native interrupt's dispatch and the configuration's save and restore.
#include <assert.h>
#include <drivers/gic.h>
#include <io.h>
#include <kernel/dt.h>
#include <kernel/dt_driver.h>
#include <kernel/panic.h>
#include <kernel/pm.h>
#include <libfdt.h>
#include <malloc.h>
#include <mm/core_mmu.h>
#include <trace.h>
#include <util.h>

#define GICD_CTLR 0x000
#define GICD_TYPER 0x004
// Group, enable, pending and active registers hold one bit per line, so n is the line divided by
// 32. The priority and target macros take the line itself, one byte each, and GICD_ICFGR takes the
// line divided by 16, with two bits per line.
#define GICD_IGROUPR(n) (0x080 + (n) * 4)
#define GICD_ISENABLER(n) (0x100 + (n) * 4)
#define GICD_ICENABLER(n) (0x180 + (n) * 4)
#define GICD_ISPENDR(n) (0x200 + (n) * 4)
#define GICD_ICPENDR(n) (0x280 + (n) * 4)
#define GICD_ISACTIVER(n) (0x300 + (n) * 4)
#define GICD_IPRIORITYR(n) (0x400 + (n))
#define GICD_ITARGETSR(n) (0x800 + (n))
#define GICD_ICFGR(n) (0xc00 + (n) * 4)
#define GICD_SGIR 0xf00

// The field holds the number of 32-line words minus one, which makes it directly the index of the
// last word to probe.
#define GICD_TYPER_IT_LINES_NUM_MASK 0x1f
#define GICD_SGIR_SIGINTID_MASK 0xf
#define GICD_SGIR_NSATT_SHIFT 15
#define GICD_SGIR_CPU_TARGET_LIST_SHIFT 16
#define GICD_SGIR_TARGET_LIST_FILTER_SHIFT 24
#define GICD_SGIR_TO_OTHER_CPUS 0x1
#define GICD_SGIR_TO_THIS_CPU 0x2

#define GICC_CTLR 0x000
#define GICC_PMR 0x004
#define GICC_IAR 0x00c
#define GICC_EOIR 0x010
#define GICC_CTLR_ENABLEGRP0 BIT32(0)
#define GICC_CTLR_ENABLEGRP1 BIT32(1)
#define GICC_CTLR_FIQEN BIT32(3)
#define GICC_IAR_IT_ID_MASK 0x3ff

// SGIs 8 to 15 in group 0 (secure), SGIs 0 to 7 and every PPI in group 1.
#define GIC_IGROUPR0_CPU_INIT 0xffff00ffU

#define GIC_IT_PM_GROUP1 BIT(0)
#define GIC_IT_PM_ENABLED BIT(1)
#define GIC_IT_PM_PENDING BIT(2)
#define GIC_IT_PM_ACTIVE BIT(3)

// State of one line across a suspend. Only the line number is set when the record is made;
// gic_it_save fills in the rest.
struct gic_it_pm {
	uint16_t it;
	uint8_t flags;
	uint8_t iprio;
	uint8_t itarget;
	uint8_t icfg;
};

// Heap array with one record per gic_op_add call, grown by gic_pm_add_it. Lines that were never
// added are neither saved nor restored.
struct gic_pm {
	struct gic_it_pm *pm_cfg;
	size_t count;
};

// The chip is embedded, not pointed to, because chip_to_gic finds this structure from the chip's
// address. max_it is the highest valid line number, not a count.
struct gic_data {
	vaddr_t gicc_base;
	vaddr_t gicd_base;
	size_t max_it;
	struct itr_chip chip;
	struct gic_pm pm;
};

static void gic_op_add(struct itr_chip *chip, size_t it, uint32_t type, uint32_t prio);
static void gic_op_enable(struct itr_chip *chip, size_t it);
static void gic_op_disable(struct itr_chip *chip, size_t it);
static void gic_op_raise_pi(struct itr_chip *chip, size_t it);
static void gic_op_raise_sgi(struct itr_chip *chip, size_t it, uint32_t cpu_mask);
static void gic_op_set_affinity(struct itr_chip *chip, size_t it, uint8_t cpu_mask);

// Masking and disabling are the same operation here, as are unmasking and enabling.
static const struct itr_ops gic_ops = {
	.add = gic_op_add,
	.enable = gic_op_enable,
	.disable = gic_op_disable,
	.mask = gic_op_disable,
	.unmask = gic_op_enable,
	.raise_pi = gic_op_raise_pi,
	.raise_sgi = gic_op_raise_sgi,
	.set_affinity = gic_op_set_affinity,
	.set_wake = NULL,
};

// The single instance. Its bases are zero until gic_init has run, which gic_cpu_init asserts.
static struct gic_data gic_data;

// Finds the highest implemented line by writing ones to the enable registers, from the last word
// down, and seeing which bits stick. With n = 2 and 0x0000ffff read back, the result is 64 + 15 =
// 79.
static size_t probe_max_it(vaddr_t gicc_base, vaddr_t gicd_base)
{
	uint32_t old_ctlr = io_read32(gicc_base + GICC_CTLR);
	int n = (int)(io_read32(gicd_base + GICD_TYPER) & GICD_TYPER_IT_LINES_NUM_MASK);
	size_t max_it = 0;

	// Masks the CPU interface while lines are briefly enabled.
	io_write32(gicc_base + GICC_CTLR, 0);
	for (; n >= 0; n--) {
		uint32_t old = io_read32(gicd_base + GICD_ISENABLER(n));
		uint32_t reg = 0;

		io_write32(gicd_base + GICD_ISENABLER(n), 0xffffffff);
		reg = io_read32(gicd_base + GICD_ISENABLER(n));
		// Disables only the lines that were off before the probe; writing zeros for the others
		// leaves them enabled.
		io_write32(gicd_base + GICD_ICENABLER(n), ~old);
		if (reg) {
			max_it = (size_t)n * 32 + (31 - __builtin_clz(reg));
			break;
		}
	}
	io_write32(gicc_base + GICC_CTLR, old_ctlr);
	return max_it;
}

static void check_it(struct gic_data *gd, size_t it)
{
	assert(gd == &gic_data);
	if (it > gd->max_it)
		panic();
}

static struct gic_data *chip_to_gic(struct itr_chip *chip)
{
	return container_of(chip, struct gic_data, chip);
}

// Panics when memory runs out, since a line without a record would lose its configuration over a
// suspend. There is no search for an existing record, so adding a line twice gives two.
static void gic_pm_add_it(struct gic_data *gd, size_t it)
{
	struct gic_it_pm *cfg = (struct gic_it_pm *)realloc(
		gd->pm.pm_cfg, (gd->pm.count + 1) * sizeof(*cfg));

	if (!cfg)
		panic();
	// realloc leaves the new element uninitialised.
	cfg[gd->pm.count] = { };
	cfg[gd->pm.count].it = (uint16_t)it;
	gd->pm.pm_cfg = cfg;
	gd->pm.count++;
}

// Enable, disable and affinity changes are for secure lines only. A line gets into group 0 through
// gic_op_add, or through gic_cpu_init for SGIs 8 to 15.
static void assert_group0(struct gic_data *gd, size_t it)
{
	size_t idx = it / 32;
	uint32_t mask = BIT32(it % 32);

	assert(!(io_read32(gd->gicd_base + GICD_IGROUPR(idx)) & mask));
}

// Claims a line for the secure world: quiet first, then group 0, all eight possible CPU targets
// and priority 1. The line is left disabled until gic_op_enable. For lines below 32 the registers
// are banked, so only the calling core's copy changes.
static void gic_op_add(struct itr_chip *chip, size_t it, uint32_t type __unused,
		       uint32_t prio __unused)
{
	struct gic_data *gd = chip_to_gic(chip);
	size_t idx = it / 32;
	uint32_t mask = BIT32(it % 32);

	check_it(gd, it);
	io_write32(gd->gicd_base + GICD_ICENABLER(idx), mask);
	io_write32(gd->gicd_base + GICD_ICPENDR(idx), mask);
	io_clrbits32(gd->gicd_base + GICD_IGROUPR(idx), mask);
	io_write8(gd->gicd_base + GICD_ITARGETSR(it), 0xff);
	io_write8(gd->gicd_base + GICD_IPRIORITYR(it), 0x1);
	gic_pm_add_it(gd, it);
}

static void gic_op_enable(struct itr_chip *chip, size_t it)
{
	struct gic_data *gd = chip_to_gic(chip);

	check_it(gd, it);
	assert_group0(gd, it);
	// Set and clear registers ignore zero bits, so a single-bit write needs no read and cannot
	// disturb the other lines of the word.
	io_write32(gd->gicd_base + GICD_ISENABLER(it / 32), BIT32(it % 32));
}

static void gic_op_disable(struct itr_chip *chip, size_t it)
{
	struct gic_data *gd = chip_to_gic(chip);

	check_it(gd, it);
	assert_group0(gd, it);
	io_write32(gd->gicd_base + GICD_ICENABLER(it / 32), BIT32(it % 32));
}

static void gic_op_raise_pi(struct itr_chip *chip, size_t it)
{
	struct gic_data *gd = chip_to_gic(chip);

	check_it(gd, it);
	// SGIs are raised through GICD_SGIR instead, by gic_op_raise_sgi.
	assert(it >= NUM_SGI);
	io_write32(gd->gicd_base + GICD_ISPENDR(it / 32), BIT32(it % 32));
}

static void gic_op_raise_sgi(struct itr_chip *chip, size_t it, uint32_t cpu_mask)
{
	struct gic_data *gd = chip_to_gic(chip);
	bool to_others = cpu_mask & ITR_CPU_MASK_TO_OTHER_CPUS;
	bool to_current = cpu_mask & ITR_CPU_MASK_TO_THIS_CPU;
	bool to_list = cpu_mask & 0xff;
	uint32_t sgir = (uint32_t)it & GICD_SGIR_SIGINTID_MASK;

	check_it(gd, it);
	assert(it < NUM_SGI);
	// Exactly one kind of target must be given: all other cores, this core, or a list in the low
	// eight bits. SGI 15 to the list 0x2 gives 0x0002000f, and SGI 3 to all others gives
	// 0x01008003.
	assert(to_others + to_current + to_list == 1);
	// SGIs 0 to 7 belong to the normal world's group.
	if (it < 8)
		sgir |= BIT32(GICD_SGIR_NSATT_SHIFT);
	if (to_others)
		sgir |= GICD_SGIR_TO_OTHER_CPUS << GICD_SGIR_TARGET_LIST_FILTER_SHIFT;
	else if (to_current)
		sgir |= GICD_SGIR_TO_THIS_CPU << GICD_SGIR_TARGET_LIST_FILTER_SHIFT;
	else
		sgir |= (cpu_mask & 0xff) << GICD_SGIR_CPU_TARGET_LIST_SHIFT;
	io_write32(gd->gicd_base + GICD_SGIR, sgir);
}

static void gic_op_set_affinity(struct itr_chip *chip, size_t it, uint8_t cpu_mask)
{
	struct gic_data *gd = chip_to_gic(chip);

	check_it(gd, it);
	assert_group0(gd, it);
	io_write8(gd->gicd_base + GICD_ITARGETSR(it), cpu_mask);
}

void interrupt_main_handler(void)
{
	struct gic_data *gd = &gic_data;
	// Reading this register acknowledges the interrupt, so it must be read once per entry and the
	// value kept for the end.
	uint32_t iar = io_read32(gd->gicc_base + GICC_IAR);
	uint32_t id = iar & GICC_IAR_IT_ID_MASK;

	// Spurious and special ids are not acknowledged: nothing to end.
	if (id >= 1020 && id <= 1023)
		return;
	if (id > gd->max_it)
		EMSG("Unhandled interrupt %" PRIu32, id);
	else
		interrupt_call_handlers(&gd->chip, id);
	// Written back whole, not just the id: for an SGI the upper bits name the sending core, and
	// the GIC needs them to end the right one. Unhandled lines are ended too, or they would stay
	// active.
	io_write32(gd->gicc_base + GICC_EOIR, iar);
}

static void gic_it_save(struct gic_data *gd, struct gic_it_pm *pm)
{
	vaddr_t base = gd->gicd_base;
	size_t it = pm->it;
	size_t idx = it / 32;
	uint32_t mask = BIT32(it % 32);

	pm->flags = 0;
	if (io_read32(base + GICD_IGROUPR(idx)) & mask)
		pm->flags |= GIC_IT_PM_GROUP1;
	if (io_read32(base + GICD_ISENABLER(idx)) & mask)
		pm->flags |= GIC_IT_PM_ENABLED;
	if (io_read32(base + GICD_ISPENDR(idx)) & mask)
		pm->flags |= GIC_IT_PM_PENDING;
	if (io_read32(base + GICD_ISACTIVER(idx)) & mask)
		pm->flags |= GIC_IT_PM_ACTIVE;
	pm->iprio = io_read8(base + GICD_IPRIORITYR(it));
	pm->itarget = io_read8(base + GICD_ITARGETSR(it));
	pm->icfg = (io_read32(base + GICD_ICFGR(it / 16)) >> ((it % 16) * 2)) & 0x3;
}

static void gic_it_restore(struct gic_data *gd, const struct gic_it_pm *pm)
{
	vaddr_t base = gd->gicd_base;
	size_t it = pm->it;
	size_t idx = it / 32;
	uint32_t mask = BIT32(it % 32);
	unsigned int shift = (it % 16) * 2;

	// The group register has no set and clear pair, so the line's bit is replaced in place and its
	// 31 neighbours are kept.
	io_mask32(base + GICD_IGROUPR(idx), (pm->flags & GIC_IT_PM_GROUP1) ? mask : 0, mask);
	// Set registers: writing a saved 0 leaves the bit as the hardware has it.
	io_write32(base + GICD_ISENABLER(idx), (pm->flags & GIC_IT_PM_ENABLED) ? mask : 0);
	io_write32(base + GICD_ISPENDR(idx), (pm->flags & GIC_IT_PM_PENDING) ? mask : 0);
	io_write32(base + GICD_ISACTIVER(idx), (pm->flags & GIC_IT_PM_ACTIVE) ? mask : 0);
	io_write8(base + GICD_IPRIORITYR(it), pm->iprio);
	io_write8(base + GICD_ITARGETSR(it), pm->itarget);
	io_mask32(base + GICD_ICFGR(it / 16), (uint32_t)pm->icfg << shift, 0x3U << shift);
}

// Registered by gic_init with the driver's data as its handle. Operations other than suspend and
// resume change nothing.
static TEE_Result gic_pm(enum pm_op op, uint32_t pm_hint __unused,
			 const struct pm_callback_handle *handle)
{
	struct gic_data *gd = (struct gic_data *)pm_callback_get_handle(handle);

	for (size_t n = 0; n < gd->pm.count; n++) {
		if (op == PM_OP_SUSPEND)
			gic_it_save(gd, gd->pm.pm_cfg + n);
		else if (op == PM_OP_RESUME)
			gic_it_restore(gd, gd->pm.pm_cfg + n);
	}
	return TEE_SUCCESS;
}

static int decode_cells(uint32_t kind, uint32_t num)
{
	if (kind == GIC_SPI)
		return (int)num + GIC_SPI_BASE;
	if (kind == GIC_PPI)
		return (int)num + GIC_PPI_BASE;
	return -1;
}

// Takes raw device tree cells, hence the byte order conversion. type and prio are written
// unconditionally, so both pointers must be valid.
int gic_dt_get_irq(const uint32_t *properties, int count, uint32_t *type, uint32_t *prio)
{
	*type = 0;
	*prio = 0;
	if (count < 2)
		return DT_INFO_INVALID_INTERRUPT;
	return decode_cells(fdt32_to_cpu(properties[0]), fdt32_to_cpu(properties[1]));
}

void gic_init(paddr_t gicc_base_pa, paddr_t gicd_base_pa)
{
	struct gic_data *gd = &gic_data;
	struct pm_callback_handle pm = PM_CALLBACK_HANDLE_INITIALIZER(
		gic_pm, gd, PM_CB_ORDER_CORE_SERVICE, "arm-gic");

	assert(cpu_mmu_enabled());
	gd->gicc_base = (vaddr_t)phys_to_virt(gicc_base_pa, MEM_AREA_IO_SEC, GIC_CPU_REG_SIZE);
	gd->gicd_base = (vaddr_t)phys_to_virt(gicd_base_pa, MEM_AREA_IO_SEC, GIC_DIST_REG_SIZE);
	if (!gd->gicc_base || !gd->gicd_base)
		panic();
	// Every chip operation checks its line against this limit, so it must be known before the chip
	// is handed to the interrupt framework below.
	gd->max_it = probe_max_it(gd->gicc_base, gd->gicd_base);
	gd->chip.ops = &gic_ops;
	gd->chip.dt_get_irq = gic_dt_get_irq;
	register_pm_cb(&pm);
	interrupt_main_init(&gd->chip);
}

// Must run on each core, as the first group register and the CPU interface are banked per core. It
// rewrites the whole group word, so a PPI added earlier on the same core would fall back to group
// 1.
void gic_cpu_init(void)
{
	struct gic_data *gd = &gic_data;

	assert(gd->gicd_base && gd->gicc_base);
	io_write32(gd->gicd_base + GICD_IGROUPR(0), GIC_IGROUPR0_CPU_INIT);
	io_write32(gd->gicc_base + GICC_PMR, GIC_HIGHEST_NS_PRIORITY);
	// With FIQEN set, group 0 interrupts arrive as FIQ while group 1 interrupts arrive as IRQ.
	io_write32(gd->gicc_base + GICC_CTLR,
		   GICC_CTLR_ENABLEGRP0 | GICC_CTLR_ENABLEGRP1 | GICC_CTLR_FIQEN);
}

static TEE_Result dt_get_gic_chip_cb(struct dt_pargs *pargs, void *priv_data,
				     struct itr_desc *desc)
{
	struct gic_data *gd = (struct gic_data *)priv_data;
	int it = -1;

	assert(pargs && desc);
	if (pargs->args_count < 2)
		return TEE_ERROR_GENERIC;
	// These cells are used as they are, without the conversion that gic_dt_get_irq applies.
	it = decode_cells(pargs->args[0], pargs->args[1]);
	if (it < 0)
		return TEE_ERROR_GENERIC;
	// Resolving a reference also configures the line: it is disabled, its pending state is dropped
	// and a record is added. A line above the limit panics in check_it.
	gic_op_add(&gd->chip, (size_t)it, 0, 0);
	desc->chip = &gd->chip;
	desc->itr_num = (size_t)it;
	return TEE_SUCCESS;
}

static TEE_Result gic_probe(const void *fdt, int node, const void *compat_data __unused)
{
	// The callback works on gic_data, so gic_init must have run before a consumer's interrupt is
	// resolved.
	if (interrupt_register_provider(fdt, node, dt_get_gic_chip_cb, &gic_data))
		panic();
	return TEE_SUCCESS;
}

static const struct dt_device_match gic_match_table[] = {
	{ .compatible = "arm,cortex-a15-gic" },
	{ .compatible = "arm,cortex-a7-gic" },
	{ .compatible = "arm,cortex-a5-gic" },
	{ .compatible = "arm,cortex-a9-gic" },
	{ .compatible = "arm,gic-400" },
	{ }
};

DEFINE_DT_DRIVER(gic) = {
	.name = "gic",
	.type = DT_DRIVER_INTERRUPT,
	.match_table = gic_match_table,
	.driver = NULL,
	.probe = gic_probe,
};
