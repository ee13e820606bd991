// RPC from a kernel thread to the normal world's driver and supplicant.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <types_ext.h>
#include <mirel_msg.h>

struct mobj;

#define THREAD_RPC_MAX_NUM_PARAMS 4

enum thread_param_attr {
	THREAD_PARAM_ATTR_NONE = 0,
	THREAD_PARAM_ATTR_VALUE_IN,
	THREAD_PARAM_ATTR_VALUE_OUT,
	THREAD_PARAM_ATTR_VALUE_INOUT,
	THREAD_PARAM_ATTR_MEMREF_IN,
	THREAD_PARAM_ATTR_MEMREF_OUT,
	THREAD_PARAM_ATTR_MEMREF_INOUT,
};

struct thread_param_value {
	uint64_t a;
	uint64_t b;
	uint64_t c;
};

struct thread_param_memref {
	size_t offs;
	size_t size;
	struct mobj *mobj;
};

struct thread_param {
	enum thread_param_attr attr;
	union {
		struct thread_param_value value;
		struct thread_param_memref memref;
	} u;
};

#define THREAD_PARAM_VALUE(_direction, _a, _b, _c) \
	(struct thread_param){ .attr = THREAD_PARAM_ATTR_VALUE_##_direction, \
			       .u = { .value = { .a = (_a), .b = (_b), .c = (_c) } } }
#define THREAD_PARAM_MEMREF(_direction, _mobj, _offs, _size) \
	(struct thread_param){ .attr = THREAD_PARAM_ATTR_MEMREF_##_direction, \
			       .u = { .memref = { .offs = (_offs), .size = (_size), .mobj = (_mobj) } } }

enum thread_shm_type {
	THREAD_SHM_TYPE_APPLICATION = 0,
	THREAD_SHM_TYPE_KERNEL_PRIVATE = 1,
	THREAD_SHM_TYPE_GLOBAL = 2,
};

enum thread_shm_cache_user {
	THREAD_SHM_CACHE_USER_SOCKET = 0,
	THREAD_SHM_CACHE_USER_FS = 1,
	THREAD_SHM_CACHE_USER_I2C = 2,
};

extern "C" {
// Sends RPC command cmd with up to four parameters; answers the result the
// normal world wrote, or TEE_ERROR_BAD_PARAMETERS / TEE_ERROR_OUT_OF_MEMORY
// when the request could not be built. Output values and sizes are copied
// back into params. Only from a thread.
TEE_Result thread_rpc_cmd(uint32_t cmd, size_t num_params, struct thread_param *params);

struct mobj *thread_rpc_alloc_payload(size_t size);
struct mobj *thread_rpc_alloc_kernel_payload(size_t size);
struct mobj *thread_rpc_alloc_global_payload(size_t size);
void thread_rpc_free_payload(struct mobj *mobj);
void thread_rpc_free_kernel_payload(struct mobj *mobj);
void thread_rpc_free_global_payload(struct mobj *mobj);
void *thread_rpc_shm_cache_alloc(enum thread_shm_cache_user user, enum thread_shm_type shm_type,
				 size_t size, struct mobj **mobj);
void thread_rpc_shm_cache_clear(struct thread_shm_cache *cache);

TEE_Result thread_rpc_ocall2_prepare(void **prev_rpc_arg);
bool thread_rpc_ocall2_cmd(uint32_t words[2]);
void thread_rpc_ocall2_unprepare(void *prev_rpc_arg);
}
