// A page mapped, touched and dropped again through the host view, as the
// kernel does with every message block: the board's way (the memory stays,
// its protection changes) against a new host mapping each time, the way
// the view went before. Hand-made tables on a core of the bench's own; the
// board is not booted, so no other thread shares the host's TLB.
#include <board/board.h>
#include <cpu/cpu.h>
#include <cpu/mmu.h>
#include <memory/memory.h>

#include "ratio.h"

#include <cstring>
#include <memory>
#include <sys/mman.h>

namespace {

constexpr uint64_t l1_pa = 0x84000000;
constexpr uint64_t l2_pa = 0x84001000;
constexpr uint64_t l3_pa = 0x84002000;
constexpr uint64_t page_pa = 0x84100000;
constexpr uint64_t va = 0xc0200000;	// L2 entry 1, L3 entry 0
constexpr uint64_t data_page = page_pa | 0x3 | (1 << 2) | (1 << 10) | (1ULL << 53) | (1ULL << 54);

uint64_t &desc(uint64_t table_pa, unsigned idx)
{
	return *(uint64_t *)sim::memory_phys(table_pa + 8 * idx, 8);
}

sim::core &bench_core()
{
	static std::unique_ptr<sim::board> b;
	static sim::core c;

	if (!b) {
		sim::board_config cfg;

		cfg.console = nullptr;
		b = std::make_unique<sim::board>(cfg);
		c.index = 0;
		c.sysreg[ARCH_TCR_EL1] = 0x180803f20;
		c.sysreg[ARCH_MAIR_EL1] = 0xff00ff04;
		c.sysreg[ARCH_TTBR0_EL1] = l1_pa;
		c.sysreg[ARCH_SCTLR_EL1] = SCTLR_M | SCTLR_WXN;
		sim::mmu_register_core(c);
		desc(l1_pa, 3) = l2_pa | 0x3;
		desc(l2_pa, 1) = l3_pa | 0x3;
		sim::mmu_enable(c);
	}
	return c;
}

// Beside the tables' page, so that the view's record of that one holds.
constexpr uint64_t other_va = va + 0x1000;

void touch(uint64_t at)
{
	volatile uint32_t *p = (volatile uint32_t *)at;

	*p = *p + 1;
}

void BM_InPlace(benchmark::State &state)
{
	sim::core &c = bench_core();

	for (auto _ : state) {
		desc(l3_pa, 0) = data_page;
		sim::mmu_sync_page(c, va, -1);
		touch(va);
		desc(l3_pa, 0) = 0;
		sim::mmu_sync_page(c, va, -1);
	}
}

void BM_NewMapping(benchmark::State &state)
{
	bench_core();
	for (auto _ : state) {
		sim::memory_map_kernel(other_va, page_pa, 4096, PROT_READ | PROT_WRITE);
		touch(other_va);
		sim::memory_unmap_kernel(other_va, 4096);
	}
}

} // namespace

BENCHMARK(BM_InPlace)->Name("page_cycle/in_place")->UseRealTime();
BENCHMARK(BM_NewMapping)->Name("page_cycle/new_mapping")->UseRealTime();

int main(int argc, char **argv)
{
	return bench::run_with_ratios(argc, argv,
		{ { "host_view.page_cycle_in_place_vs_new_mapping", "page_cycle/in_place/real_time",
		    "page_cycle/new_mapping/real_time" } });
}
