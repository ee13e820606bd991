// The Arm generic counter as the kernel's time source.
#include <arm64.h>
#include <assert.h>
#include <kernel/tee_time.h>

TEE_Result arm_cntpct_get_sys_time(TEE_Time *time)
{
	uint64_t cnt = 0;
	uint64_t freq = 0;

	isb();
	cnt = read_cntpct();
	freq = read_cntfrq() & UINT32_MAX;
	assert(freq);

	time->seconds = (uint32_t)(cnt / freq);
	// Scaled before the division: with freq / 1000 as divisor a frequency
	// that is not a multiple of 1000 reaches 1000 ms and more.
	time->millis = (uint32_t)((cnt % freq) * 1000 / freq);
	return TEE_SUCCESS;
}

void time_source_init(void)
{
	_time_source = (struct time_source){
		.name = "arm cntpct",
		.protection_level = 1000,
		.get_sys_time = arm_cntpct_get_sys_time,
	};
}
