// The interrupt framework and the GICv2 driver, their registers written to
// the board's GIC model; the power-management callbacks' walk.
#include <drivers/gic.h>
#include <kernel/dt.h>
#include <kernel/dt_driver.h>
#include <kernel/interrupt.h>
#include <kernel/pm.h>
#include <kernel/spinlock.h>
#include <mm/core_mmu.h>
#include <trace.h>

#include <devices/gic.h>

#include "fake_trace_lines.h"
#include "fdt_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr uint64_t gicd_pa = 0x4ac10000;
constexpr uint64_t gicc_pa = 0x4ac20000;

// Global because the MMIO hooks below are free functions. Each init() replaces it, so a test
// starts with fresh registers.
std::unique_ptr<sim::gic> model;

std::unique_ptr<sim::gic> new_model(unsigned lines)
{
	auto g = std::make_unique<sim::gic>(2, lines, [] { return 0u; },
					    [](unsigned, bool, bool) {});
	// Plays the secure monitor's part for CPU 0. Lines that the driver has not configured stay in
	// the normal world's group afterwards, which several tests rely on.
	g->monitor_init(0);
	return g;
}

// Reads as CPU 0. Priorities and targets take one byte per line, so those are read with size 1.
uint32_t dist(uint64_t off, unsigned size = 4)
{
	return model->dist_read(0, off, size);
}

} // namespace

// The kernel's accesses go to the model; the boot map is the identity.
extern "C" uint64_t arch_mmio_read(uintptr_t va, unsigned int size)
{
	// Only the CPU interface's window is tested; all other addresses are taken as distributor
	// offsets. A driver access outside both would reach the distributor model with a wrong offset.
	if (va >= gicc_pa && va < gicc_pa + sim::gic::cpu_size)
		return model->cpu_read(0, va - gicc_pa);
	return model->dist_read(0, va - gicd_pa, size);
}

extern "C" void arch_mmio_write(uintptr_t va, unsigned int size, uint64_t val)
{
	if (va >= gicc_pa && va < gicc_pa + sim::gic::cpu_size)
		model->cpu_write(0, va - gicc_pa, (uint32_t)val);
	else
		model->dist_write(0, va - gicd_pa, size, (uint32_t)val);
}

void *phys_to_virt(paddr_t pa, enum teecore_memtypes m, size_t len)
{
	return (void *)(uintptr_t)pa;
}

// Only marks the lock word and returns 0 as the saved exception state. It never waits, so taking a
// lock twice would not hang the test.
uint32_t cpu_spin_lock_xsave_dldetect(const char *, int, unsigned int *lock)
{
	*lock = SPINLOCK_LOCK;
	return 0;
}

void cpu_spin_unlock_xrestore(unsigned int *lock, uint32_t exceptions)
{
	*lock = SPINLOCK_UNLOCK;
}

namespace {

class GicTest : public ::testing::Test {
protected:
	void SetUp() override { init(288); }

	void init(unsigned lines)
	{
		// The model must exist before gic_init, whose register accesses go to it through the hooks
		// above.
		model = new_model(lines);
		gic_init(gicc_pa, gicd_pa);
		chip = interrupt_get_main_chip();
		// Done last, so that messages logged during initialization do not show up in errors().
		fake_trace::lines().clear();
	}

	std::vector<std::string> errors() { return fake_trace::texts(TRACE_ERROR); }

	struct itr_chip *chip = nullptr;
};

// Passed as a handler's data: it counts the calls and chooses the answer. It must outlive the
// handler, which keeps a pointer to it.
struct counted {
	int calls = 0;
	enum itr_return answer = ITRR_HANDLED;
};

enum itr_return count_handler(struct itr_handler *h)
{
	counted *c = (counted *)h->data;

	c->calls++;
	return c->answer;
}

} // namespace

TEST_F(GicTest, LineCountFollowsTheLastImplementedEnableBit)
{
	// 288 fills nine 32-bit enable registers, 272 ends halfway through the ninth, and 33 has a
	// single line in the second, so the driver has to look at bits and not just at registers.
	for (unsigned lines : { 288u, 272u, 33u }) {
		init(lines);
		// The highest line configures; the next one is past max_it.
		interrupt_configure(chip, lines - 1, 0, 0);
		EXPECT_EQ(dist(0x400 + lines - 1, 1), 1u) << lines << " lines";
		EXPECT_DEATH(interrupt_configure(chip, lines, 0, 0), "Panic") << lines;
	}
	// The probe leaves no line enabled that was not before.
	EXPECT_EQ(dist(0x100 + 4 * 8), 0u);
}

