// Busy-wait delays on the generic counter.
#include <kernel/delay.h>

static void delay_spin_cnt(uint64_t ticks)
{
	const uint64_t target = delay_cnt_read() + ticks;

	while (delay_cnt_read() < target)
		;
}

void udelay(uint32_t us)
{
	delay_spin_cnt(delay_us_to_cnt(us));
}

// In ticks directly: ms × 1000 in 32 bits would wrap above 71 minutes.
void mdelay(uint32_t ms)
{
	delay_spin_cnt(DIV_ROUND_UP((uint64_t)ms * delay_cnt_freq(), UINT64_C(1000)));
}
