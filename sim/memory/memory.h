// The board's RAM: one memory file, mapped in the host at the kernel's
// virtual addresses and in a separate physical view for the models.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

struct ram_region {
	uint64_t pa;
	uint64_t size;
	const char *name;
};

// Host address range that mirrors the kernel's 32-bit virtual space.
constexpr uint64_t kernel_window_start = 0x40000000;
constexpr uint64_t kernel_window_end = 0x100000000;

// Gives the board fresh RAM: creates the memory file and reserves the
// kernel window the first time, loads the image bytes [image, image +
// image_len) as the executable carried them at their address, and maps
// every region identity (the view of a core whose MMU is off).
void memory_init(const ram_region *regions, size_t count, uint64_t image_start,
		 size_t image_len);

// Host pointer to physical memory [pa, pa + len) in the physical view, or
// null when the range is not RAM.
uint8_t *memory_phys(uint64_t pa, size_t len);
bool memory_is_ram(uint64_t pa, size_t len);

// Maps [va, va + len) of the kernel view onto RAM at pa (prot as mmap's),
// or removes it (prot 0 leaves the range reserved and inaccessible).
void memory_map_kernel(uint64_t va, uint64_t pa, size_t len, int prot);
void memory_unmap_kernel(uint64_t va, size_t len);
// Changes the protection of a kernel-view range that is mapped (prot 0:
// inaccessible, the pages stay in place for a later change back).
void memory_protect_kernel(uint64_t va, size_t len, int prot);

} // namespace sim