TEST_F(GicTest, DeviceTreeLineThroughAnAncestorsParent)
{
	fdt_builder b;

	b.begin("");
	// Only the root names an interrupt parent. The devices under soc have none of their own, so
	// the lookup must climb two levels to find phandle 7.
	b.u32s("#address-cells", { 1 }).u32s("#size-cells", { 1 }).u32s("interrupt-parent", { 7 });
	b.begin("interrupt-controller@4ac10000");
	b.str("compatible", "arm,gic-400").u32s("#interrupt-cells", { 3 }).u32s("phandle", { 7 });
	b.end();
	b.begin("soc");
	b.begin("dev@1000").u32s("interrupts", { 0, 45, 4 }).end();
	b.begin("named@2000").u32s("interrupts", { 1, 13, 4, 0, 2, 4 });
	b.strs("interrupt-names", { "wake", "event" }).end();
	b.begin("noirq@3000").end();
	b.end();
	b.end();
	std::vector<char> blob = b.finish();
	const void *fdt = blob.data();
	int gic_node = fdt_path_offset(fdt, "/interrupt-controller@4ac10000");
	int dev = fdt_path_offset(fdt, "/soc/dev@1000");
	struct itr_chip *c = nullptr;
	size_t it = 0;

	// Before the controller probes, consumers are told to come back.
	EXPECT_EQ(interrupt_dt_get_by_index(fdt, dev, 0, &c, &it), TEE_ERROR_DEFER_DRIVER_INIT);
	ASSERT_EQ(dt_driver_probe_device_by_node(fdt, gic_node, DT_DRIVER_INTERRUPT), TEE_SUCCESS);

	// An SPI left enabled and in group 1 by the monitor is taken over.
	model->dist_write(0, 0x100 + 4 * 2, 4, 1u << 13);
	ASSERT_EQ(interrupt_dt_get_by_index(fdt, dev, 0, &c, &it), TEE_SUCCESS);
	EXPECT_EQ(c, chip);
	EXPECT_EQ(it, 77u);
	EXPECT_FALSE(dist(0x080 + 4 * 2) & (1u << 13)) << "group 0";
	EXPECT_EQ(dist(0x400 + 77, 1), 1u);
	// The target byte names all eight possible CPUs until an affinity is set.
	EXPECT_EQ(dist(0x800 + 77, 1), 0xffu);
	// The monitor's enable bit is cleared: a line is configured disabled and waits for an explicit
	// enable.
	EXPECT_FALSE(model->enabled(0, 77));

	// Start values other than 0 make it visible that the call writes both outputs.
	uint32_t type = 9;
	uint32_t prio = 9;
	// The third cell is 4, yet type and priority come back as 0: this controller's decoder does
	// not pass the cell on.
	EXPECT_EQ(dt_get_irq_type_prio(fdt, dev, &type, &prio), 77);
	EXPECT_EQ(type, 0u);
	EXPECT_EQ(prio, 0u);
	EXPECT_EQ(dt_get_irq_type_prio(fdt, fdt_path_offset(fdt, "/soc/noirq@3000"), &type, &prio),
		  DT_INFO_INVALID_INTERRUPT);

	int named = fdt_path_offset(fdt, "/soc/named@2000");
	// A name is turned into its position in interrupt-names: "event" is second and so takes the
	// second group of cells.
	ASSERT_EQ(interrupt_dt_get_by_name(fdt, named, "event", &c, &it), TEE_SUCCESS);
	EXPECT_EQ(it, 34u);
	ASSERT_EQ(interrupt_dt_get_by_name(fdt, named, "wake", &c, &it), TEE_SUCCESS);
	EXPECT_EQ(it, 29u);
	EXPECT_EQ(interrupt_dt_get_by_name(fdt, named, "other", &c, &it), TEE_ERROR_GENERIC);
	EXPECT_EQ(interrupt_dt_get_by_index(fdt, fdt_path_offset(fdt, "/soc/noirq@3000"), 0, &c,
					    &it),
		  TEE_ERROR_ITEM_NOT_FOUND);
}

