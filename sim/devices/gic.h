// GICv2 model: one distributor and a CPU interface per core, with the
// secure view of both (the kernel's), and the normal world's side as calls.
#pragma once
#include "../bus/bus.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace sim {

// Lines are latched: raising one sets its pending bit, which stays until a
// CPU interface acknowledges it (or a clear-pending write). Registers 0 of
// the group, enable, pending and active sets, the priority and target bytes
// of lines 0..31 and the PPI half of ICFGR are banked per core. SGIs are
// always enabled (their enable bits read one, writes are ignored). Lines past
// the implemented count read zero and ignore writes. All eight priority
// bits are implemented. IAR answers the highest-priority pending line that
// the core's priority mask and running priority let through; a group-1
// winner answers 1022 to the secure side and stays pending.
class gic {
public:
	static constexpr uint64_t dist_size = 0x1000;
	static constexpr uint64_t cpu_size = 0x2000;

	// Distributor registers.
	static constexpr uint64_t GICD_CTLR = 0x000;
	static constexpr uint64_t GICD_TYPER = 0x004;
	static constexpr uint64_t GICD_IGROUPR = 0x080;
	static constexpr uint64_t GICD_ISENABLER = 0x100;
	static constexpr uint64_t GICD_ICENABLER = 0x180;
	static constexpr uint64_t GICD_ISPENDR = 0x200;
	static constexpr uint64_t GICD_ICPENDR = 0x280;
	static constexpr uint64_t GICD_ISACTIVER = 0x300;
	static constexpr uint64_t GICD_ICACTIVER = 0x380;
	static constexpr uint64_t GICD_IPRIORITYR = 0x400;
	static constexpr uint64_t GICD_ITARGETSR = 0x800;
	static constexpr uint64_t GICD_ICFGR = 0xc00;
	static constexpr uint64_t GICD_SGIR = 0xf00;
	// CPU interface registers.
	static constexpr uint64_t GICC_CTLR = 0x000;
	static constexpr uint64_t GICC_PMR = 0x004;
	static constexpr uint64_t GICC_IAR = 0x00c;
	static constexpr uint64_t GICC_EOIR = 0x010;
	static constexpr uint64_t GICC_RPR = 0x014;
	static constexpr uint64_t GICC_HPPIR = 0x018;

	static constexpr unsigned max_cpus = 8;
	static constexpr uint32_t spurious = 1023;
	static constexpr uint32_t group1_pending = 1022;
	// What the normal world's own GIC driver programs, in the secure view:
	// its lines' priority and its priority mask (0xf0 in its view).
	static constexpr uint8_t nw_line_priority = 0xa0;
	static constexpr uint8_t nw_priority_mask = 0xf8;

	// Per core: the group-1 (IRQ) and group-0 (FIQ) outputs.
	using output_fn = std::function<void(unsigned cpu, bool irq, bool fiq)>;
	// The index of the core making the current access.
	using cpu_fn = std::function<unsigned()>;

	gic(unsigned ncpus, unsigned nlines, cpu_fn current_cpu, output_fn output);

	mmio_device &distributor() { return dist_; }
	mmio_device &cpu_interface() { return cpuif_; }

	// Register access as a given core makes it (the monitor's set-up).
	void dist_write(unsigned cpu, uint64_t off, unsigned size, uint32_t v);
	uint32_t dist_read(unsigned cpu, uint64_t off, unsigned size);
	void cpu_write(unsigned cpu, uint64_t off, uint32_t v);
	uint32_t cpu_read(unsigned cpu, uint64_t off);

	// What the secure monitor does before the kernel starts: both groups
	// enabled in the distributor, every SPI in group 1 (the kernel takes
	// its lines to group 0), and the boot core's CPU interface set up.
	void monitor_init(unsigned boot_cpu);

	// A device raises an SPI, or a PPI on one core.
	void raise_spi(unsigned line);
	void raise_ppi(unsigned cpu, unsigned line);
	// The normal world's side: enable one of its lines on a core (priority
	// and mask as its driver sets them) and pend it; acknowledge and end
	// the highest pending group-1 line of a core, answering its number or
	// 1023.
	void nw_raise(unsigned cpu, unsigned line);
	uint32_t nw_ack(unsigned cpu);

	// Observation for tests.
	bool pending(unsigned cpu, unsigned line);
	bool enabled(unsigned cpu, unsigned line);
	uint32_t last_sgir();
	unsigned sgir_writes();
	unsigned eoir_writes(unsigned cpu);
	// The next secure IAR read on cpu answers this id, changing nothing.
	void inject_iar(unsigned cpu, uint32_t id);

private:
	struct dist_part : mmio_device {
		gic *g;
		uint64_t read(uint64_t off, unsigned size) override;
		void write(uint64_t off, unsigned size, uint64_t v) override;
	};
	struct cpu_part : mmio_device {
		gic *g;
		uint64_t read(uint64_t off, unsigned size) override;
		void write(uint64_t off, unsigned size, uint64_t v) override;
	};

	// State of one line as one core sees it: banked lines have one per
	// core, shared lines one for all.
	struct line_state {
		bool group1 = false;
		bool enabled = false;
		bool pending = false;
		bool active = false;
		uint8_t prio = 0;
		uint8_t target = 0;
		uint8_t cfg = 0;
		uint8_t sgi_source = 0;
	};
	struct cpu_state {
		line_state banked[32];
		uint32_t ctlr = 0;
		uint32_t pmr = 0;
		std::vector<uint32_t> active_ids;
		uint32_t injected = UINT32_MAX;
		unsigned eoirs = 0;
	};

	bool exists(unsigned line) const { return line < nlines_; }
	line_state &ls(unsigned cpu, unsigned line);
	uint32_t read_bits(unsigned cpu, unsigned reg, bool line_state::*field);
	void write_bits(unsigned cpu, unsigned reg, uint32_t v, bool line_state::*field, bool set);
	uint32_t dist_read_locked(unsigned cpu, uint64_t off, unsigned size);
	void dist_write_locked(unsigned cpu, uint64_t off, unsigned size, uint32_t v);
	uint32_t cpu_read_locked(unsigned cpu, uint64_t off);
	void cpu_write_locked(unsigned cpu, uint64_t off, uint32_t v);
	void sgir_locked(unsigned cpu, uint32_t v);
	// The highest-priority line the core may be signalled, or -1.
	int best_locked(unsigned cpu, bool for_group1);
	bool deliverable(unsigned cpu, unsigned line, const line_state &s) const;
	uint8_t running_prio(unsigned cpu);
	uint32_t ack_locked(unsigned cpu, int line);
	void end_locked(unsigned cpu, uint32_t iar);
	void update_locked();

	std::mutex lock_;
	unsigned ncpus_;
	unsigned nlines_;
	cpu_fn current_cpu_;
	output_fn output_;
	dist_part dist_;
	cpu_part cpuif_;
	uint32_t dctlr_ = 0;
	std::vector<line_state> spis_;
	cpu_state cpus_[max_cpus];
	bool out_irq_[max_cpus] = {};
	bool out_fiq_[max_cpus] = {};
	uint32_t last_sgir_ = 0;
	unsigned sgir_writes_ = 0;
};

} // namespace sim
