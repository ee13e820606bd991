// VMSAv8-64 stage-1 walks (4 KiB granule) and the host view of the kernel
// window that follows them.
#include "mmu.h"

#include "cpu.h"
#include "../memory/memory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace sim {
namespace {

constexpr uint64_t oa_mask = 0x0000fffffffff000ULL;
constexpr uint64_t desc_valid = 1;
constexpr uint64_t desc_table = 2;
constexpr uint64_t desc_ns = 1ULL << 5;
constexpr uint64_t desc_ap_el0 = 1ULL << 6;
constexpr uint64_t desc_ap_ro = 1ULL << 7;
constexpr uint64_t desc_af = 1ULL << 10;
constexpr uint64_t desc_ng = 1ULL << 11;
constexpr uint64_t desc_pxn = 1ULL << 53;
constexpr uint64_t desc_uxn = 1ULL << 54;
// Table descriptors' limits on the levels below: PXNTable, UXNTable,
// APTable (no EL0, read-only) and NSTable.
constexpr uint64_t table_limits = 0x1fULL << 59;
constexpr uint64_t table_pxn = 1ULL << 59;
constexpr uint64_t table_uxn = 1ULL << 60;
constexpr uint64_t table_no_el0 = 1ULL << 61;
constexpr uint64_t table_ro = 1ULL << 62;
constexpr uint64_t table_ns = 1ULL << 63;
constexpr uint64_t page_size = 4096;
constexpr uint64_t slot_shift = 30;
constexpr uint64_t tcr_ips_shift = 32;
constexpr uint64_t ttbr_asid_shift = 48;

struct walk_cfg {
	uint64_t mair;
	unsigned va_bits;
	unsigned pa_bits;
	int start_level;
	uint64_t base;
	uint16_t asid;
	bool wxn;
};

walk_cfg walk_config(const core &c, uint64_t ttbr)
{
	static const unsigned ips_bits[8] = { 32, 36, 40, 42, 44, 48, 52, 52 };
	uint64_t tcr = c.sysreg[ARCH_TCR_EL1];
	unsigned t0sz = tcr & 0x3f;
	walk_cfg w = {};

	w.mair = c.sysreg[ARCH_MAIR_EL1];
	w.va_bits = 64 - (t0sz ? t0sz : 64);
	w.pa_bits = ips_bits[(tcr >> tcr_ips_shift) & 7];
	w.start_level = w.va_bits > 39 ? 0 : w.va_bits > 30 ? 1 : 2;
	w.base = ttbr & 0x0000fffffffffffeULL;
	w.asid = (ttbr >> ttbr_asid_shift) & 0xff;
	w.wxn = c.sysreg[ARCH_SCTLR_EL1] & SCTLR_WXN;
	return w;
}

// A leaf descriptor as the table limits above it leave it.
uint64_t limited(uint64_t d, uint64_t limits)
{
	if (limits & table_pxn)
		d |= desc_pxn;
	if (limits & table_uxn)
		d |= desc_uxn;
	if (limits & table_no_el0)
		d &= ~desc_ap_el0;
	if (limits & table_ro)
		d |= desc_ap_ro;
	if (limits & table_ns)
		d |= desc_ns;
	return d;
}

unsigned level_shift(int level)
{
	return 12 + 9 * (3 - level);
}

uint64_t read_desc(uint64_t table, unsigned idx, bool *ok)
{
	uint8_t *p = memory_phys(table + idx * 8, 8);

	*ok = p != nullptr;
	if (!p)
		return 0;
	return std::atomic_ref<uint64_t>(*(uint64_t *)p).load(std::memory_order_acquire);
}

translation leaf(const walk_cfg &w, uint64_t d, int level, uint64_t va)
{
	unsigned shift = level_shift(level);
	unsigned ap = (d >> 6) & 3;
	translation t = {};

	t.pa = (d & oa_mask & ~((1ULL << shift) - 1)) | (va & ((1ULL << shift) - 1));
	t.level = level;
	t.mair_attr = (w.mair >> (8 * ((d >> 2) & 7))) & 0xff;
	t.device = (t.mair_attr & 0xf0) == 0;
	t.writable = !(ap & 2);
	t.el0_read = ap & 1;
	t.el0_write = ap == 1;
	t.executable = !(d & desc_pxn) && !t.el0_write && !(w.wxn && t.writable);
	t.el0_exec = !(d & desc_uxn) && !(w.wxn && t.el0_write);
	t.global = !(d & desc_ng);
	t.asid = t.global ? 0 : w.asid;
	t.ns = d & desc_ns;
	return t;
}

walk_result fault(uint8_t fsc, int level)
{
	walk_result r = {};

	r.fsc = fsc | (uint8_t)(level & 3);
	return r;
}

walk_result walk(const walk_cfg &w, uint64_t va)
{
	uint64_t table = w.base;
	uint64_t limits = 0;

	if (w.va_bits < 64 && (va >> w.va_bits))
		return fault(fsc_translation, w.start_level);
	for (int level = w.start_level; level <= 3; level++) {
		unsigned shift = level_shift(level);
		unsigned idx = (va >> shift) & 0x1ff;
		bool ok = false;
		uint64_t d = read_desc(table, idx, &ok);

		if (!ok)
			return fault(fsc_translation, level);
		if (!(d & desc_valid))
			return fault(fsc_translation, level);
		if ((d & oa_mask) >> w.pa_bits)
			return fault(fsc_address_size, level);
		if (level < 3 && (d & desc_table)) {
			table = d & oa_mask;
			limits |= d & table_limits;
			continue;
		}
		// A block at level 0 and type 0b01 at level 3 are reserved.
		if ((level == 3) != bool(d & desc_table) || level == 0)
			return fault(fsc_translation, level);
		if (!(d & desc_af))
			return fault(fsc_access_flag, level);
		walk_result r = {};
		r.t = leaf(w, limited(d, limits), level, va);
		return r;
	}
	return fault(fsc_translation, 3);
}

int host_prot(const translation &t)
{
	return PROT_READ | (t.writable ? PROT_WRITE : 0) | (t.executable ? PROT_EXEC : 0);
}

// A run of the host view: [va, va + len) onto physical memory from pa with
// one host protection. Protection 0 is a page the view does not map: the
// host keeps the memory file there, inaccessible, so that mapping it again
// at the same address is a change of protection, not a new host mapping
// with its page faults.
struct hrun {
	uint64_t va;
	uint64_t len;
	uint64_t pa;
	int prot;
};

// Appends, joining a run that continues the last one.
void push_run(std::vector<hrun> &out, uint64_t va, uint64_t len, uint64_t pa, int prot)
{
	if (!out.empty()) {
		hrun &l = out.back();

		if (l.va + l.len == va && l.pa + l.len == pa && l.prot == prot) {
			l.len += len;
			return;
		}
	}
	out.push_back({ va, len, pa, prot });
}

// The host calls that change the view, in address order, each joined with
// the next while that one continues it.
class host_calls {
public:
	~host_calls() { flush(); }

