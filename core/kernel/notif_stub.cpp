// Notification state until the notification module lands (issue #7
// replaces this file): no driver can raise a value yet, so nothing is ever
// pending and there is nothing to mask.
#include <kernel/notif.h>

void notif_deliver_atomic_event(enum notif_event ev)
{
}

TEE_Result notif_get_value(uint32_t *value, bool *value_valid, bool *value_pending)
{
	*value = 0;
	*value_valid = false;
	*value_pending = false;
	return TEE_ERROR_NO_DATA;
}

TEE_Result it_get_value(uint32_t *it_value, bool *it_valid, bool *it_pending)
{
	*it_value = 0;
	*it_valid = false;
	*it_pending = false;
	return TEE_ERROR_NO_DATA;
}

void it_set_mask(uint32_t it_value, bool masked)
{
}
