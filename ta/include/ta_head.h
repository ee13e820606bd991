/*
 * The TA header: the first bytes of a TA's lowest loaded segment, read by
 * the loader (the flags it carries are in user_ta_header.h).
 */
#pragma once
#include <stdint.h>
#include <tee_api_types.h>
#include <user_ta_header.h>

/* Stacks of more than this are refused by the loader. */
#define TA_STACK_SIZE_MAX (1024u * 1024u)

struct ta_head {
	TEE_UUID uuid;
	uint32_t stack_size;
	uint32_t flags;
	uint64_t reserved;
};
