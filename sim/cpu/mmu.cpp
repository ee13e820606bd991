// Software walk of LPAE stage-1 tables (4 KiB granule) and the host view of
// the kernel window that follows them.
#include "mmu.h"

#include "cpu.h"
#include "../memory/memory.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace sim {
namespace {

constexpr uint64_t oa_mask = 0x0000fffffffff000ULL;
constexpr uint64_t desc_valid = 1;
constexpr uint64_t desc_table = 2;
constexpr uint64_t desc_ap_ro = 1ULL << 7;
constexpr uint64_t desc_af = 1ULL << 10;
constexpr uint64_t desc_pxn = 1ULL << 53;
constexpr uint64_t page_size = 4096;
constexpr size_t window_pages = (kernel_window_end - kernel_window_start) / page_size;

struct walk_cfg {
	uint64_t mair;
	unsigned va_bits;
	int start_level;
	uint64_t base;
};

walk_cfg walk_config(const core &c)
{
	unsigned t0sz = c.sysreg[ARCH_TCR_EL1] & 0x3f;
	walk_cfg w = {};

	w.mair = c.sysreg[ARCH_MAIR_EL1];
	w.va_bits = 64 - (t0sz ? t0sz : 64);
	w.start_level = w.va_bits > 39 ? 0 : w.va_bits > 30 ? 1 : 2;
	w.base = c.sysreg[ARCH_TTBR0_EL1] & 0x0000fffffffffffeULL;
	return w;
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

translation leaf(const walk_cfg &w, uint64_t d, unsigned shift, uint64_t va)
{
	unsigned idx = (d >> 2) & 7;
	uint8_t attr = (w.mair >> (8 * idx)) & 0xff;
	translation t = {};

	t.pa = (d & oa_mask & ~((1ULL << shift) - 1)) | (va & ((1ULL << shift) - 1));
	t.device = (attr & 0xf0) == 0;
	t.writable = !(d & desc_ap_ro);
	t.executable = !(d & desc_pxn);
	return t;
}

// Host state of each page of the kernel window: its physical page and
// protection, or 0 when it is not mapped.
std::mutex sync_lock;
std::vector<uint64_t> shadow;
std::vector<uint64_t> wanted;
bool synced_once;

uint64_t encode(uint64_t pa, int prot)
{
	return pa | (uint64_t)prot | 0x800;
}

void fill(uint64_t va, uint64_t len, uint64_t pa, int prot)
{
	for (uint64_t off = 0; off < len; off += page_size) {
		uint64_t v = va + off;

		if (v < kernel_window_start || v >= kernel_window_end)
			continue;
		if (!prot || !memory_is_ram(pa + off, page_size))
			wanted[(v - kernel_window_start) / page_size] = 0;
		else
			wanted[(v - kernel_window_start) / page_size] = encode(pa + off, prot);
	}
}

void walk_tables(const walk_cfg &w, uint64_t table, int level, uint64_t va_base)
{
	unsigned shift = level_shift(level);
	unsigned entries = 512;

	if (level == w.start_level && w.va_bits - shift < 9)
		entries = 1U << (w.va_bits - shift);
	for (unsigned i = 0; i < entries; i++) {
		uint64_t va = va_base + ((uint64_t)i << shift);
		bool ok = false;
		uint64_t d = read_desc(table, i, &ok);

		if (va >= kernel_window_end)
			break;
		if (!ok || !(d & desc_valid))
			continue;
		if (level < 3 && (d & desc_table)) {
			walk_tables(w, d & oa_mask, level + 1, va);
			continue;
		}
		if ((level == 3) != bool(d & desc_table) || level == 0 || !(d & desc_af))
			continue;
		translation t = leaf(w, d, shift, va);
		if (t.device)
			continue;
		int prot = PROT_READ | (t.writable ? PROT_WRITE : 0) | (t.executable ? PROT_EXEC : 0);
		fill(va, 1ULL << shift, t.pa, prot);
	}
}

void apply()
{
	size_t n = 0;

	while (n < window_pages) {
		if (wanted[n] == shadow[n]) {
			n++;
			continue;
		}
		// Coalesce a run of pages that change the same way.
		size_t m = n + 1;
		while (m < window_pages && wanted[m] != shadow[m] &&
		       (wanted[n] == 0 ? wanted[m] == 0
				       : wanted[m] == wanted[n] + (m - n) * page_size))
			m++;
		uint64_t va = kernel_window_start + n * page_size;
		if (wanted[n])
			memory_map_kernel(va, wanted[n] & oa_mask, (m - n) * page_size,
					  (int)(wanted[n] & 7));
		else
			memory_unmap_kernel(va, (m - n) * page_size);
		for (size_t k = n; k < m; k++)
			shadow[k] = wanted[k];
		n = m;
	}
}

} // namespace

std::optional<translation> mmu_translate(const core &c, uint64_t va)
{
	if (!(c.sysreg[ARCH_SCTLR_EL1] & SCTLR_M))
		return translation{ va, false, true, true };

	walk_cfg w = walk_config(c);
	uint64_t table = w.base;

	if (w.va_bits < 64 && (va >> w.va_bits))
		return std::nullopt;
	for (int level = w.start_level; level <= 3; level++) {
		unsigned shift = level_shift(level);
		unsigned idx = (va >> shift) & 0x1ff;
		bool ok = false;
		uint64_t d = read_desc(table, idx, &ok);

		if (!ok || !(d & desc_valid))
			return std::nullopt;
		if (level < 3 && (d & desc_table)) {
			table = d & oa_mask;
			continue;
		}
		if ((level == 3) != bool(d & desc_table) || level == 0 || !(d & desc_af))
			return std::nullopt;
		return leaf(w, d, shift, va);
	}
	return std::nullopt;
}

void mmu_sync(const core &c)
{
	std::lock_guard<std::mutex> g(sync_lock);

	if (shadow.empty()) {
		shadow.assign(window_pages, 0);
		wanted.assign(window_pages, 0);
	}
	// A core with its MMU off sees physical memory, which the identity
	// view of boot gives; the host keeps the tables of the cores that use
	// them.
	if (!(c.sysreg[ARCH_SCTLR_EL1] & SCTLR_M))
		return;
	std::fill(wanted.begin(), wanted.end(), 0);
	if (!synced_once) {
		// The boot view maps all RAM identity; take it as the starting
		// state so the first sync removes what the tables leave out.
		for (size_t n = 0; n < window_pages; n++) {
			uint64_t pa = kernel_window_start + n * page_size;

			if (memory_is_ram(pa, page_size))
				shadow[n] = encode(pa, PROT_READ | PROT_WRITE | PROT_EXEC);
		}
		synced_once = true;
	}
	walk_cfg w = walk_config(c);
	walk_tables(w, w.base, w.start_level, 0);
	apply();
}

void mmu_sync_page(const core &c, uint64_t va)
{
	std::lock_guard<std::mutex> g(sync_lock);

	va &= ~(page_size - 1);
	if (!(c.sysreg[ARCH_SCTLR_EL1] & SCTLR_M) || !synced_once || va < kernel_window_start ||
	    va >= kernel_window_end)
		return;
	size_t n = (va - kernel_window_start) / page_size;
	uint64_t want = 0;
	auto t = mmu_translate(c, va);
	if (t && !t->device && memory_is_ram(t->pa & ~(page_size - 1), page_size))
		want = encode(t->pa & ~(page_size - 1),
			      PROT_READ | (t->writable ? PROT_WRITE : 0) | (t->executable ? PROT_EXEC : 0));
	if (want == shadow[n])
		return;
	if (want)
		memory_map_kernel(va, want & oa_mask, page_size, (int)(want & 7));
	else
		memory_unmap_kernel(va, page_size);
	shadow[n] = want;
}

void mmu_reset()
{
	std::lock_guard<std::mutex> g(sync_lock);

	shadow.clear();
	wanted.clear();
	synced_once = false;
}

} // namespace sim
