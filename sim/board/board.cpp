// Assembly of the simulated board.
#include "board.h"

#include "../bus/bus.h"
#include "../cpu/mmu.h"
#include "../devices/gic.h"
#include "../devices/uart.h"
#include "../memory/memory.h"
#include "../el0/el0.h"

#include <cstdlib>
#include <libfdt.h>
#include <cstring>

extern "C" {
extern uint8_t __text_start[];
extern uint8_t __data_end[];
extern uint8_t __end[];
// The kernel's _start, renamed for the host link.
void mirel_image_entry(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3);
extern const uint8_t embedded_secure_dtb[];
}

namespace sim {

// The three DDR entries adjoin, covering 0x80000000 up to 0x90000000 with the secure part in the
// middle.
const ram_region board_ram[] = {
	{ 0x0e040000, 0x00020000, "SRAM1" },
	{ 0x80000000, 0x02000000, "DDR (normal world)" },
	{ 0x82000000, 0x02000000, "DDR (secure)" },
	{ 0x84000000, 0x0c000000, "DDR (normal world)" },
};
const size_t board_ram_count = sizeof(board_ram) / sizeof(board_ram[0]);

namespace {

// Set by the constructor and cleared by the destructor, so a second board can be made only after
// the first is gone.
board *the_board;

// The board's description is the secure tree embedded in the kernel image:
// a device model sits where its node's "reg" says.
bool node_reg(const char *compatible, uint64_t *pa, uint64_t *size, int index = 0)
{
	const void *fdt = embedded_secure_dtb;
	int node = fdt_node_offset_by_compatible(fdt, -1, compatible);

	if (node < 0)
		return false;
	int parent = fdt_parent_offset(fdt, node);
	// The parent's cell counts, not the node's own, give the layout of "reg".
	int ac = fdt_address_cells(fdt, parent);
	int sc = fdt_size_cells(fdt, parent);
	int len = 0;
	const fdt32_t *reg = (const fdt32_t *)fdt_getprop(fdt, node, "reg", &len);

	// The length must cover every entry up to index: with two address and two size cells, index 1
	// needs 32 bytes. The range checks also reject the negative error codes libfdt returns for the
	// counts.
	if (!reg || ac < 1 || ac > 2 || sc < 1 || sc > 2 || len < (ac + sc) * 4 * (index + 1))
		return false;
	reg += (ac + sc) * index;
	// Joins n big-endian cells, most significant first, and moves reg past them, so the address
	// has to be read before the size. Cells 0x1 and 0x80000000 give 0x180000000.
	auto cells = [&](int n) {
		uint64_t v = 0;
		for (int k = 0; k < n; k++)
			v = (v << 32) | fdt32_to_cpu(*reg++);
		return v;
	};
	// Children of the SoC bus translate 1:1 on this board.
	*pa = cells(ac);
	*size = cells(sc);
	return true;
}

} // namespace

board *board::instance()
{
	return the_board;
}

board::board(const board_config &cfg) : cfg_(cfg)
{
	if (the_board) {
		fprintf(stderr, "mirel-board: one board at a time: the kernel image is global\n");
		abort();
	}
	the_board = this;

	mmu_reset();
	el0_reset();
	memory_init(board_ram, board_ram_count, (uint64_t)__text_start,
		    (size_t)(__data_end - __text_start));

	// The boot data block that the loader appends after the initialised
	// data: its length word, then its payload.
	const char payload[] = "mirel boot data";
	// The length counts its own word and the payload's terminating zero: 4 + 16 = 20 bytes.
	uint32_t len = sizeof(uint32_t) + sizeof(payload);
	// This copy stays with the board, so boot_data() still returns the original bytes whatever
	// happens to the block in RAM.
	boot_data_.resize(len);
	memcpy(boot_data_.data(), &len, sizeof(len));
	memcpy(boot_data_.data() + sizeof(len), payload, sizeof(payload));
	memcpy(phys((uint64_t)__data_end, len), boot_data_.data(), len);

	uint64_t uart_pa = 0;
	uint64_t uart_size = 0;
	if (!node_reg("kv,vaskq7-uart", &uart_pa, &uart_size)) {
		fprintf(stderr, "mirel-board: the board's tree describes no console UART\n");
		abort();
	}
	uart_ = std::make_unique<uart>([this](const char *d, size_t n) { console_write(d, n); });
	// The bus gets a bare pointer; uart_ keeps ownership.
	bus_register(uart_pa, uart_size, uart_.get(), "USART2");

	// The GIC node's two "reg" entries: distributor, then CPU interface.
	uint64_t gicd_pa = 0;
	uint64_t gicc_pa = 0;
	uint64_t gic_size = 0;
	if (!node_reg("arm,cortex-a7-gic", &gicd_pa, &gic_size, 0) ||
	    !node_reg("arm,cortex-a7-gic", &gicc_pa, &gic_size, 1)) {
		fprintf(stderr, "mirel-board: the board's tree describes no GIC\n");
		abort();
	}
	gic_ = std::make_unique<sim::gic>(
		cfg_.cores, cfg_.gic_lines,
		[] {
			// A host thread that runs no core has no current core and counts as core 0.
			core *c = current_core();
			return c ? c->index : 0u;
		},
		[this](unsigned n, bool irq, bool fiq) {
			// The GIC is built before the monitor, so mon_ can still be null when this is called.
			if (mon_)
				mon_->set_interrupt_lines(n, irq, fiq);
		});
	bus_register(gicd_pa, sim::gic::dist_size, &gic_->distributor(), "GICD");
	bus_register(gicc_pa, sim::gic::cpu_size, &gic_->cpu_interface(), "GICC");

	on_core_stop = [this](unsigned core, const std::string &why) { core_stopped(core, why); };
	mon_ = std::make_unique<monitor>(cfg_.cores, cfg_.mpidr, cfg_.midr);
	mon_->attach_gic(gic_.get());
}

board::~board()
{
	// The monitor goes first because it was given a pointer to the GIC. The UART is freed only
	// after this body, when bus_clear() has already dropped the bus's pointer to it.
	mon_.reset();
	gic_.reset();
	on_core_stop = nullptr;
	bus_clear();
	the_board = nullptr;
}

call_result board::boot()
{
	return mon_->boot((uint64_t)&mirel_image_entry, 0, 0);
}

uint64_t board::boot_data_addr() const
{
	return (uint64_t)__data_end;
}

uint8_t *board::phys(uint64_t pa, size_t len)
{
	return memory_phys(pa, len);
}

void board::console_write(const char *data, size_t len)
{
	// Holding the lock across both writes keeps the stored text and the output file in the same
	// order when two cores print.
	std::lock_guard<std::mutex> g(lock_);
	console_.append(data, len);
	if (cfg_.console) {
		fwrite(data, 1, len, cfg_.console);
		fflush(cfg_.console);
	}
}

std::string board::console() const
{
	std::lock_guard<std::mutex> g(lock_);
	return console_;
}

bool board::halted() const
{
	std::lock_guard<std::mutex> g(lock_);
	return halted_;
}

std::string board::halt_reason() const
{
	std::lock_guard<std::mutex> g(lock_);
	return halt_reason_;
}

void board::core_stopped(unsigned core, const std::string &why)
{
	// The mutex is not recursive, so nothing called from here may use console(), halted() or
	// halt_reason().
	std::lock_guard<std::mutex> g(lock_);

	// A core the kernel does not serve parks; that is not a halt.
	if (core >= 2 || halted_)
		return;
	// The first stop of a served core decides the report; later ones return above and leave the
	// reason alone.
	halted_ = true;
	if (mon_)
		mon_->halt();
	halt_reason_ = why;
	// The line around the first "Panic" replaces the given reason. For "boot\nE: Panic at x\r\n"
	// the match is at 8, the line runs from 5 up to the newline at 19, and the trailing '\r' is
	// then stripped.
	size_t p = console_.find("Panic");
	if (p != std::string::npos) {
		size_t b = console_.rfind('\n', p);
		size_t e = console_.find('\n', p);
		b = b == std::string::npos ? 0 : b + 1;
		halt_reason_ = console_.substr(b, e == std::string::npos ? std::string::npos : e - b);
		while (!halt_reason_.empty() && halt_reason_.back() == '\r')
			halt_reason_.pop_back();
	}
}

} // namespace sim
