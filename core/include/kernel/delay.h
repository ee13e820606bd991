// Busy-wait delays and time-outs on the Arm generic counter: every wait on
// hardware polls through these.
//
// A deadline is a counter value. A poll reads its condition once more after
// the deadline has passed, so a caller that was descheduled (or interrupted)
// past the deadline while the hardware became ready does not report a false
// time-out. Usable in any context, with or without exceptions masked.
#pragma once
#include <arm64.h>
#include <io.h>
#include <stdbool.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <types_ext.h>
#include <util.h>

extern "C" {
// Spin for at least us microseconds, ms milliseconds. udelay(0) returns at
// the first look at the counter.
void udelay(uint32_t us);
void mdelay(uint32_t ms);
}

// Only the low 32 bits of CNTFRQ_EL0 hold the frequency.
static inline uint64_t delay_cnt_freq(void)
{
	return read_cntfrq() & UINT32_MAX;
}

// Counter ticks in at least us microseconds (a 32 x 32-bit product: no
// overflow in 64 bits).
static inline uint64_t delay_us_to_cnt(uint32_t us)
{
	return DIV_ROUND_UP((uint64_t)us * delay_cnt_freq(), UINT64_C(1000000));
}

static inline uint64_t delay_cnt_read(void)
{
	isb();
	return read_cntpct();
}

// The deadline timeout_us from now.
static inline uint64_t timeout_init_us(uint32_t timeout_us)
{
	return delay_cnt_read() + delay_us_to_cnt(timeout_us);
}

static inline bool timeout_elapsed(uint64_t deadline)
{
	return delay_cnt_read() > deadline;
}

// Calls cond() until it answers true or timeout_us has passed; after the
// deadline cond() is asked once more. TEE_SUCCESS or TEE_ERROR_TIMEOUT.
template <typename Cond>
static inline TEE_Result poll_timeout_us(uint32_t timeout_us, Cond cond)
{
	const uint64_t deadline = timeout_init_us(timeout_us);

	while (!cond()) {
		if (timeout_elapsed(deadline))
			return cond() ? TEE_SUCCESS : TEE_ERROR_TIMEOUT;
	}
	return TEE_SUCCESS;
}

// Waits until (io_read32(va) & mask) == expected, for at most timeout_us.
// The last value read goes to *value when value is not null.
static inline TEE_Result io_poll32_timeout_us(vaddr_t va, uint32_t mask, uint32_t expected,
					      uint32_t timeout_us, uint32_t *value = nullptr)
{
	uint32_t v = 0;
	TEE_Result res = poll_timeout_us(timeout_us, [&] {
		v = io_read32(va);
		return (v & mask) == expected;
	});

	if (value)
		*value = v;
	return res;
}
