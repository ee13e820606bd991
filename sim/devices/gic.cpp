// GICv2 model of the board's interrupt controller.
#include "gic.h"

namespace sim {

gic::gic(unsigned ncpus, unsigned nlines, cpu_fn current_cpu, output_fn output)
	: ncpus_(ncpus < max_cpus ? ncpus : max_cpus), nlines_(nlines < 1020 ? nlines : 1020),
	  current_cpu_(std::move(current_cpu)), output_(std::move(output))
{
	dist_.g = this;
	cpuif_.g = this;
	if (nlines_ < 32)
		nlines_ = 32;
	spis_.resize(nlines_ - 32);
	// SGIs are edge-triggered and, as on the GIC-400, always enabled.
	for (unsigned c = 0; c < ncpus_; c++) {
		for (unsigned n = 0; n < 16; n++) {
			cpus_[c].banked[n].cfg = 2;
			cpus_[c].banked[n].enabled = true;
		}
	}
}

gic::line_state &gic::ls(unsigned cpu, unsigned line)
{
	return line < 32 ? cpus_[cpu].banked[line] : spis_[line - 32];
}

uint32_t gic::read_bits(unsigned cpu, unsigned reg, bool line_state::*field)
{
	uint32_t v = 0;

	for (unsigned b = 0; b < 32; b++) {
		unsigned line = reg * 32 + b;

		if (exists(line) && ls(cpu, line).*field)
			v |= 1u << b;
	}
	return v;
}

void gic::write_bits(unsigned cpu, unsigned reg, uint32_t v, bool line_state::*field, bool set)
{
	if (field == &line_state::enabled && reg == 0)
		v &= 0xffff0000u;
	for (unsigned b = 0; b < 32; b++) {
		unsigned line = reg * 32 + b;

		if ((v & (1u << b)) && exists(line))
			ls(cpu, line).*field = set;
	}
}

uint32_t gic::dist_read_locked(unsigned cpu, uint64_t off, unsigned size)
{
	if (off >= GICD_IPRIORITYR && off < GICD_ITARGETSR + 0x400) {
		bool prio = off < GICD_ITARGETSR;
		unsigned first = (unsigned)(off - (prio ? GICD_IPRIORITYR : GICD_ITARGETSR));
		uint32_t v = 0;

		for (unsigned k = 0; k < size && k < 4; k++) {
			unsigned line = first + k;
			uint8_t byte = 0;

			if (!exists(line))
				continue;
			if (prio)
				byte = ls(cpu, line).prio;
			else
				byte = line < 32 ? (uint8_t)(1u << cpu) : ls(cpu, line).target;
			v |= (uint32_t)byte << (8 * k);
		}
		return v;
	}
	if (size != 4)
		return 0;
	unsigned reg = (unsigned)((off & 0x7f) / 4);

	if (off == GICD_CTLR)
		return dctlr_;
	if (off == GICD_TYPER)
		return ((nlines_ + 31) / 32 - 1) | ((ncpus_ - 1) << 5) | (1u << 10);
	if (off >= GICD_IGROUPR && off < GICD_ISENABLER)
		return read_bits(cpu, reg, &line_state::group1);
	if (off >= GICD_ISENABLER && off < GICD_ISPENDR)
		return read_bits(cpu, reg, &line_state::enabled);
	if (off >= GICD_ISPENDR && off < GICD_ISACTIVER)
		return read_bits(cpu, reg, &line_state::pending);
	if (off >= GICD_ISACTIVER && off < GICD_IPRIORITYR)
		return read_bits(cpu, reg, &line_state::active);
	if (off >= GICD_ICFGR && off < GICD_ICFGR + 0x100) {
		unsigned first = (unsigned)(off - GICD_ICFGR) / 4 * 16;
		uint32_t v = 0;

		for (unsigned k = 0; k < 16; k++)
			if (exists(first + k))
				v |= (uint32_t)(ls(cpu, first + k).cfg & 3) << (2 * k);
		return v;
	}
	return 0;
}

void gic::dist_write_locked(unsigned cpu, uint64_t off, unsigned size, uint32_t v)
{
	if (off >= GICD_IPRIORITYR && off < GICD_ITARGETSR + 0x400) {
		bool prio = off < GICD_ITARGETSR;
		unsigned first = (unsigned)(off - (prio ? GICD_IPRIORITYR : GICD_ITARGETSR));

		for (unsigned k = 0; k < size && k < 4; k++) {
			unsigned line = first + k;
			uint8_t byte = (uint8_t)(v >> (8 * k));

			if (!exists(line))
				continue;
			if (prio)
				ls(cpu, line).prio = byte;
			else if (line >= 32)
				ls(cpu, line).target = byte;
		}
		return;
	}
	if (size != 4)
		return;
	unsigned reg = (unsigned)((off & 0x7f) / 4);

	if (off == GICD_CTLR) {
		dctlr_ = v & 3;
	} else if (off >= GICD_IGROUPR && off < GICD_ISENABLER) {
		for (unsigned b = 0; b < 32; b++)
			if (exists(reg * 32 + b))
				ls(cpu, reg * 32 + b).group1 = v & (1u << b);
	} else if (off >= GICD_ISENABLER && off < GICD_ICENABLER) {
		write_bits(cpu, reg, v, &line_state::enabled, true);
	} else if (off >= GICD_ICENABLER && off < GICD_ISPENDR) {
		write_bits(cpu, reg, v, &line_state::enabled, false);
	} else if (off >= GICD_ISPENDR && off < GICD_ICPENDR) {
		// SGIs are made pending through GICD_SGIR only.
		write_bits(cpu, reg, reg ? v : v & 0xffff0000u, &line_state::pending, true);
	} else if (off >= GICD_ICPENDR && off < GICD_ISACTIVER) {
		write_bits(cpu, reg, v, &line_state::pending, false);
	} else if (off >= GICD_ISACTIVER && off < GICD_ICACTIVER) {
		write_bits(cpu, reg, v, &line_state::active, true);
	} else if (off >= GICD_ICACTIVER && off < GICD_IPRIORITYR) {
		write_bits(cpu, reg, v, &line_state::active, false);
	} else if (off >= GICD_ICFGR + 4 && off < GICD_ICFGR + 0x100) {
		unsigned first = (unsigned)(off - GICD_ICFGR) / 4 * 16;

		for (unsigned k = 0; k < 16; k++)
			if (exists(first + k))
				ls(cpu, first + k).cfg = (v >> (2 * k)) & 3;
	} else if (off == GICD_SGIR) {
		sgir_locked(cpu, v);
	}
}

void gic::sgir_locked(unsigned cpu, uint32_t v)
{
	unsigned sgi = v & 0xf;
	bool nsatt = v & (1u << 15);
	unsigned filter = (v >> 24) & 3;
	uint32_t targets = 0;

	last_sgir_ = v;
	sgir_writes_++;
	if (filter == 0)
		targets = (v >> 16) & 0xff;
	else if (filter == 1)
		targets = ((1u << ncpus_) - 1) & ~(1u << cpu);
	else if (filter == 2)
		targets = 1u << cpu;
	for (unsigned t = 0; t < ncpus_; t++) {
		line_state &s = cpus_[t].banked[sgi];

		// A secure write reaches only the target's group that NSATT names.
		if (!(targets & (1u << t)) || s.group1 != nsatt)
			continue;
		s.pending = true;
		s.sgi_source = (uint8_t)cpu;
	}
}

uint8_t gic::running_prio(unsigned cpu)
{
	uint32_t rp = 0x100;

	for (uint32_t id : cpus_[cpu].active_ids)
		if (ls(cpu, id).prio < rp)
			rp = ls(cpu, id).prio;
	return rp > 0xff ? 0xff : (uint8_t)rp;
}

bool gic::deliverable(unsigned cpu, unsigned line, const line_state &s) const
{
	const cpu_state &c = cpus_[cpu];
	uint32_t grp_bit = s.group1 ? 2u : 1u;

	if (!s.pending || !s.enabled || s.active)
		return false;
	if (line >= 32 && !(s.target & (1u << cpu)))
		return false;
	return (dctlr_ & grp_bit) && (c.ctlr & grp_bit) && s.prio < c.pmr;
}

int gic::best_locked(unsigned cpu, bool any_group)
{
	int best = -1;
	unsigned rp = cpus_[cpu].active_ids.empty() ? 0x100 : running_prio(cpu);

	for (unsigned line = 0; line < nlines_; line++) {
		const line_state &s = ls(cpu, line);

		if (!deliverable(cpu, line, s) || s.prio >= rp)
			continue;
		if (!any_group && s.group1)
			continue;
		if (best < 0 || s.prio < ls(cpu, (unsigned)best).prio)
			best = (int)line;
	}
	return best;
}

uint32_t gic::ack_locked(unsigned cpu, int line)
{
	line_state &s = ls(cpu, (unsigned)line);
	uint32_t iar = (uint32_t)line;

	if (line < 16)
		iar |= (uint32_t)s.sgi_source << 10;
	s.pending = false;
	s.active = true;
	cpus_[cpu].active_ids.push_back((uint32_t)line);
	return iar;
}

void gic::end_locked(unsigned cpu, uint32_t iar)
{
	uint32_t id = iar & 0x3ff;
	std::vector<uint32_t> &act = cpus_[cpu].active_ids;

	if (id >= 1020 || !exists(id))
		return;
	for (size_t n = act.size(); n-- > 0;) {
		if (act[n] == id) {
			act.erase(act.begin() + (long)n);
			ls(cpu, id).active = false;
			break;
		}
	}
}

uint32_t gic::cpu_read_locked(unsigned cpu, uint64_t off)
{
	cpu_state &c = cpus_[cpu];

	switch (off) {
	case GICC_CTLR:
		return c.ctlr;
	case GICC_PMR:
		return c.pmr;
	case GICC_RPR:
		return running_prio(cpu);
	case GICC_IAR: {
		if (c.injected != UINT32_MAX) {
			uint32_t v = c.injected;

			c.injected = UINT32_MAX;
			return v;
		}
		int best = best_locked(cpu, true);

		if (best < 0)
			return spurious;
		if (ls(cpu, (unsigned)best).group1)
			return group1_pending;
		return ack_locked(cpu, best);
	}
	case GICC_HPPIR: {
		int best = best_locked(cpu, true);

		if (best < 0)
			return spurious;
		return ls(cpu, (unsigned)best).group1 ? group1_pending : (uint32_t)best;
	}
	default:
		return 0;
	}
}

void gic::cpu_write_locked(unsigned cpu, uint64_t off, uint32_t v)
{
	cpu_state &c = cpus_[cpu];

	switch (off) {
	case GICC_CTLR:
		c.ctlr = v & 0x1f;
		break;
	case GICC_PMR:
		c.pmr = v & 0xff;
		break;
	case GICC_EOIR:
		c.eoirs++;
		end_locked(cpu, v);
		break;
	default:
		break;
	}
}

void gic::update_locked()
{
	for (unsigned cpu = 0; cpu < ncpus_; cpu++) {
		int best = best_locked(cpu, true);
		bool fiq = false;
		bool irq = false;

		if (best >= 0) {
			// Group 0 is signalled as FIQ only with FIQEn, else as IRQ.
			if (!ls(cpu, (unsigned)best).group1 && (cpus_[cpu].ctlr & 8))
				fiq = true;
			else
				irq = true;
		}
		if (fiq == out_fiq_[cpu] && irq == out_irq_[cpu])
			continue;
		out_fiq_[cpu] = fiq;
		out_irq_[cpu] = irq;
		if (output_)
			output_(cpu, irq, fiq);
	}
}

uint64_t gic::dist_part::read(uint64_t off, unsigned size)
{
	return g->dist_read(g->current_cpu_(), off, size);
}

void gic::dist_part::write(uint64_t off, unsigned size, uint64_t v)
{
	g->dist_write(g->current_cpu_(), off, size, (uint32_t)v);
}

uint64_t gic::cpu_part::read(uint64_t off, unsigned size)
{
	return size == 4 ? g->cpu_read(g->current_cpu_(), off) : 0;
}

void gic::cpu_part::write(uint64_t off, unsigned size, uint64_t v)
{
	if (size == 4)
		g->cpu_write(g->current_cpu_(), off, (uint32_t)v);
}

void gic::dist_write(unsigned cpu, uint64_t off, unsigned size, uint32_t v)
{
	std::lock_guard<std::mutex> g(lock_);
	if (cpu >= ncpus_)
		return;
	dist_write_locked(cpu, off, size, v);
	update_locked();
}

uint32_t gic::dist_read(unsigned cpu, uint64_t off, unsigned size)
{
	std::lock_guard<std::mutex> g(lock_);
	return cpu < ncpus_ ? dist_read_locked(cpu, off, size) : 0;
}

void gic::cpu_write(unsigned cpu, uint64_t off, uint32_t v)
{
	std::lock_guard<std::mutex> g(lock_);
	if (cpu >= ncpus_)
		return;
	cpu_write_locked(cpu, off, v);
	update_locked();
}

uint32_t gic::cpu_read(unsigned cpu, uint64_t off)
{
	std::lock_guard<std::mutex> g(lock_);
	if (cpu >= ncpus_)
		return spurious;
	uint32_t v = cpu_read_locked(cpu, off);

	if (off == GICC_IAR)
		update_locked();
	return v;
}

void gic::monitor_init(unsigned boot_cpu)
{
	std::lock_guard<std::mutex> g(lock_);
	for (unsigned reg = 1; reg < (nlines_ + 31) / 32; reg++)
		dist_write_locked(boot_cpu, GICD_IGROUPR + 4 * reg, 4, 0xffffffffu);
	dist_write_locked(boot_cpu, GICD_CTLR, 4, 3);
	dist_write_locked(boot_cpu, GICD_IGROUPR, 4, 0xffff00ffu);
	cpu_write_locked(boot_cpu, GICC_PMR, 0x80);
	cpu_write_locked(boot_cpu, GICC_CTLR, 0xb);
	update_locked();
}

void gic::raise_spi(unsigned line)
{
	std::lock_guard<std::mutex> g(lock_);
	if (line < 32 || !exists(line))
		return;
	spis_[line - 32].pending = true;
	update_locked();
}

void gic::raise_ppi(unsigned cpu, unsigned line)
{
	std::lock_guard<std::mutex> g(lock_);
	if (cpu >= ncpus_ || line < 16 || line >= 32)
		return;
	cpus_[cpu].banked[line].pending = true;
	update_locked();
}

void gic::nw_raise(unsigned cpu, unsigned line)
{
	std::lock_guard<std::mutex> g(lock_);
	if (cpu >= ncpus_ || !exists(line))
		return;
	line_state &s = ls(cpu, line);

	if (cpus_[cpu].pmr < nw_priority_mask)
		cpus_[cpu].pmr = nw_priority_mask;
	s.prio = nw_line_priority;
	s.enabled = true;
	if (line >= 32)
		s.target |= (uint8_t)(1u << cpu);
	s.pending = true;
	update_locked();
}

uint32_t gic::nw_ack(unsigned cpu)
{
	std::lock_guard<std::mutex> g(lock_);
	if (cpu >= ncpus_)
		return spurious;
	int best = -1;

	for (unsigned line = 0; line < nlines_; line++) {
		const line_state &s = ls(cpu, line);

		if (!s.group1 || !deliverable(cpu, line, s))
			continue;
		if (best < 0 || s.prio < ls(cpu, (unsigned)best).prio)
			best = (int)line;
	}
	if (best < 0)
		return spurious;
	// Its acknowledge and end of interrupt at once.
	ls(cpu, (unsigned)best).pending = false;
	update_locked();
	return (uint32_t)best;
}

bool gic::pending(unsigned cpu, unsigned line)
{
	std::lock_guard<std::mutex> g(lock_);
	return cpu < ncpus_ && exists(line) && ls(cpu, line).pending;
}

bool gic::enabled(unsigned cpu, unsigned line)
{
	std::lock_guard<std::mutex> g(lock_);
	return cpu < ncpus_ && exists(line) && ls(cpu, line).enabled;
}

uint32_t gic::last_sgir()
{
	std::lock_guard<std::mutex> g(lock_);
	return last_sgir_;
}

unsigned gic::sgir_writes()
{
	std::lock_guard<std::mutex> g(lock_);
	return sgir_writes_;
}

unsigned gic::eoir_writes(unsigned cpu)
{
	std::lock_guard<std::mutex> g(lock_);
	return cpu < ncpus_ ? cpus_[cpu].eoirs : 0;
}

void gic::inject_iar(unsigned cpu, uint32_t id)
{
	std::lock_guard<std::mutex> g(lock_);
	if (cpu < ncpus_)
		cpus_[cpu].injected = id;
}

} // namespace sim
