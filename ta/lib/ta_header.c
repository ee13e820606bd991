// The TA header and heap of one TA, from the values of its build
// (ta_config.h, written by mirel_ta()).
#include <stddef.h>
#include <stdint.h>
#include <ta_config.h>
#include <ta_kit.h>

__attribute__((section(".ta_head"), used))
const struct ta_head ta_head = {
	.uuid = TA_UUID,
	.stack_size = TA_STACK_SIZE,
	.flags = TA_FLAGS,
};

__attribute__((aligned(16))) uint8_t ta_heap[TA_DATA_SIZE];
const size_t ta_heap_size = TA_DATA_SIZE;