	// Puts [va, va + len) onto pa: a change of protection where the host
	// has that memory there already.
	void set(uint64_t va, uint64_t len, uint64_t pa, int prot, const hrun *had)
	{
		bool in_place = had && had->pa + (va - had->va) == pa;

		if (in_place && had->prot == prot) {
			// Nothing to do here, and nothing to join across.
			if (prot)
				flush();
			return;
		}
		add(in_place ? op::protect : op::map, va, len, pa, prot);
	}

	void flush()
	{
		if (op_ == op::map)
			memory_map_kernel(va_, pa_, len_, prot_);
		else if (op_ == op::protect)
			memory_protect_kernel(va_, len_, prot_);
		op_ = op::none;
	}

private:
	enum class op { none, map, protect };

	void add(op o, uint64_t va, uint64_t len, uint64_t pa, int prot)
	{
		// The stretches one view passes over are reserved and
		// inaccessible already: taking access away joins across them,
		// one host call and one host TLB shoot-down for them all.
		bool joins = o == op::protect && !prot ? va >= va_ + len_ : va == va_ + len_;

		if (o == op_ && joins && prot == prot_ && (o == op::protect || pa == pa_ + len_)) {
			len_ = va + len - va_;
			return;
		}
		flush();
		op_ = o;
		va_ = va;
		len_ = len;
		pa_ = pa;
		prot_ = prot;
	}

