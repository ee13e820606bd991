// The normal world's client library: the GlobalPlatform TEE Client API over
// the driver model. A context is bound to one of the board's cores; shared
// memory lives in the driver's pool, and temporary buffers travel in it as
// page lists for the length of one call.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim::nw {
class driver;
// Makes d the TEE device that contexts connect to; null removes it. The
// device names are "mirel" (core 0) and "mirel@N" (core N); a null name
// is "mirel".
void teec_attach_device(driver *d);
} // namespace sim::nw

typedef uint32_t TEEC_Result;

#define TEEC_CONFIG_PAYLOAD_REF_COUNT 4
#define TEEC_CONFIG_SHAREDMEM_MAX_SIZE (32u << 20)

#define TEEC_SUCCESS 0x00000000
#define TEEC_ERROR_GENERIC 0xFFFF0000
#define TEEC_ERROR_ACCESS_DENIED 0xFFFF0001
#define TEEC_ERROR_CANCEL 0xFFFF0002
#define TEEC_ERROR_ACCESS_CONFLICT 0xFFFF0003
#define TEEC_ERROR_EXCESS_DATA 0xFFFF0004
#define TEEC_ERROR_BAD_FORMAT 0xFFFF0005
#define TEEC_ERROR_BAD_PARAMETERS 0xFFFF0006
#define TEEC_ERROR_BAD_STATE 0xFFFF0007
#define TEEC_ERROR_ITEM_NOT_FOUND 0xFFFF0008
#define TEEC_ERROR_NOT_IMPLEMENTED 0xFFFF0009
#define TEEC_ERROR_NOT_SUPPORTED 0xFFFF000A
#define TEEC_ERROR_NO_DATA 0xFFFF000B
#define TEEC_ERROR_OUT_OF_MEMORY 0xFFFF000C
#define TEEC_ERROR_BUSY 0xFFFF000D
#define TEEC_ERROR_COMMUNICATION 0xFFFF000E
#define TEEC_ERROR_SECURITY 0xFFFF000F
#define TEEC_ERROR_SHORT_BUFFER 0xFFFF0010
#define TEEC_ERROR_EXTERNAL_CANCEL 0xFFFF0011
#define TEEC_ERROR_TARGET_DEAD 0xFFFF3024

#define TEEC_ORIGIN_API 0x00000001
#define TEEC_ORIGIN_COMMS 0x00000002
#define TEEC_ORIGIN_TEE 0x00000003
#define TEEC_ORIGIN_TRUSTED_APP 0x00000004

#define TEEC_MEM_INPUT 0x00000001
#define TEEC_MEM_OUTPUT 0x00000002

#define TEEC_NONE 0x0
#define TEEC_VALUE_INPUT 0x1
#define TEEC_VALUE_OUTPUT 0x2
#define TEEC_VALUE_INOUT 0x3
#define TEEC_MEMREF_TEMP_INPUT 0x5
#define TEEC_MEMREF_TEMP_OUTPUT 0x6
#define TEEC_MEMREF_TEMP_INOUT 0x7
#define TEEC_MEMREF_WHOLE 0xC
#define TEEC_MEMREF_PARTIAL_INPUT 0xD
#define TEEC_MEMREF_PARTIAL_OUTPUT 0xE
#define TEEC_MEMREF_PARTIAL_INOUT 0xF

#define TEEC_PARAM_TYPES(p0, p1, p2, p3) \
	((uint32_t)(p0) | (uint32_t)(p1) << 4 | (uint32_t)(p2) << 8 | (uint32_t)(p3) << 12)
#define TEEC_PARAM_TYPE_GET(t, i) (((t) >> ((i) * 4)) & 0xF)

#define TEEC_LOGIN_PUBLIC 0x00000000
#define TEEC_LOGIN_USER 0x00000001
#define TEEC_LOGIN_GROUP 0x00000002
#define TEEC_LOGIN_APPLICATION 0x00000004
#define TEEC_LOGIN_USER_APPLICATION 0x00000005
#define TEEC_LOGIN_GROUP_APPLICATION 0x00000006

typedef struct {
	uint32_t timeLow;
	uint16_t timeMid;
	uint16_t timeHiAndVersion;
	uint8_t clockSeqAndNode[8];
} TEEC_UUID;

typedef struct {
	// The device this context talks to, and the core its calls go to.
	sim::nw::driver *imp_driver;
	unsigned imp_core;
} TEEC_Context;

typedef struct {
	TEEC_Context *imp_ctx;
	uint32_t imp_session_id;
} TEEC_Session;

typedef struct {
	void *buffer;
	size_t size;
	uint32_t flags;
	// The pool's buffer behind it (its cookie names it to the kernel)
	// and, for registered application memory, the pool copy that the
	// calls exchange with the application's buffer.
	TEEC_Context *imp_ctx;
	uint64_t imp_cookie;
	bool imp_shadowed;
	bool imp_registered;
} TEEC_SharedMemory;

typedef struct {
	void *buffer;
	size_t size;
} TEEC_TempMemoryReference;

typedef struct {
	TEEC_SharedMemory *parent;
	size_t size;
	size_t offset;
} TEEC_RegisteredMemoryReference;

typedef struct {
	uint32_t a;
	uint32_t b;
} TEEC_Value;

typedef union {
	TEEC_TempMemoryReference tmpref;
	TEEC_RegisteredMemoryReference memref;
	TEEC_Value value;
} TEEC_Parameter;

typedef struct {
	uint32_t started;
	uint32_t paramTypes;
	TEEC_Parameter params[TEEC_CONFIG_PAYLOAD_REF_COUNT];
	// The session whose command runs, for a cancellation from another
	// thread; none while an open is under way (the kernel cancels by
	// session) or once the call has ended.
	TEEC_Session *imp_session;
} TEEC_Operation;

TEEC_Result TEEC_InitializeContext(const char *name, TEEC_Context *context);
void TEEC_FinalizeContext(TEEC_Context *context);
TEEC_Result TEEC_OpenSession(TEEC_Context *context, TEEC_Session *session,
			     const TEEC_UUID *destination, uint32_t connectionMethod,
			     const void *connectionData, TEEC_Operation *operation,
			     uint32_t *returnOrigin);
void TEEC_CloseSession(TEEC_Session *session);
TEEC_Result TEEC_InvokeCommand(TEEC_Session *session, uint32_t commandID,
			       TEEC_Operation *operation, uint32_t *returnOrigin);
void TEEC_RequestCancellation(TEEC_Operation *operation);
TEEC_Result TEEC_RegisterSharedMemory(TEEC_Context *context, TEEC_SharedMemory *sharedMem);
TEEC_Result TEEC_AllocateSharedMemory(TEEC_Context *context, TEEC_SharedMemory *sharedMem);
void TEEC_ReleaseSharedMemory(TEEC_SharedMemory *sharedMem);

// What the library does not show through the GlobalPlatform calls: the
// kernel's answers to a close and a cancel (both void in the API), and
// parsing a UUID.
TEEC_Result teec_close_session_result(TEEC_Session *session);
TEEC_Result teec_cancel_result(TEEC_Session *session, uint32_t cancel_id, uint32_t *origin);
bool teec_uuid_from_string(const char *s, TEEC_UUID *uuid);

namespace sim::nw {
// Registers the driver's pool buffer of cookie with the kernel under that
// cookie, and releases it again (the JSON front's register/unregister).
TEEC_Result teec_register_cookie(driver &d, unsigned core, uint64_t cookie, uint32_t *origin);
TEEC_Result teec_unregister_cookie(driver &d, unsigned core, uint64_t cookie, uint32_t *origin);
} // namespace sim::nw