TEST_F(GicTest, DeviceTreeCellsDecode)
{
	struct {
		std::vector<uint32_t> cells;
		int line;
	} cases[] = {
		{ { 0, 45, 4 }, 77 }, { { 1, 13, 8 }, 29 }, { { 0, 0 }, 32 },
		{ { 2, 5, 4 }, -1 },  { { 0 }, -1 },       { {}, -1 },
	};

	for (const auto &t : cases) {
		std::vector<uint32_t> be;
		uint32_t type = 7;
		uint32_t prio = 7;

		// Device tree cells are big-endian, and the decoder expects them as they lie in the blob.
		for (uint32_t c : t.cells)
			be.push_back(cpu_to_fdt32(c));
		EXPECT_EQ(gic_dt_get_irq(be.data(), (int)be.size(), &type, &prio), t.line)
			<< t.cells.size() << " cells";
		EXPECT_EQ(type, 0u);
		EXPECT_EQ(prio, 0u);
	}
}

TEST_F(GicTest, SgiWords)
{
	// The words follow the GICD_SGIR layout: target filter from bit 24, CPU list from bit 16, and
	// the number in the low four bits. SGI 3 to CPU mask 0x2 gives 0x20000 + 0x8000 + 3. Bit 15 is
	// set for numbers 3 and 7 and clear for 8, 9 and 15.
	struct {
		size_t sgi;
		uint32_t mask;
		uint32_t word;
	} cases[] = {
		{ 15, ITR_CPU_MASK_TO_OTHER_CPUS, 0x0100000f },
		{ 3, 0x2, 0x00028003 },
		{ 9, ITR_CPU_MASK_TO_THIS_CPU, 0x02000009 },
		{ 7, ITR_CPU_MASK_TO_OTHER_CPUS, 0x01008007 },
		{ 8, 0x3, 0x00030008 },
	};

	ASSERT_TRUE(interrupt_can_raise_sgi(chip));
	for (const auto &t : cases) {
		interrupt_raise_sgi(chip, t.sgi, t.mask);
		EXPECT_EQ(model->last_sgir(), t.word) << "SGI " << t.sgi;
	}
	// Exactly one kind of target, and only SGI numbers.
	EXPECT_DEATH(interrupt_raise_sgi(chip, 15, 0), "to_others \\+ to_current \\+ to_list == 1");
	// Names the other CPUs and a list at once, so two kinds of target are set.
	EXPECT_DEATH(interrupt_raise_sgi(chip, 15, ITR_CPU_MASK_TO_OTHER_CPUS | 1), "== 1");
	// 16 is the first number that is not an SGI, and 15 the last that is; the two calls test the
	// boundary from both sides.
	EXPECT_DEATH(interrupt_raise_sgi(chip, 16, 1), "it < NUM_SGI");
	EXPECT_DEATH(interrupt_raise_pi(chip, 15), "it >= NUM_SGI");
}

TEST_F(GicTest, SpuriousIdIsNotEnded)
{
	// Nothing is pending, so the acknowledge register returns the spurious ID. IDs of this special
	// range activate no interrupt, so there is nothing to end.
	interrupt_main_handler();
	EXPECT_EQ(model->eoir_writes(0), 0u);
	model->inject_iar(0, 1022);
	interrupt_main_handler();
	EXPECT_EQ(model->eoir_writes(0), 0u);
	EXPECT_TRUE(errors().empty());
}

TEST_F(GicTest, IdAboveTheLinesIsLoggedAndEnded)
{
	// Above the 288 lines but below the special IDs, so it counts as a real acknowledge, and the
	// handler must write the end register even though nobody handles it.
	model->inject_iar(0, 300);
	interrupt_main_handler();
	EXPECT_EQ(errors(), std::vector<std::string>{ "Unhandled interrupt 300" });
	EXPECT_EQ(model->eoir_writes(0), 1u);
}