	op op_ = op::none;
	uint64_t va_ = 0;
	uint64_t len_ = 0;
	uint64_t pa_ = 0;
	int prot_ = 0;
};

constexpr unsigned num_slots = 4;
constexpr unsigned table_entries = 512;

using table_copy = std::array<uint64_t, table_entries>;

// One slot of a core's view as its last walk found it: the tables below
// the slot's level-1 descriptor, copied, and the runs they gave. The walk
// depends on nothing else but the walk's registers, so while the copies
// still match the tables the runs stand without walking again.
struct slot_walk {
	bool valid = false;
	uint64_t l1 = 0;
	uint64_t mair = 0;
	unsigned pa_bits = 0;
	bool wxn = false;
	std::vector<std::pair<uint64_t, table_copy>> tables;
	std::vector<hrun> runs;
	uint64_t gen = 0;	// a new number for each walk
};

// The host holds of a slot; gen is that of the walk it was last brought in
// line with, while nothing else changed it since.
struct slot_view {
	std::vector<hrun> runs;	// sorted by va, disjoint
	uint64_t gen = 0;
};

constexpr uint64_t gen_unknown = 0;
constexpr uint64_t gen_empty = 1;

std::mutex sync_lock;
std::array<slot_view, num_slots> shadow;
bool synced_once;
uint64_t last_gen = gen_empty;
std::array<const core *, max_cores> cores;
std::array<std::array<slot_walk, num_slots>, max_cores> walks;
// The core each slot of the host view follows, or -1.
std::array<int, num_slots> slot_owner = { -1, -1, -1, -1 };

unsigned slot_of(uint64_t va)
{
	return va >> slot_shift;
}

uint64_t host_view_ttbr(const core &c)
{
	return (c.kernel_ttbr & 0x0000fffffffffffeULL) |
	       (c.sysreg[ARCH_TTBR0_EL1] & (0xffULL << ttbr_asid_shift));
}

bool mmu_on(const core &c)
{
	return c.sysreg[ARCH_SCTLR_EL1] & SCTLR_M;
}

// The slot's descriptor in the core's view, 0 when invalid.
uint64_t slot_desc(const core &c, unsigned slot)
{
	if (!mmu_on(c))
		return 0;
	walk_cfg w = walk_config(c, host_view_ttbr(c));
	bool ok = false;

	if (w.start_level != 1)
		return 0;
	uint64_t d = read_desc(w.base, slot, &ok);
	return ok && (d & desc_valid) ? d : 0;
}

// What the host view needs of a walk, remembered from one descriptor to the
// next: most neighbours share their attributes and their 2 MiB of RAM.
struct walk_memo {
	uint64_t attrs = ~0ULL;
	bool device = false;
	int prot = 0;
	uint64_t ram_chunk = ~0ULL;	// a 2 MiB chunk that is RAM throughout

	bool is_ram(uint64_t pa, uint64_t len)
	{
		if (len <= (1ULL << 21) && (pa >> 21) == ram_chunk && ((pa + len - 1) >> 21) == ram_chunk)
			return true;
		if (memory_is_ram(pa & ~((1ULL << 21) - 1), 1ULL << 21))
			ram_chunk = pa >> 21;
		return memory_is_ram(pa, len);
	}
};

// A walk of one slot below its level-1 descriptor, from copies of the
// tables that it takes as it goes: what it read is what it remembers.
struct slot_walker {
	const walk_cfg &w;
	slot_walk &sw;
	walk_memo memo;

	void table(uint64_t pa, int level, uint64_t limits, uint64_t va_base)
	{
		auto *src = (uint64_t *)memory_phys(pa, sizeof(table_copy));
		table_copy t;

		if (!src)
			return;
		for (unsigned i = 0; i < table_entries; i++)
			t[i] = std::atomic_ref<uint64_t>(src[i]).load(std::memory_order_acquire);
		sw.tables.emplace_back(pa, t);
		for (unsigned i = 0; i < table_entries; i++)
			desc(t[i], level, limits, va_base + ((uint64_t)i << level_shift(level)));
	}

