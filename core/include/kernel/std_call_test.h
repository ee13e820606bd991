// Standard-call functions that a test build of the kernel adds; the
// product image registers none.
#pragma once
#include <scattered_array.h>
#include <stdint.h>

struct std_call_test_service {
	uint32_t func_id;
	uint32_t (*handler)(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);
};

#define DECLARE_STD_CALL_TEST_SERVICE(id, fn) \
	SCATTERED_ARRAY_DEFINE_ITEM(std_call_test_services, struct std_call_test_service) = \
		{ .func_id = (id), .handler = (fn) }
