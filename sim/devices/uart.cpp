// USART model of the board's console UART.
#include "uart.h"

namespace sim {

uart::uart(sink_fn sink, bool boot_configured) : sink_(std::move(sink))
{
	if (boot_configured) {
		cr1_ = CR1_FIFOEN | CR1_TE | CR1_RE | CR1_UE;
		brr_ = 556;
	}
}

uint32_t uart::isr_locked() const
{
	uint32_t isr = 0;

	if (tx_pending_ < tx_fifo_depth)
		isr |= ISR_TXE;
	if (!tx_pending_)
		isr |= ISR_TXFE;
	if (tc_)
		isr |= ISR_TC;
	if (!rx_.empty() && enabled(CR1_RE))
		isr |= ISR_RXNE;
	return isr;
}

uint64_t uart::read(uint64_t offset, unsigned size)
{
	std::lock_guard<std::mutex> guard(lock_);

	switch (offset) {
	case CR1:
		return cr1_;
	case CR2:
		return cr2_;
	case CR3:
		return cr3_;
	case BRR:
		return brr_;
	case GTPR:
		return gtpr_;
	case RTOR:
		return rtor_;
	case PRESC:
		return presc_;
	case ISR: {
		uint32_t isr = isr_locked();

		// The poll is the model's clock: one character leaves the FIFO.
		if (tx_pending_ && --tx_pending_ == 0)
			tc_ = true;
		return isr;
	}
	case RDR: {
		if (rx_.empty() || !enabled(CR1_RE))
			return 0;
		uint8_t c = rx_.front();

		rx_.pop_front();
		return c;
	}
	default:
		return 0;
	}
}

void uart::write(uint64_t offset, unsigned size, uint64_t value)
{
	std::lock_guard<std::mutex> guard(lock_);
	uint32_t v = (uint32_t)value;

	switch (offset) {
	case CR1:
		cr1_ = v;
		break;
	case CR2:
		cr2_ = v;
		break;
	case CR3:
		cr3_ = v;
		break;
	case BRR:
		brr_ = v & 0xffff;
		break;
	case GTPR:
		gtpr_ = v & 0xffff;
		break;
	case RTOR:
		rtor_ = v;
		break;
	case PRESC:
		presc_ = v & 0xf;
		break;
	case RQR:
		if (v & RQR_RXFRQ)
			rx_.clear();
		break;
	case ICR:
		if (v & ICR_TCCF)
			tc_ = false;
		break;
	case TDR: {
		// A disabled transmitter or a full FIFO loses the write, as on the chip.
		if (!enabled(CR1_TE) || tx_pending_ >= tx_fifo_depth)
			break;
		char c = (char)(v & 0xff);

		tx_pending_++;
		tc_ = false;
		if (sink_)
			sink_(&c, 1);
		break;
	}
	default:
		break;
	}
}

void uart::inject_rx(const char *data, size_t len)
{
	std::lock_guard<std::mutex> guard(lock_);

	rx_.insert(rx_.end(), data, data + len);
}

}  // namespace sim