TEST_F(GicTest, SharedHandlersAllRunAndUnhandledLinesAreMasked)
{
	counted a;
	counted b;
	counted x;
	struct itr_handler *ha = nullptr;
	struct itr_handler *hb = nullptr;
	struct itr_handler *hx = nullptr;

	// Adds the handler and also configures the line, which moves it into the secure group. It does
	// not enable it.
	ASSERT_EQ(interrupt_alloc_add_conf_handler(chip, 77, count_handler, ITRF_SHARED, &a, 0, 0,
						   &ha),
		  TEE_SUCCESS);
	ASSERT_EQ(interrupt_alloc_add_conf_handler(chip, 77, count_handler, ITRF_SHARED, &b, 0, 0,
						   &hb),
		  TEE_SUCCESS);
	// An exclusive handler never joins shared ones, nor the reverse.
	EXPECT_EQ(interrupt_create_handler(chip, 77, count_handler, &x, 0, &hx), TEE_ERROR_GENERIC);
	// The chip has no name, so the message prints "(null)" in its place.
	EXPECT_EQ(errors(), std::vector<std::string>{ "Shared and non-shared flags on interrupt "
						      "(null)#77" });
	interrupt_enable(chip, 77);
	model->raise_spi(77);
	// One acknowledge runs both handlers, and the interrupt is ended once, not once per handler.
	interrupt_main_handler();
	EXPECT_EQ(a.calls, 1);
	EXPECT_EQ(b.calls, 1);
	EXPECT_EQ(model->eoir_writes(0), 1u);
	EXPECT_TRUE(model->enabled(0, 77));

	// Removing one shared handler keeps the line; the last disables it.
	interrupt_remove_free_handler(ha);
	EXPECT_TRUE(model->enabled(0, 77));
	interrupt_remove_free_handler(hb);
	EXPECT_FALSE(model->enabled(0, 77));

	fake_trace::lines().clear();
	// No handler claims the interrupt. A line nobody handles would keep firing, so the framework
	// masks it.
	x.answer = ITRR_NONE;
	ASSERT_EQ(interrupt_create_handler(chip, 78, count_handler, &x, 0, &hx), TEE_SUCCESS);
	ASSERT_EQ(interrupt_create_handler(chip, 78, count_handler, &b, 0, &hb), TEE_ERROR_GENERIC);
	// interrupt_create_handler does not configure the line. Left in the normal world's group, it
	// would make the enable below panic.
	interrupt_configure(chip, 78, 0, 0);
	interrupt_enable(chip, 78);
	model->raise_spi(78);
	interrupt_main_handler();
	EXPECT_EQ(x.calls, 1);
	EXPECT_FALSE(model->enabled(0, 78));
	EXPECT_EQ(errors().back(), "Mask unhandled interrupt (null):78");
	interrupt_remove_free_handler(hx);
	interrupt_remove_free_handler(nullptr);
}

TEST_F(GicTest, EnablingALineOfTheNormalWorldsGroupIsRefused)
{
	EXPECT_DEATH(interrupt_enable(chip, 100), "GICD_IGROUPR");
	EXPECT_DEATH(interrupt_set_affinity(chip, 100, 1), "GICD_IGROUPR");
}

TEST_F(GicTest, ConfigurationSurvivesSuspendAndResume)
{
	interrupt_configure(chip, 77, 0, 0);
	// Configured but not enabled, to show that resume does not enable more than was enabled
	// before.
	interrupt_configure(chip, 90, 0, 0);
	interrupt_enable(chip, 77);
	interrupt_set_affinity(chip, 77, 0x1);
	model->dist_write(0, 0xc00 + 4 * (77 / 16), 4, 2u << (2 * (77 % 16)));
	ASSERT_EQ(pm_change_state(PM_OP_SUSPEND, PM_HINT_CONTEXT_STATE), TEE_SUCCESS);

	// The controller loses its state; the monitor sets it up again.
	model = new_model(288);
	ASSERT_EQ(pm_change_state(PM_OP_RESUME, PM_HINT_CONTEXT_STATE), TEE_SUCCESS);
	EXPECT_TRUE(model->enabled(0, 77));
	EXPECT_FALSE(model->enabled(0, 90));
	EXPECT_EQ(dist(0x400 + 77, 1), 1u);
	EXPECT_EQ(dist(0x800 + 77, 1), 0x1u);
	EXPECT_EQ(dist(0x800 + 90, 1), 0xffu);
	EXPECT_FALSE(dist(0x080 + 4 * 2) & (1u << 13)) << "group 0";
	EXPECT_EQ((dist(0xc00 + 4 * (77 / 16)) >> (2 * (77 % 16))) & 3, 2u);
}

namespace {

std::vector<std::string> calls;

// The handle's data points to the result to give on suspend; resume always succeeds. The call is
// recorded before the return, so a failing callback appears in the list too.
TEE_Result record_cb(enum pm_op op, uint32_t hint, const struct pm_callback_handle *h)
{
	TEE_Result res = *(const TEE_Result *)pm_callback_get_handle(h);

	calls.push_back(std::string(op == PM_OP_SUSPEND ? "s:" : "r:") + h->name);
	return op == PM_OP_SUSPEND ? res : TEE_SUCCESS;
}

struct PmTest : public ::testing::Test {
	// Handles still registered would be left pointing into a destroyed vector, and the next test
	// would walk them.
	void TearDown() override
	{
		for (auto &h : handles)
			unregister_pm_cb(&h);
		calls.clear();
	}

