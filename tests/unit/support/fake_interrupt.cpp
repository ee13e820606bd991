// Host stand-in for the interrupt framework in device-tree tests: no
// controller is registered, so no node's interrupt decodes.
#include <kernel/dt.h>
#include <kernel/interrupt.h>

int dt_get_irq_type_prio(const void *fdt, int node, uint32_t *type, uint32_t *prio)
{
	return DT_INFO_INVALID_INTERRUPT;
}