	void desc(uint64_t d, int level, uint64_t limits, uint64_t va)
	{
		uint64_t size = 1ULL << level_shift(level);

		if (!(d & desc_valid) || (d & oa_mask) >> w.pa_bits)
			return;
		if (level < 3 && (d & desc_table)) {
			table(d & oa_mask, level + 1, limits | (d & table_limits), va);
			return;
		}
		if ((level == 3) != bool(d & desc_table) || level == 0 || !(d & desc_af))
			return;
		d = limited(d, limits);
		if ((d & ~oa_mask) != memo.attrs) {
			translation t = leaf(w, d, level, va);

			memo.attrs = d & ~oa_mask;
			memo.device = t.device;
			memo.prot = host_prot(t);
		}
		if (memo.device)
			return;
		uint64_t pa = d & oa_mask & ~(size - 1);
		if (memo.is_ram(pa, size)) {
			push_run(sw.runs, va, size, pa, memo.prot);
			return;
		}
		for (uint64_t off = 0; off < size; off += page_size)
			if (memory_is_ram(pa + off, page_size))
				push_run(sw.runs, va + off, page_size, pa + off, memo.prot);
	}
};

bool still_holds(const slot_walk &sw, uint64_t l1, const walk_cfg &w)
{
	if (!sw.valid || sw.l1 != l1 || sw.mair != w.mair || sw.pa_bits != w.pa_bits ||
	    sw.wxn != w.wxn)
		return false;
	for (const auto &[pa, copy] : sw.tables) {
		const uint8_t *now = memory_phys(pa, sizeof(copy));

		if (!now || memcmp(now, copy.data(), sizeof(copy)))
			return false;
	}
	return true;
}

// The pages the slot holds in the core's view; l1 is its level-1
// descriptor there.
const slot_walk &walk_slot(const core &c, unsigned slot, uint64_t l1)
{
	walk_cfg w = walk_config(c, host_view_ttbr(c));
	slot_walk &sw = walks[c.index][slot];

	if (still_holds(sw, l1, w))
		return sw;
	sw.valid = true;
	sw.l1 = l1;
	sw.mair = w.mair;
	sw.pa_bits = w.pa_bits;
	sw.wxn = w.wxn;
	sw.tables.clear();
	sw.runs.clear();
	sw.gen = ++last_gen;
	slot_walker{ w, sw }.desc(l1, 1, 0, (uint64_t)slot << slot_shift);
	return sw;
}

// The run of list that holds va, or null.
const hrun *run_at(const std::vector<hrun> &list, uint64_t va)
{
	auto it = std::upper_bound(list.begin(), list.end(), va,
				   [](uint64_t v, const hrun &r) { return v < r.va; });

	if (it == list.begin())
		return nullptr;
	--it;
	return va < it->va + it->len ? &*it : nullptr;
}

// Changes the host from what it holds to want, stretch by stretch: what
// want leaves out keeps its memory, inaccessible.
void apply(std::vector<hrun> &have, const std::vector<hrun> &want)
{
	constexpr uint64_t none = ~0ULL;
	std::vector<hrun> next;
	host_calls host;
	size_t i = 0;
	size_t j = 0;
	uint64_t va = 0;

	next.reserve(have.size() + want.size());
	for (;;) {
		while (i < have.size() && have[i].va + have[i].len <= va)
			i++;
		while (j < want.size() && want[j].va + want[j].len <= va)
			j++;
		uint64_t o_start = i < have.size() ? std::max(have[i].va, va) : none;
		uint64_t w_start = j < want.size() ? std::max(want[j].va, va) : none;

		va = std::min(o_start, w_start);
		if (va == none)
			break;
		const hrun *o = o_start == va ? &have[i] : nullptr;
		const hrun *w = w_start == va ? &want[j] : nullptr;
		uint64_t end = std::min(o ? o->va + o->len : o_start, w ? w->va + w->len : w_start);
		uint64_t pa = w ? w->pa + (va - w->va) : o->pa + (va - o->va);
		int prot = w ? w->prot : 0;

		host.set(va, end - va, pa, prot, o);
		push_run(next, va, end - va, pa, prot);
		va = end;
	}
	have = std::move(next);
}

// Sets one page of the shadow, in place: the runs around it are cut and
// joined again.
void shadow_set_page(std::vector<hrun> &have, uint64_t va, uint64_t pa, int prot)
{
	auto at = std::upper_bound(have.begin(), have.end(), va,
				   [](uint64_t v, const hrun &r) { return v < r.va; });
	size_t lo = at - have.begin();
	size_t hi = lo;
	std::vector<hrun> pieces;
	bool placed = false;
	auto place = [&] {
		if (!placed)
			push_run(pieces, va, page_size, pa, prot);
		placed = true;
	};

	// The run before, which may hold the page, and the one after.
	if (lo)
		lo--;
	if (hi < have.size())
		hi++;
	for (size_t n = lo; n < hi; n++) {
		const hrun &r = have[n];
		uint64_t end = r.va + r.len;

		if (end <= va) {
			push_run(pieces, r.va, r.len, r.pa, r.prot);
			continue;
		}
		if (r.va >= va + page_size) {
			place();
			push_run(pieces, r.va, r.len, r.pa, r.prot);
			continue;
		}
		if (r.va < va)
			push_run(pieces, r.va, va - r.va, r.pa, r.prot);
		place();
		if (end > va + page_size)
			push_run(pieces, va + page_size, end - (va + page_size),
				 r.pa + (va + page_size - r.va), r.prot);
	}
	place();
	have.erase(have.begin() + lo, have.begin() + hi);
	have.insert(have.begin() + lo, pieces.begin(), pieces.end());
}

// Dropped pages that keep their memory are host mappings of their own; a
// slot that has gathered many gives theirs back to the reservation, so
// the host's count of mappings stays bounded whatever addresses the
// kernel goes through.
constexpr size_t max_kept_runs = 1024;

void bound_kept(std::vector<hrun> &have)
{
	if (have.size() <= max_kept_runs)
		return;
	std::vector<hrun> left;

	for (const hrun &r : have)
		if (r.prot)
			left.push_back(r);
		else
			memory_unmap_kernel(r.va, r.len);
	have = std::move(left);
}

void sync_locked(const core &c)
{
	static const std::vector<hrun> nothing;

	if (!synced_once) {
		// The boot view maps all RAM identity; take it as the starting
		// state so that the first sync removes what the tables leave out.
		for (uint64_t pa = kernel_window_start; pa < kernel_window_end; pa += page_size)
			if (memory_is_ram(pa, page_size))
				push_run(shadow[slot_of(pa)].runs, pa, page_size, pa,
					 PROT_READ | PROT_WRITE | PROT_EXEC);
		synced_once = true;
	}
	// The slots of the window; below it the host keeps its own.
	for (unsigned s = slot_of(kernel_window_start); s < num_slots; s++) {
		const core *src = nullptr;
		uint64_t l1 = slot_desc(c, s);

		if (l1)
			src = &c;
		else if (slot_owner[s] >= 0 && cores[slot_owner[s]] &&
			 (l1 = slot_desc(*cores[slot_owner[s]], s)))
			src = cores[slot_owner[s]];
		slot_owner[s] = src ? (int)src->index : -1;
		const slot_walk *sw = src ? &walk_slot(*src, s, l1) : nullptr;
		uint64_t gen = sw ? sw->gen : gen_empty;

		if (shadow[s].gen == gen)
			continue;
		apply(shadow[s].runs, sw ? sw->runs : nothing);
		bound_kept(shadow[s].runs);
		shadow[s].gen = gen;
	}
}

// The core whose view holds va's slot.
const core *slot_source(const core &c, uint64_t va)
{
	unsigned s = slot_of(va);

	if (s >= num_slots || slot_owner[s] < 0 || !cores[slot_owner[s]])
		return &c;
	return cores[slot_owner[s]];
}

} // namespace

