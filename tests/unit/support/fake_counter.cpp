// The generic counter and register reads for host tests (fake_counter.h).
// The mode is set before the code under test runs; reads may then come
// from several host threads at once.
#include "fake_counter.h"

#include <arm64.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace fake_counter {
namespace {

using clock = std::chrono::steady_clock;

std::atomic<uint64_t> frequency{24000000};
clock::time_point host_t0 = clock::now();
std::function<uint64_t(uint64_t)> script;
std::function<uint32_t(uintptr_t, uint64_t)> reg;
std::atomic<uint64_t> reads{0};
std::atomic<uint64_t> isbs{0};
std::atomic<uint64_t> reg_reads{0};
std::atomic<uint64_t> last_cnt{0};

uint64_t host_cnt()
{
	auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - host_t0);

	return (uint64_t)((unsigned __int128)ns.count() * frequency.load() / 1000000000u);
}

} // namespace

void reset()
{
	frequency = 24000000;
	use_host_time();
	reg = nullptr;
	reads = 0;
	isbs = 0;
	reg_reads = 0;
	last_cnt = 0;
}

void set_frequency(uint64_t cntfrq)
{
	frequency = cntfrq;
}

void use_host_time()
{
	host_t0 = clock::now();
	script = nullptr;
}

void use_script(std::function<uint64_t(uint64_t n)> s)
{
	script = std::move(s);
}

void use_fixed(uint64_t value)
{
	script = [value](uint64_t) { return value; };
}

void set_register(std::function<uint32_t(uintptr_t va, uint64_t cnt)> r)
{
	reg = std::move(r);
}

uint64_t cnt_reads() { return reads; }
uint64_t isb_count() { return isbs; }
uint64_t register_reads() { return reg_reads; }

} // namespace fake_counter

using namespace fake_counter;

extern "C" uint64_t arch_read_sysreg(enum arch_sysreg r)
{
	if (r == ARCH_CNTFRQ_EL0)
		return frequency;
	if (r != ARCH_CNTPCT_EL0)
		abort();	// the code under test reads nothing else
	uint64_t n = reads++;
	uint64_t v = script ? script(n) : host_cnt();

	last_cnt = v;
	return v;
}

extern "C" void arch_barrier(enum arch_barrier b)
{
	if (b == ARCH_ISB)
		isbs++;
}

extern "C" uint64_t arch_mmio_read(uintptr_t va, unsigned int size)
{
	if (!reg || size != 4)
		abort();
	reg_reads++;
	return reg(va, last_cnt);
}