	void add(const char *name, uint8_t order, TEE_Result suspend_result = TEE_SUCCESS)
	{
		// The index is the handle's own position, taken before push_back grows the vector. The
		// array holds four results, so a test can add at most four handles.
		results[handles.size()] = suspend_result;
		handles.push_back(PM_CALLBACK_HANDLE_INITIALIZER(
			record_cb, &results[handles.size()], order, name));
		// Registers the address of the vector's element. Tests reserve room first, because a
		// reallocation would move handles that are already registered.
		register_pm_cb(&handles.back());
	}

	// Each handle's own suspend result.
	TEE_Result results[4] = {};
	std::vector<pm_callback_handle> handles;
};

} // namespace

TEST_F(PmTest, DriversAroundCoreServices)
{
	handles.reserve(4);
	add("D1", PM_CB_ORDER_DRIVER);
	add("S1", PM_CB_ORDER_CORE_SERVICE);
	add("D2", PM_CB_ORDER_DRIVER);
	EXPECT_EQ(pm_change_state(PM_OP_SUSPEND, 0), TEE_SUCCESS);
	// Drivers suspend before core services, the last registered first. Resume runs exactly the
	// other way, so a service is back before the drivers that may need it.
	EXPECT_EQ(calls, (std::vector<std::string>{ "s:D2", "s:D1", "s:S1" }));
	calls.clear();
	EXPECT_EQ(pm_change_state(PM_OP_RESUME, 0), TEE_SUCCESS);
	EXPECT_EQ(calls, (std::vector<std::string>{ "r:S1", "r:D1", "r:D2" }));
	EXPECT_DEATH(pm_change_state((enum pm_op)2, 0), "Panic");
}

TEST_F(PmTest, FailureStopsTheWalkAndResumeUndoesOnlyWhatSuspended)
{
	handles.reserve(4);
	// D2 suspends first, then D1 fails, so S1 is never asked. Resume then calls D2 alone: D1 did
	// not suspend, and S1 was not reached.
	add("D1", PM_CB_ORDER_DRIVER, TEE_ERROR_BUSY);
	add("S1", PM_CB_ORDER_CORE_SERVICE);
	add("D2", PM_CB_ORDER_DRIVER);
	fake_trace::lines().clear();
	EXPECT_EQ(pm_change_state(PM_OP_SUSPEND, 0), TEE_ERROR_BUSY);
	EXPECT_EQ(calls, (std::vector<std::string>{ "s:D2", "s:D1" }));
	ASSERT_EQ(fake_trace::texts(TRACE_ERROR).size(), 1u);
	// The callback's address changes from run to run, so the message is matched by pattern; the
	// fixed code at its end is TEE_ERROR_BUSY.
	EXPECT_TRUE(std::regex_match(fake_trace::texts(TRACE_ERROR)[0],
				     std::regex("Suspend D1 \\(0x[0-9a-f]+\\) failed: 0xffff000d")))
		<< fake_trace::texts(TRACE_ERROR)[0];
	calls.clear();
	EXPECT_EQ(pm_change_state(PM_OP_RESUME, 0), TEE_SUCCESS);
	EXPECT_EQ(calls, (std::vector<std::string>{ "r:D2" }));
}

TEST_F(PmTest, NamelessHandleAndUnregistering)
{
	handles.reserve(4);
	add(nullptr, PM_CB_ORDER_DRIVER);
	add("S1", PM_CB_ORDER_CORE_SERVICE);
	// A copy that differs only in its order. Unregistering it must not remove S1, which the next
	// suspend still calls.
	pm_callback_handle other_order = handles[1];
	other_order.order = PM_CB_ORDER_DRIVER;
	unregister_pm_cb(&other_order);
	EXPECT_EQ(pm_change_state(PM_OP_SUSPEND, 0), TEE_SUCCESS);
	// record_cb appends the name to a string, which a null pointer would not allow, so the
	// placeholder must already be in the handle when the callback runs.
	EXPECT_EQ(calls, (std::vector<std::string>{ "s:no-name", "s:S1" }));
	calls.clear();
	unregister_pm_cb(&handles[1]);
	// Taken out here because it is already unregistered; TearDown unregisters what is left in the
	// vector.
	handles.pop_back();
	EXPECT_EQ(pm_change_state(PM_OP_RESUME, 0), TEE_SUCCESS);
	EXPECT_EQ(calls, (std::vector<std::string>{ "r:no-name" }));
}