walk_result mmu_walk(const core &c, uint64_t va, uint64_t ttbr)
{
	if (!mmu_on(c)) {
		walk_result r = {};

		r.t = translation{ va, 3, 0, false, true, true, true, true, true, true, 0, false };
		return r;
	}
	return walk(walk_config(c, ttbr), va);
}

walk_result mmu_walk(const core &c, uint64_t va)
{
	return mmu_walk(c, va, c.sysreg[ARCH_TTBR0_EL1]);
}

std::optional<translation> mmu_translate(const core &c, uint64_t va)
{
	walk_result r = mmu_walk(c, va);

	if (r.fsc)
		return std::nullopt;
	return r.t;
}

uint64_t mmu_at_s1e1r(const core &c, uint64_t va)
{
	walk_result r = mmu_walk(c, va);

	if (r.fsc)
		return 1 | ((uint64_t)r.fsc << 1);
	const translation &t = r.t;
	uint64_t sh = t.device ? 2 : 3;

	return (t.pa & oa_mask) | ((uint64_t)t.mair_attr << 56) | (t.ns ? 1ULL << 9 : 0) |
	       (sh << 7);
}

void mmu_register_core(const core &c)
{
	std::lock_guard<std::mutex> g(sync_lock);

	if (c.index < max_cores)
		cores[c.index] = &c;
}

