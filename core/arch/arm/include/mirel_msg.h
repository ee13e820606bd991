// The message block shared with the normal world: a 32-byte header, then
// 32-byte parameters. Little-endian, 8-byte aligned.
#pragma once
#include <stdint.h>

// The low two bits give the direction (1 in, 2 out, 3 both) and the bits above them the kind of
// memory reference: 0x5 is 4 + 1, 0xa is 8 + 2.
#define MIREL_MSG_ATTR_TYPE_NONE 0x0
#define MIREL_MSG_ATTR_TYPE_VALUE_INPUT 0x1
#define MIREL_MSG_ATTR_TYPE_VALUE_OUTPUT 0x2
#define MIREL_MSG_ATTR_TYPE_VALUE_INOUT 0x3
#define MIREL_MSG_ATTR_TYPE_RMEM_INPUT 0x5
#define MIREL_MSG_ATTR_TYPE_RMEM_OUTPUT 0x6
#define MIREL_MSG_ATTR_TYPE_RMEM_INOUT 0x7
// Same values as RMEM, so attr alone cannot tell whether u.rmem or u.fmem is meant; both sides
// must already agree on which one is in use.
#define MIREL_MSG_ATTR_TYPE_FMEM_INPUT MIREL_MSG_ATTR_TYPE_RMEM_INPUT
#define MIREL_MSG_ATTR_TYPE_FMEM_OUTPUT MIREL_MSG_ATTR_TYPE_RMEM_OUTPUT
#define MIREL_MSG_ATTR_TYPE_FMEM_INOUT MIREL_MSG_ATTR_TYPE_RMEM_INOUT
#define MIREL_MSG_ATTR_TYPE_TMEM_INPUT 0x9
#define MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT 0xa
#define MIREL_MSG_ATTR_TYPE_TMEM_INOUT 0xb
#define MIREL_MSG_ATTR_TYPE_MASK 0xffULL
#define MIREL_MSG_ATTR_META (1ULL << 8)
#define MIREL_MSG_ATTR_NONCONTIG (1ULL << 9)
#define MIREL_MSG_ATTR_CACHE_SHIFT 16
// Applies after shifting right by MIREL_MSG_ATTR_CACHE_SHIFT, so the field is bits 16 to 18 of
// attr.
#define MIREL_MSG_ATTR_CACHE_MASK 0x7ULL
#define MIREL_MSG_ATTR_CACHE_PREDEFINED 0

// These numbers overlap the RPC commands below: 6 is DO_BOTTOM_HALF here but SHM_ALLOC there, so
// cmd only has meaning once the kind of message is known.
#define MIREL_MSG_CMD_OPEN_SESSION 0
#define MIREL_MSG_CMD_INVOKE_COMMAND 1
#define MIREL_MSG_CMD_CLOSE_SESSION 2
#define MIREL_MSG_CMD_CANCEL 3
#define MIREL_MSG_CMD_REGISTER_SHM 4
#define MIREL_MSG_CMD_UNREGISTER_SHM 5
#define MIREL_MSG_CMD_DO_BOTTOM_HALF 6
#define MIREL_MSG_CMD_STOP_ASYNC_NOTIF 7

#define MIREL_MSG_NONCONTIG_PAGE_SIZE 4096
#define MIREL_MSG_FMEM_INVALID_GLOBAL_ID 0xffffffffffffffffULL

// RPC commands of the argument area's `cmd`.
#define MIREL_RPC_CMD_LOAD_TA 0
#define MIREL_RPC_CMD_RPMB 1
#define MIREL_RPC_CMD_FS 2
#define MIREL_RPC_CMD_GET_TIME 3
#define MIREL_RPC_CMD_NOTIFICATION 4
#define MIREL_RPC_CMD_SUSPEND 5
#define MIREL_RPC_CMD_SHM_ALLOC 6
#define MIREL_RPC_CMD_SHM_FREE 7
#define MIREL_RPC_CMD_SOCKET 10
#define MIREL_RPC_CMD_SUPP_PLUGIN 12

#define MIREL_RPC_NOTIFICATION_WAIT 0
#define MIREL_RPC_NOTIFICATION_SEND 1

#define MIREL_RPC_SHM_TYPE_APPL 0
#define MIREL_RPC_SHM_TYPE_KERNEL 1
#define MIREL_RPC_SHM_TYPE_GLOBAL 2

struct mirel_msg_param_tmem {
	uint64_t buf_ptr;
	uint64_t size;
	uint64_t shm_ref;
};

struct mirel_msg_param_rmem {
	uint64_t offs;
	uint64_t size;
	uint64_t shm_ref;
};

// The offset is split 32 + 16 bits to leave room for internal_offs; size and the last field stay
// at bytes 8 and 16, as in the other memory layouts.
struct mirel_msg_param_fmem {
	uint32_t offs_low;
	uint16_t offs_high;
	uint16_t internal_offs;
	uint64_t size;
	uint64_t global_id;
};

struct mirel_msg_param_value {
	uint64_t a;
	uint64_t b;
	uint64_t c;
};

// Each union member is 24 bytes, which with attr makes 32.
struct mirel_msg_param {
	uint64_t attr;
	union {
		struct mirel_msg_param_tmem tmem;
		struct mirel_msg_param_rmem rmem;
		struct mirel_msg_param_fmem fmem;
		struct mirel_msg_param_value value;
	} u;
};

struct mirel_msg_arg {
	uint32_t cmd;
	uint32_t func;
	uint32_t session;
	uint32_t cancel_id;
	uint32_t pad;
	uint32_t ret;
	uint32_t ret_origin;
	uint32_t num_params;
	struct mirel_msg_param params[];
};

#define MIREL_MSG_GET_ARG_SIZE(num_params) \
	(sizeof(struct mirel_msg_arg) + sizeof(struct mirel_msg_param) * (num_params))
// (4096 - 32) / 32 = 127 parameters, which fill one 4 KiB page exactly.
#define MIREL_MSG_MAX_NUM_PARAMS ((4096 - sizeof(struct mirel_msg_arg)) / sizeof(struct mirel_msg_param))

// Both worlds read this layout, so a field that changes either size must stop the build.
static_assert(sizeof(struct mirel_msg_arg) == 32, "message header");
static_assert(sizeof(struct mirel_msg_param) == 32, "message parameter");
