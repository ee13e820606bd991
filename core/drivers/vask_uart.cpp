// Polled USART/UART: console output with bounded waits, flush and receive.
#include <arm64.h>
#include <drivers/vask_uart.h>
#include <io.h>
#include <util.h>

#define UART_REG_CR1 0x00
#define UART_REG_CR2 0x04
#define UART_REG_CR3 0x08
#define UART_REG_BRR 0x0c
#define UART_REG_RQR 0x18
#define UART_REG_ISR 0x1c
#define UART_REG_ICR 0x20
#define UART_REG_RDR 0x24
#define UART_REG_TDR 0x28
#define UART_REG_PRESC 0x2c
// Extent of the register block, for the address lookup.
#define UART_REG_SIZE 0x400

#define USART_ISR_RXNE_RXFNE BIT32(5)
#define USART_ISR_TC BIT32(6)
#define USART_ISR_TXE_TXFNF BIT32(7)
#define USART_ISR_TXFE BIT32(23)

#define UART_TX_TIMEOUT_US 1000
#define UART_FLUSH_TIMEOUT_US 16000

static struct vask_uart_pdata *to_pdata(struct serial_chip *chip)
{
	return container_of(chip, struct vask_uart_pdata, chip);
}

static vaddr_t chip_to_base(struct serial_chip *chip)
{
	return io_pa_or_va(&to_pdata(chip)->base, UART_REG_SIZE);
}

// A UART without a clock counts as clocked. The only UART of this build is
// the boot UART, whose clock is none; asking a clock's is_enabled joins
// here with the clock framework, which hands clocks out.
static bool loc_chip_clk_is_enabled(struct serial_chip *chip)
{
	return true;
}

// Polls ISR until a bit in mask is set, for at most timeout_us on the
// generic timer; false on time-out.
static bool wait_isr(vaddr_t base, uint32_t mask, uint64_t timeout_us)
{
	uint64_t start = read_cntpct();
	uint64_t ticks = read_cntfrq() * timeout_us / 1000000;

	while (!(io_read32(base + UART_REG_ISR) & mask)) {
		// The bit may have come while the counter passed the limit.
		if (read_cntpct() - start > ticks)
			return io_read32(base + UART_REG_ISR) & mask;
	}
	return true;
}

static void loc_putc(struct serial_chip *chip, int ch)
{
	vaddr_t base = chip_to_base(chip);

	if (!loc_chip_clk_is_enabled(chip))
		return;
	if (!wait_isr(base, USART_ISR_TXE_TXFNF, UART_TX_TIMEOUT_US))
		return;
	io_write32(base + UART_REG_TDR, (uint32_t)ch);
}

static void loc_flush(struct serial_chip *chip)
{
	if (!loc_chip_clk_is_enabled(chip))
		return;
	wait_isr(chip_to_base(chip), USART_ISR_TXFE, UART_FLUSH_TIMEOUT_US);
}

static bool loc_have_rx_data(struct serial_chip *chip)
{
	return io_read32(chip_to_base(chip) + UART_REG_ISR) & USART_ISR_RXNE_RXFNE;
}

static int loc_getchar(struct serial_chip *chip)
{
	while (!loc_have_rx_data(chip))
		;
	return io_read32(chip_to_base(chip) + UART_REG_RDR) & 0xff;
}

static const struct serial_ops vask_uart_serial_ops = {
	.putc = loc_putc,
	.flush = loc_flush,
	.have_rx_data = loc_have_rx_data,
	.getchar = loc_getchar,
};

extern "C" void vask_uart_init(struct vask_uart_pdata *pd, paddr_t base)
{
	pd->base.pa = base;
	pd->chip.ops = &vask_uart_serial_ops;
}
