// The simulated board: RAM, bus and device models, the cores and their
// monitor, and the secure console.
#pragma once
#include "../memory/memory.h"
#include "../monitor/monitor.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class uart;
class gic;

struct board_config {
	// Where the secure console goes as it is printed (null: nowhere).
	FILE *console = stderr;
	// Cores the board has; the kernel serves two, a third parks.
	unsigned cores = 2;
	// Interrupt lines the GIC implements (IDs 0 to gic_lines - 1).
	unsigned gic_lines = 288;
	uint64_t mpidr[max_cores] = { 0x80000000, 0x80000001, 0x80000002 };
	// Cortex-A35: implementer 0x41, part 0xd04.
	uint64_t midr[max_cores] = { 0x410fd040, 0x410fd040, 0x410fd040 };
};

class board {
public:
	explicit board(const board_config &cfg = board_config());
	~board();
	board(const board &) = delete;
	board &operator=(const board &) = delete;

	// Boots the kernel on core 0 up to its hand-over to the normal world.
	call_result boot();
	monitor &mon() { return *mon_; }
	sim::gic &gic() { return *gic_; }

	// Everything the kernel has printed on its console.
	std::string console() const;
	// True once a served core stopped for good (a panic or a fault); the
	// reason is the panic line when the console shows one.
	bool halted() const;
	std::string halt_reason() const;

	// The board's RAM as the models and the normal world see it.
	uint8_t *phys(uint64_t pa, size_t len);

	// Where the boot data block was put before boot and its bytes.
	uint64_t boot_data_addr() const;
	const std::vector<uint8_t> &boot_data() const { return boot_data_; }

	static board *instance();

private:
	void console_write(const char *data, size_t len);
	void core_stopped(unsigned core, const std::string &why);

	board_config cfg_;
	std::unique_ptr<uart> uart_;
	std::unique_ptr<sim::gic> gic_;
	std::unique_ptr<monitor> mon_;
	mutable std::mutex lock_;
	std::string console_;
	bool halted_ = false;
	std::string halt_reason_;
	std::vector<uint8_t> boot_data_;
};

// The board's RAM map; the memory node of board/vasklx2.dts describes its
// non-secure part.
extern const ram_region board_ram[];
extern const size_t board_ram_count;

} // namespace sim
