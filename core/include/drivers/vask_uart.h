// The SoC's USART/UART as a serial device.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include <drivers/serial.h>
#include <io.h>

struct clk;
struct pinctrl_state;

struct vask_uart_pdata {
	struct io_pa_va base;
	struct serial_chip chip;
	bool is_console;
	// Null until the clock framework hands one out: the boot UART of the
	// early console has none and counts as clocked.
	struct clk *clock;
	struct pinctrl_state *pinctrl;
	// Saved across low-power states that lose context.
	uint32_t brr;
	uint32_t presc;
	uint32_t cr1;
	uint32_t cr2;
	uint32_t cr3;
};

extern "C" {
// Points pd at the UART at physical address base, configured earlier by
// the boot stage: nothing is written to the hardware.
void vask_uart_init(struct vask_uart_pdata *pd, paddr_t base);
}
