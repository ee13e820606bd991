// Interrupt controllers, their handlers and the device tree's references
// to them. Handler lists change only at initialisation or with the line
// disabled; dispatch runs with native interrupts masked.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>
#include <tee_api_types.h>

// Trigger types of the device-tree binding.
#define IRQ_TYPE_NONE 0
#define IRQ_TYPE_EDGE_RISING 1
#define IRQ_TYPE_EDGE_FALLING 2
#define IRQ_TYPE_EDGE_BOTH 3
#define IRQ_TYPE_LEVEL_HIGH 4
#define IRQ_TYPE_LEVEL_LOW 8

// Target masks of raise_sgi and set_affinity: bits 7..0 list cores.
#define ITR_CPU_MASK_TO_OTHER_CPUS (1U << 30)
#define ITR_CPU_MASK_TO_THIS_CPU (1U << 31)

#define ITRF_TRIGGER_LEVEL (1U << 0)
#define ITRF_SHARED (1U << 1)

enum itr_return {
	ITRR_NONE = 0,
	ITRR_HANDLED = 1,
};

struct itr_chip;
struct itr_handler;

// add, enable, disable, mask and unmask are mandatory; the others may be
// null.
struct itr_ops {
	void (*add)(struct itr_chip *chip, size_t it, uint32_t type, uint32_t prio);
	void (*enable)(struct itr_chip *chip, size_t it);
	void (*disable)(struct itr_chip *chip, size_t it);
	void (*mask)(struct itr_chip *chip, size_t it);
	void (*unmask)(struct itr_chip *chip, size_t it);
	void (*raise_pi)(struct itr_chip *chip, size_t it);
	void (*raise_sgi)(struct itr_chip *chip, size_t it, uint32_t cpu_mask);
	void (*set_affinity)(struct itr_chip *chip, size_t it, uint8_t cpu_mask);
	void (*set_wake)(struct itr_chip *chip, size_t it, bool on);
};

struct itr_chip {
	const struct itr_ops *ops;
	const char *name;
	SLIST_HEAD(, itr_handler) handlers;
	// Decodes "interrupts" cells into a line (or -1), its type and priority.
	int (*dt_get_irq)(const uint32_t *properties, int count, uint32_t *type, uint32_t *prio);
};

struct itr_handler {
	size_t it;
	uint32_t flags;
	enum itr_return (*handler)(struct itr_handler *h);
	void *data;
	struct itr_chip *chip;
	SLIST_ENTRY(itr_handler) link;
};

// What an interrupt provider of the device tree answers for a reference.
struct itr_desc {
	struct itr_chip *chip;
	size_t itr_num;
};

typedef enum itr_return (*itr_handler_t)(struct itr_handler *h);
struct dt_pargs;
typedef TEE_Result (*dt_get_itr_func)(struct dt_pargs *args, void *data, struct itr_desc *desc);

extern "C" {
// TEE_ERROR_BAD_PARAMETERS unless chip, its ops and their mandatory
// operations exist; empties the handler list.
TEE_Result itr_chip_init(struct itr_chip *chip);
// Registers the main controller, once; panics if it is not a valid chip.
void interrupt_main_init(struct itr_chip *chip);
struct itr_chip *interrupt_get_main_chip(void);
// The main interrupt controller, or null before it is registered.
struct itr_chip *interrupt_get_main_chip_may_fail(void);

// Entry of a native interrupt (FIQ): the main controller's dispatch.
void interrupt_main_handler(void);
// Calls the handlers of one line; a line no handler takes is masked.
void interrupt_call_handlers(struct itr_chip *chip, size_t itr_num);

TEE_Result interrupt_configure(struct itr_chip *chip, size_t itr_num, uint32_t type,
			       uint32_t prio);
// Registers a caller-owned handler and configures its line. Shared and
// exclusive handlers never mix on one line (TEE_ERROR_GENERIC).
TEE_Result interrupt_add_configure_handler(struct itr_handler *hdl, uint32_t type,
					   uint32_t prio);
// Registers without configuring: the line was configured when looked up.
TEE_Result interrupt_add_handler(struct itr_handler *hdl);
TEE_Result interrupt_create_handler(struct itr_chip *chip, size_t itr_num,
				    itr_handler_t callback, void *priv, uint32_t flags,
				    struct itr_handler **out_hdl);
TEE_Result interrupt_alloc_add_conf_handler(struct itr_chip *chip, size_t itr_num,
					    itr_handler_t handler, uint32_t flags, void *data,
					    uint32_t type, uint32_t prio,
					    struct itr_handler **out_hdl);
// Unlinks the handler; the line is disabled unless another shared handler
// of it remains. The handler must be registered.
void interrupt_remove_handler(struct itr_handler *hdl);
void interrupt_remove_free_handler(struct itr_handler *hdl);

void interrupt_enable(struct itr_chip *chip, size_t itr_num);
void interrupt_disable(struct itr_chip *chip, size_t itr_num);
void interrupt_mask(struct itr_chip *chip, size_t itr_num);
void interrupt_unmask(struct itr_chip *chip, size_t itr_num);
bool interrupt_can_raise_pi(struct itr_chip *chip);
bool interrupt_can_raise_sgi(struct itr_chip *chip);
bool interrupt_can_set_affinity(struct itr_chip *chip);
// Makes interrupt itr_num pending; the chip must be able to.
void interrupt_raise_pi(struct itr_chip *chip, size_t itr_num);
// Raises a software-generated interrupt; the chip must be able to.
void interrupt_raise_sgi(struct itr_chip *chip, size_t itr_num, uint32_t cpu_mask);
// Routes a line; the chip must be able to.
void interrupt_set_affinity(struct itr_chip *chip, size_t itr_num, uint8_t cpu_mask);
// Nothing for a chip without wake-up control.
void interrupt_set_wake(struct itr_chip *chip, size_t itr_num, bool on);

// A device-tree provider of interrupts on node.
TEE_Result interrupt_register_provider(const void *fdt, int node, dt_get_itr_func dt_get_itr,
				       void *data);
// The controller and line of a device's interrupt index (from
// "interrupts-extended", or "interrupts" against the nearest
// "interrupt-parent"), or of its interrupt named in "interrupt-names".
TEE_Result interrupt_dt_get_by_index(const void *fdt, int node, uint32_t index,
				     struct itr_chip **chip, size_t *itr_num);
TEE_Result interrupt_dt_get_by_name(const void *fdt, int node, const char *name,
				    struct itr_chip **chip, size_t *itr_num);
// The node's first interrupt as the main chip decodes its "interrupts",
// with its trigger type and priority; -1 (DT_INFO_INVALID_INTERRUPT) when
// there is no main chip, no decoder or no property.
int dt_get_irq_type_prio(const void *fdt, int node, uint32_t *type, uint32_t *prio);
}