void mmu_enable(core &c)
{
	c.kernel_ttbr = c.sysreg[ARCH_TTBR0_EL1];
	c.view_ttbr = c.kernel_ttbr;
	mmu_sync(c);
}

void mmu_sync(const core &c)
{
	std::lock_guard<std::mutex> g(sync_lock);

	// A core with its MMU off sees physical memory, which the boot's
	// identity view gives; the host keeps the tables of the cores that
	// use them.
	if (!mmu_on(c))
		return;
	sync_locked(c);
}

void mmu_sync_page(const core &c, uint64_t va, int asid)
{
	std::lock_guard<std::mutex> g(sync_lock);

	va &= ~(page_size - 1);
	if (!mmu_on(c) || !synced_once || va < kernel_window_start || va >= kernel_window_end)
		return;
	const core *src = slot_source(c, va);
	walk_result r = mmu_walk(*src, va, host_view_ttbr(*src));
	uint64_t pa = 0;
	int prot = 0;

	// An entry of another ASID is not the one the host view holds.
	if (!r.fsc && asid >= 0 && !r.t.global && r.t.asid != asid)
		return;
	if (!r.fsc && !r.t.device && memory_is_ram(r.t.pa & ~(page_size - 1), page_size)) {
		pa = r.t.pa & ~(page_size - 1);
		prot = host_prot(r.t);
	}
	slot_view &view = shadow[slot_of(va)];
	const hrun *had = run_at(view.runs, va);

	if (!prot && !had)
		return;
	if (!prot)
		pa = had->pa + (va - had->va);
	if (had && had->prot == prot && had->pa + (va - had->va) == pa)
		return;
	host_calls().set(va, page_size, pa, prot, had);
	shadow_set_page(view.runs, va, pa, prot);
	bound_kept(view.runs);
	view.gen = gen_unknown;
}

void mmu_sync_asid(const core &c, uint16_t asid)
{
	std::lock_guard<std::mutex> g(sync_lock);

	if (!mmu_on(c))
		return;
	for (const core *o : cores)
		if (o && mmu_on(*o) && ((host_view_ttbr(*o) >> ttbr_asid_shift) & 0xff) == asid) {
			sync_locked(c);
			return;
		}
}

void mmu_reset()
{
	std::lock_guard<std::mutex> g(sync_lock);

	// The last board's mappings go; the next board maps its RAM afresh.
	for (slot_view &v : shadow) {
		for (const hrun &r : v.runs)
			memory_unmap_kernel(r.va, r.len);
		v = {};
	}
	for (auto &core_walks : walks)
		core_walks.fill({});
	synced_once = false;
	slot_owner.fill(-1);
}

} // namespace sim
