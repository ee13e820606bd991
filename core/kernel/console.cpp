// The console layer: one serial device, chosen at boot and from the device tree.
#include <stdlib.h>
#include <string.h>
#include <console.h>
#include <drivers/serial.h>
#include <kernel/dt.h>
#include <kernel/panic.h>
#include <libfdt.h>
#include <trace.h>

static struct serial_chip *serial_console;

extern "C" void console_putc(int ch)
{
	if (!serial_console)
		return;
	if (ch == '\n')
		serial_console->ops->putc(serial_console, '\r');
	serial_console->ops->putc(serial_console, ch);
}

extern "C" void console_flush(void)
{
	if (serial_console && serial_console->ops->flush)
		serial_console->ops->flush(serial_console);
}

extern "C" void register_serial_console(struct serial_chip *chip)
{
	serial_console = chip;
}

// Heap copy of the first len bytes of s (or fewer, up to a NUL): tree
// properties need not be terminated.
static char *dup_bounded(const char *s, size_t len)
{
	size_t n = strnlen(s, len);
	char *p = (char *)malloc(n + 1);

	if (p) {
		memcpy(p, s, n);
		p[n] = '\0';
	}
	return p;
}

extern "C" TEE_Result get_console_node_from_dt(void *fdt, int *offs_out, char **path_out,
					       char **params_out)
{
	const char *prop = NULL;
	int prop_len = 0;
	int offs = 0;

	if (!fdt)
		return TEE_ERROR_ITEM_NOT_FOUND;

	offs = fdt_path_offset(fdt, "/secure-chosen");
	if (offs < 0)
		offs = fdt_path_offset(fdt, "/chosen");
	if (offs < 0)
		return TEE_ERROR_ITEM_NOT_FOUND;

	prop = (const char *)fdt_getprop(fdt, offs, "stdout-path", &prop_len);
	if (!prop || prop_len <= 0) {
		IMSG("Switching off console");
		register_serial_console(NULL);
		return TEE_ERROR_ITEM_NOT_FOUND;
	}

	char *stdout_path = dup_bounded(prop, (size_t)prop_len);

	if (!stdout_path)
		panic();

	char *params = strchr(stdout_path, ':');

	if (params)
		*params++ = '\0';

	const char *path = fdt_get_alias(fdt, stdout_path);

	if (!path)
		path = stdout_path;

	TEE_Result res = TEE_SUCCESS;
	char *path_copy = NULL;
	char *params_copy = NULL;

	offs = fdt_path_offset(fdt, path);
	if (offs < 0) {
		res = TEE_ERROR_GENERIC;
		goto out;
	}
	if (path_out) {
		path_copy = dup_bounded(path, strlen(path));
		if (!path_copy) {
			res = TEE_ERROR_OUT_OF_MEMORY;
			goto out;
		}
	}
	if (params_out && params) {
		params_copy = dup_bounded(params, strlen(params));
		if (!params_copy) {
			free(path_copy);
			res = TEE_ERROR_OUT_OF_MEMORY;
			goto out;
		}
	}

	if (offs_out)
		*offs_out = offs;
	if (path_out)
		*path_out = path_copy;
	if (params_out)
		*params_out = params_copy;
out:
	free(stdout_path);
	return res;
}

// The console device maker of the node's driver, when it has one: only
// UART drivers carry a serial_driver, and this build's UART driver carries
// none (its probe registers the console itself).
static const struct serial_driver *console_serial_driver(const void *fdt, int offs)
{
	const struct dt_driver *drv = dt_find_compatible_driver(fdt, offs);

	if (!drv || drv->type != DT_DRIVER_UART)
		return NULL;
	return (const struct serial_driver *)drv->driver;
}

extern "C" void configure_console_from_dt(void)
{
	void *fdt = get_dt();
	char *path = NULL;
	char *params = NULL;
	int offs = 0;

	if (get_console_node_from_dt(fdt, &offs, &path, &params))
		return;

	const struct serial_driver *sdrv = console_serial_driver(fdt, offs);

	if (sdrv) {
		struct serial_chip *dev = sdrv->dev_alloc();

		if (dev) {
			console_flush();
			if (sdrv->dev_init(dev, fdt, offs, params) < 0) {
				sdrv->dev_free(dev);
			} else {
				IMSG("Switching console to device: %s", path);
				register_serial_console(dev);
			}
		}
	}

	free(path);
	free(params);
}
