// Standard-call services of the test build that drive the interrupt
// framework and the power-management callbacks from inside the kernel.
#include <arm64.h>
#include <kernel/interrupt.h>
#include <kernel/misc.h>
#include <kernel/notif.h>
#include <kernel/panic.h>
#include <kernel/pm.h>
#include <kernel/std_call_test.h>
#include <kernel/thread.h>
#include <mirel_smc.h>
#include <atomic>

#include "itr_services.h"

// One handler and one dispatcher share the counters here: count_itr updates them in interrupt
// context, possibly on another core, while itr_op reads them from a thread, hence the atomics.
// TEST_ITR_HOOK has to come before the count, core and wait operations mean anything.
static std::atomic<uint32_t> itr_count;
static std::atomic<uint32_t> itr_core;
static struct itr_handler *itr_hdl;

static enum itr_return count_itr(struct itr_handler *h)
{
	// Stored before the count, so whoever sees the new count also finds its core.
	itr_core = (uint32_t)get_core_pos();
	itr_count++;
	return ITRR_HANDLED;
}

static TEE_Result failing_suspend(enum pm_op op, uint32_t hint,
				  const struct pm_callback_handle *h)
{
	return op == PM_OP_SUSPEND ? TEE_ERROR_BUSY : TEE_SUCCESS;
}

static uint32_t itr_op(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	switch (a1) {
	case TEST_ITR_HOOK: {
		struct itr_chip *chip = interrupt_get_main_chip();

		if (!itr_hdl && interrupt_alloc_add_conf_handler(chip, a2, count_itr, 0, NULL, 0, 0,
								 &itr_hdl))
			return 1;
		interrupt_enable(chip, a2);
		return 0;
	}
	case TEST_ITR_COUNT:
		return itr_count;
	case TEST_ITR_LAST_CORE:
		return itr_core;
	case TEST_ITR_WAIT: {
		// Native interrupts stay unmasked on a standard call's thread.
		uint32_t start = itr_count;
		// Ticks per millisecond times a2: at 62.5 MHz, 100 ms is 6250000 ticks. On timeout the
		// count comes back unchanged.
		uint64_t end = read_cntpct() + read_cntfrq() / 1000 * a2;

		while (itr_count == start && read_cntpct() < end)
			;
		return itr_count;
	}
	case TEST_ITR_PANIC:
		panic("test panic");
	case TEST_ITR_PM_FAIL: {
		// Static because the registered handle must outlive this call.
		static struct pm_callback_handle h = PM_CALLBACK_HANDLE_INITIALIZER(
			failing_suspend, NULL, PM_CB_ORDER_DRIVER, "test-failing");

		register_pm_cb(&h);
		return 0;
	}
	case TEST_ITR_SEND_NOTIF:
		notif_send_async(a2);
		return 0;
	default:
		return 0xffff;
	}
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_ITR_OP, itr_op);
