// USART model: what the kernel transmits goes to a sink, input is injected.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include "../bus/bus.h"

namespace sim {

// The registers the console driver uses. Transmission is modelled as a
// FIFO of 8 that drains one character per ISR read (the driver's poll), so
// TXE_TXFNF, TXFE and TC change as on the chip while every accepted
// character reaches the sink at once, in order, and none is lost when the
// board stops. Received input waits in an unbounded queue: it stands for a
// terminal, not for the chip's 8-deep receive FIFO.
class uart : public mmio_device {
public:
	using sink_fn = std::function<void(const char *data, size_t len)>;

	static constexpr uint64_t reg_size = 0x400;

	static constexpr uint64_t CR1 = 0x00;
	static constexpr uint64_t CR2 = 0x04;
	static constexpr uint64_t CR3 = 0x08;
	static constexpr uint64_t BRR = 0x0c;
	static constexpr uint64_t GTPR = 0x10;
	static constexpr uint64_t RTOR = 0x14;
	static constexpr uint64_t RQR = 0x18;
	static constexpr uint64_t ISR = 0x1c;
	static constexpr uint64_t ICR = 0x20;
	static constexpr uint64_t RDR = 0x24;
	static constexpr uint64_t TDR = 0x28;
	static constexpr uint64_t PRESC = 0x2c;

	static constexpr uint32_t CR1_UE = 1u << 0;
	static constexpr uint32_t CR1_RE = 1u << 2;
	static constexpr uint32_t CR1_TE = 1u << 3;
	static constexpr uint32_t CR1_FIFOEN = 1u << 29;
	static constexpr uint32_t ISR_RXNE = 1u << 5;
	static constexpr uint32_t ISR_TC = 1u << 6;
	static constexpr uint32_t ISR_TXE = 1u << 7;
	static constexpr uint32_t ISR_TXFE = 1u << 23;
	static constexpr uint32_t RQR_RXFRQ = 1u << 3;
	static constexpr uint32_t ICR_TCCF = 1u << 6;

	static constexpr unsigned int tx_fifo_depth = 8;

	// boot_configured: the state the boot stage leaves the console UART in
	// (enabled, FIFO on, 115200 baud from 64 MHz); otherwise reset values.
	explicit uart(sink_fn sink, bool boot_configured = true);

	uint64_t read(uint64_t offset, unsigned size) override;
	void write(uint64_t offset, unsigned size, uint64_t value) override;

	// Input from outside, read by the kernel through RDR.
	void inject_rx(const char *data, size_t len);

private:
	uint32_t isr_locked() const;
	bool enabled(uint32_t bits) const { return (cr1_ & (CR1_UE | bits)) == (CR1_UE | bits); }

	std::mutex lock_;
	sink_fn sink_;
	uint32_t cr1_ = 0;
	uint32_t cr2_ = 0;
	uint32_t cr3_ = 0;
	uint32_t brr_ = 0;
	uint32_t gtpr_ = 0;
	uint32_t rtor_ = 0;
	uint32_t presc_ = 0;
	unsigned int tx_pending_ = 0;
	bool tc_ = true;
	std::deque<uint8_t> rx_;
};

}  // namespace sim
