// The board's RAM as one memory file: file offset = physical address.
#include "memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace sim {
namespace {

struct region_view {
	ram_region r;
	uint8_t *phys;
};

int mem_fd = -1;
std::vector<region_view> views;

[[noreturn]] void die(const char *what)
{
	fprintf(stderr, "mirel-board: %s: %s\n", what, strerror(errno));
	abort();
}

// Reserves every gap of the kernel window that the host has not mapped, so
// no host allocation lands where the kernel's tables may map.
void reserve_kernel_window()
{
	FILE *f = fopen("/proc/self/maps", "r");
	uint64_t next = kernel_window_start;
	char line[512];

	if (!f)
		die("reading /proc/self/maps");
	auto reserve = [](uint64_t from, uint64_t to) {
		if (from >= to)
			return;
		void *p = mmap((void *)from, to - from, PROT_NONE,
			       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
			       -1, 0);
		if (p == MAP_FAILED)
			die("reserving the kernel window");
	};
	while (fgets(line, sizeof(line), f)) {
		unsigned long lo = 0, hi = 0;

		if (sscanf(line, "%lx-%lx", &lo, &hi) != 2)
			continue;
		if (hi <= kernel_window_start || lo >= kernel_window_end)
			continue;
		if (lo > next)
			reserve(next, lo < kernel_window_end ? lo : kernel_window_end);
		if (hi > next)
			next = hi;
	}
	fclose(f);
	if (next < kernel_window_end)
		reserve(next, kernel_window_end);
}

} // namespace

void memory_init(const ram_region *regions, size_t count, uint64_t image_start,
		 size_t image_len)
{
	static std::vector<uint8_t> pristine;
	uint64_t top = 0;

	if (mem_fd < 0) {
		// The image's initialised bytes as the executable carries them,
		// kept for every later board of this process.
		pristine.assign((const uint8_t *)image_start,
				(const uint8_t *)image_start + image_len);
		mem_fd = memfd_create("mirel-ram", MFD_CLOEXEC);
		if (mem_fd < 0)
			die("memfd_create");
		reserve_kernel_window();
	}
	for (size_t n = 0; n < count; n++)
		if (regions[n].pa + regions[n].size > top)
			top = regions[n].pa + regions[n].size;
	// Sizing the file from 0 gives fresh, zeroed RAM.
	if (ftruncate(mem_fd, 0) || ftruncate(mem_fd, top))
		die("sizing the memory file");

	for (region_view &v : views)
		munmap(v.phys, v.r.size);
	views.clear();
	for (size_t n = 0; n < count; n++) {
		void *p = mmap(nullptr, regions[n].size, PROT_READ | PROT_WRITE, MAP_SHARED,
			       mem_fd, regions[n].pa);

		if (p == MAP_FAILED)
			die("mapping the physical view");
		views.push_back({ regions[n], (uint8_t *)p });
	}

	// The loader: the image's initialised bytes go into RAM, then RAM
	// replaces the executable's pages at the same addresses.
	uint8_t *dst = memory_phys(image_start, image_len);
	if (!dst) {
		errno = EINVAL;
		die("the kernel image lies outside RAM");
	}
	memcpy(dst, pristine.data(), image_len);
	for (const region_view &v : views)
		memory_map_kernel(v.r.pa, v.r.pa, v.r.size, PROT_READ | PROT_WRITE | PROT_EXEC);
}

uint8_t *memory_phys(uint64_t pa, size_t len)
{
	for (const region_view &v : views)
		if (pa >= v.r.pa && pa + len <= v.r.pa + v.r.size)
			return v.phys + (pa - v.r.pa);
	return nullptr;
}

bool memory_is_ram(uint64_t pa, size_t len)
{
	return memory_phys(pa, len) != nullptr;
}

void memory_map_kernel(uint64_t va, uint64_t pa, size_t len, int prot)
{
	if (!prot) {
		memory_unmap_kernel(va, len);
		return;
	}
	void *p = mmap((void *)va, len, prot, MAP_SHARED | MAP_FIXED, mem_fd, pa);
	if (p == MAP_FAILED)
		die("mapping kernel memory");
}

void memory_unmap_kernel(uint64_t va, size_t len)
{
	void *p = mmap((void *)va, len, PROT_NONE,
		       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
	if (p == MAP_FAILED)
		die("unmapping kernel memory");
}

void memory_protect_kernel(uint64_t va, size_t len, int prot)
{
	if (mprotect((void *)va, len, prot))
		die("protecting kernel memory");
}

} // namespace sim
