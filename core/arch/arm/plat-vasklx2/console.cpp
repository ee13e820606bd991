// Early console: the boot UART, before the device tree is read.
#include <conf.h>
#include <console.h>
#include <drivers/vask_uart.h>
#include <platform_config.h>
#include <trace.h>

static struct vask_uart_pdata console_data;

extern "C" void console_init(void)
{
	console_data.clock = NULL;
	vask_uart_init(&console_data, UART2_BASE);
	register_serial_console(&console_data.chip);
	IMSG("Early console on UART#%u", CFG_VASK_EARLY_CONSOLE_UART);
}
