// Serial devices that can carry the console.
#pragma once
#include <stdbool.h>

struct serial_chip;

// Operations in slot order; a null slot is an absent operation.
struct serial_ops {
	void (*putc)(struct serial_chip *chip, int ch);
	void (*flush)(struct serial_chip *chip);
	bool (*have_rx_data)(struct serial_chip *chip);
	int (*getchar)(struct serial_chip *chip);
};

// Embedded in a driver's own record; the driver finds itself with
// container_of.
struct serial_chip {
	const struct serial_ops *ops;
};

// Lets the console layer create a console device for a UART node.
struct serial_driver {
	struct serial_chip *(*dev_alloc)(void);
	// Negative on failure.
	int (*dev_init)(struct serial_chip *dev, const void *fdt, int offset,
			const char *params);
	void (*dev_free)(struct serial_chip *dev);
};
