// The early console end to end: console_init, the UART driver's polling and
// the board's USART model, joined by a stand-in for the MMIO accessors.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <arm64.h>
#include <console.h>
#include <drivers/vask_uart.h>
#include <io.h>
#include <trace.h>

#include "../../sim/devices/uart.h"
#include "fake_thread.h"

namespace {

constexpr uint64_t uart_pa = 0x400e0000;

sim::uart *model;
// When set, ISR reads as this value instead of the model's.
bool isr_stuck;
uint64_t counter;
uint64_t tdr_writes;

}  // namespace

// The MMU is off for the early console: the address is the physical one,
// and every access goes to the model. The counter runs at 1 MHz and
// advances one tick per read, so time-outs are counted in reads.
extern "C" vaddr_t io_pa_or_va(struct io_pa_va *p, size_t len)
{
	return (vaddr_t)p->pa;
}

extern "C" uint64_t arch_read_sysreg(enum arch_sysreg reg)
{
	if (reg == ARCH_CNTFRQ_EL0)
		return 1000000;
	if (reg == ARCH_CNTPCT_EL0)
		return counter++;
	return 0;
}

extern "C" uint64_t arch_mmio_read(uintptr_t va, unsigned int size)
{
	uint64_t offs = va - uart_pa;

	if (offs == sim::uart::ISR && isr_stuck)
		return 0;
	return model->read(offs, size);
}

extern "C" void arch_mmio_write(uintptr_t va, unsigned int size, uint64_t val)
{
	if (va - uart_pa == sim::uart::TDR)
		tdr_writes++;
	model->write(va - uart_pa, size, val);
}

namespace {

class UartConsole : public testing::Test {
protected:
	void SetUp() override
	{
		fake::reset();
		fake::board().mmu_enabled = false;
		model = &uart;
		isr_stuck = false;
		console_init();
		counter = 0;
		tdr_writes = 0;
		wire.clear();
	}
	void TearDown() override
	{
		register_serial_console(nullptr);
		model = nullptr;
	}

	std::string wire;
	sim::uart uart{ [this](const char *d, size_t n) { wire.append(d, n); } };
};

TEST_F(UartConsole, EarlyConsoleLineReachesTheBoard)
{
	console_init();
	IMSG("x\ny");
	EXPECT_EQ(wire, "I/TC: Early console on UART#2\r\nI/TC: x\r\ny\r\n");
}

TEST_F(UartConsole, StuckTransmitterDropsAfterTimeouts)
{
	isr_stuck = true;
	uint64_t start = counter;

	console_putc('a');
	// One millisecond of polling, then the character is dropped.
	EXPECT_EQ(tdr_writes, 0u);
	EXPECT_GE(counter - start, 1000u);
	EXPECT_LT(counter - start, 1100u);

	start = counter;
	console_flush();
	EXPECT_GE(counter - start, 16000u);
	EXPECT_LT(counter - start, 16100u);
	EXPECT_EQ(wire, "");
}

TEST_F(UartConsole, DisabledTransmitterLosesWrites)
{
	uart.write(sim::uart::CR1, 4, sim::uart::CR1_UE | sim::uart::CR1_RE);
	console_putc('a');
	EXPECT_EQ(tdr_writes, 1u);
	EXPECT_EQ(wire, "");
}

TEST_F(UartConsole, FifoDrainsAsTheDriverPolls)
{
	for (int i = 0; i < 8; i++)
		uart.write(sim::uart::TDR, 4, 'a' + i);
	// A write to a full FIFO is lost.
	uart.write(sim::uart::TDR, 4, 'z');
	uint32_t isr = (uint32_t)uart.read(sim::uart::ISR, 4);

	EXPECT_FALSE(isr & sim::uart::ISR_TXE);
	EXPECT_FALSE(isr & sim::uart::ISR_TXFE);
	EXPECT_FALSE(isr & sim::uart::ISR_TC);
	console_flush();
	isr = (uint32_t)uart.read(sim::uart::ISR, 4);
	EXPECT_TRUE(isr & sim::uart::ISR_TXFE);
	EXPECT_TRUE(isr & sim::uart::ISR_TC);
	EXPECT_EQ(wire, "abcdefgh");
}

TEST_F(UartConsole, ReceivesInjectedInput)
{
	struct vask_uart_pdata pd = { };

	vask_uart_init(&pd, uart_pa);
	struct serial_chip *chip = &pd.chip;

	EXPECT_FALSE(chip->ops->have_rx_data(chip));
	uart.inject_rx("hi", 2);
	EXPECT_TRUE(chip->ops->have_rx_data(chip));
	EXPECT_EQ(chip->ops->getchar(chip), 'h');
	EXPECT_EQ(chip->ops->getchar(chip), 'i');
	EXPECT_FALSE(chip->ops->have_rx_data(chip));
}

}  // namespace
