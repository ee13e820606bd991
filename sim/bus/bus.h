// The board's MMIO bus: device models registered at their physical ranges.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// A device model: registers reached by offset from its base. Models never
// see kernel headers; they must be safe for two cores at once.
struct mmio_device {
	virtual ~mmio_device() = default;
	virtual uint64_t read(uint64_t offset, unsigned size) = 0;
	virtual void write(uint64_t offset, unsigned size, uint64_t value) = 0;
};

void bus_register(uint64_t pa, uint64_t size, mmio_device *dev, const char *name);
void bus_clear();

struct bus_target {
	mmio_device *dev;
	uint64_t offset;
	const char *name;
};

// The device owning [pa, pa + size), or a null device.
bus_target bus_find(uint64_t pa, unsigned size);

} // namespace sim
