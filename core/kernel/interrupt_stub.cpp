// Interrupt framework until the GIC driver lands (issue #19 replaces this
// file): no controller is registered, so there is no main chip and no
// native interrupt can be raised.
#include <kernel/interrupt.h>

struct itr_chip *interrupt_get_main_chip_may_fail(void)
{
	return NULL;
}

bool interrupt_can_raise_sgi(struct itr_chip *chip)
{
	return false;
}

void interrupt_raise_sgi(struct itr_chip *chip, size_t it, uint32_t cpu_mask)
{
}

bool interrupt_can_raise_pi(struct itr_chip *chip)
{
	return false;
}

void interrupt_raise_pi(struct itr_chip *chip, size_t it)
{
}

void interrupt_main_handler(void)
{
}

// Without a main chip no node's interrupt can be decoded.
int dt_get_irq_type_prio(const void *fdt, int node, uint32_t *type, uint32_t *prio)
{
	return -1;
}
