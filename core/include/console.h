// The kernel console: one registered serial device.
#pragma once
#include <tee_api_types.h>

struct serial_chip;

extern "C" {
// Platform hook: registers the boot UART before the device tree is read.
void console_init(void);
// Sends ch, preceding a line feed by a carriage return; dropped without a
// console.
void console_putc(int ch);
void console_flush(void);
// Replaces the console; null unregisters it.
void register_serial_console(struct serial_chip *chip);

// The console node named by "stdout-path" of /secure-chosen or /chosen.
// On success stores the node offset, a heap copy of the node path and a heap
// copy of the parameters after ':' (null without one), each only when its
// out-pointer is given; the caller frees the copies. A chosen node without
// "stdout-path" switches the console off.
TEE_Result get_console_node_from_dt(void *fdt, int *offs_out, char **path_out,
				    char **params_out);
void configure_console_from_dt(void);
}
