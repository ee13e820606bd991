// Function identifiers of the test build's interrupt and power services.
#pragma once

// TEST_STD_ITR_OP(op, arg): answers the op's result.
#define TEST_STD_ITR_OP 0x3200ff70U
#define TEST_ITR_HOOK 1U	// handler on SPI arg (configured, enabled), answers 0
#define TEST_ITR_COUNT 2U	// times it ran
#define TEST_ITR_LAST_CORE 3U	// the core it last ran on
#define TEST_ITR_WAIT 4U	// waits up to arg ms for it to run, answers its count
#define TEST_ITR_PANIC 5U	// panics
#define TEST_ITR_PM_FAIL 6U	// registers a driver PM callback whose suspend fails
#define TEST_ITR_SEND_NOTIF 7U	// notif_send_async(arg)

#define TEST_ITR_LINE 77U
