// The board's MMIO bus.
#include "bus.h"

#include <mutex>
#include <vector>

namespace sim {
namespace {

struct range {
	uint64_t pa;
	uint64_t size;
	mmio_device *dev;
	const char *name;
};

// Guards ranges, which core threads search during their MMIO accesses.
std::mutex bus_lock;
std::vector<range> ranges;

} // namespace

void bus_register(uint64_t pa, uint64_t size, mmio_device *dev, const char *name)
{
	std::lock_guard<std::mutex> g(bus_lock);
	ranges.push_back({ pa, size, dev, name });
}

void bus_clear()
{
	std::lock_guard<std::mutex> g(bus_lock);
	ranges.clear();
}

bus_target bus_find(uint64_t pa, unsigned size)
{
	std::lock_guard<std::mutex> g(bus_lock);
	// The whole access must fit in one range: in a range of size 0x1000, four bytes at offset
	// 0xffc match and at 0xffe do not.
	for (const range &r : ranges)
		if (pa >= r.pa && pa + size <= r.pa + r.size)
			return { r.dev, pa - r.pa, r.name };
	return { nullptr, 0, nullptr };
}

} // namespace sim
