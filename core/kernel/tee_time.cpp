// The kernel's system time: the time source installed at boot.
#include <assert.h>
#include <initcall.h>
#include <kernel/tee_time.h>

struct time_source _time_source;

TEE_Result register_time_source(void)
{
	time_source_init();
	return TEE_SUCCESS;
}

initcall(register_time_source);

TEE_Result tee_time_get_sys_time(TEE_Time *time)
{
	// Init calls before register_time_source must not ask for the time.
	assert(_time_source.get_sys_time);
	return _time_source.get_sys_time(time);
}

uint32_t tee_time_get_sys_time_protection_level(void)
{
	return _time_source.protection_level;
}
