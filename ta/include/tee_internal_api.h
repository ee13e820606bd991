/* The GlobalPlatform TEE Internal Core API as far as this kit provides it. */
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <tee_api_defines.h>
#include <tee_api_types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares both directions of the TA interface: the TA_ functions, which a TA supplies and the
   kit's entry code calls, and the TEE_ functions, which a TA calls for memory, properties, other
   TAs and time. The handles point to struct types that are left incomplete here, so TA code can
   pass them on but not look inside, and the compiler tells a session handle from a property set.
   Under C++ the declarations get C linkage, so that the names match the kit's C objects. */
typedef struct __TEE_TASessionHandle *TEE_TASessionHandle;
typedef struct __TEE_PropSetHandle *TEE_PropSetHandle;

#define TEE_HANDLE_NULL 0
/* These set handles are fixed numbers cast to a pointer type, not addresses: compare them or pass
   them on, but do not dereference them. */
#define TEE_PROPSET_TEE_IMPLEMENTATION ((TEE_PropSetHandle)0xFFFFFFFD)
#define TEE_PROPSET_CURRENT_CLIENT ((TEE_PropSetHandle)0xFFFFFFFE)
#define TEE_PROPSET_CURRENT_TA ((TEE_PropSetHandle)0xFFFFFFFF)

/* Zero is the default, so a hint of 0 asks for cleared memory; the other two are separate bits and
   can be combined, 1 | 2 = 3. */
#define TEE_MALLOC_FILL_ZERO 0x00000000
#define TEE_MALLOC_NO_FILL 0x00000001
#define TEE_MALLOC_NO_SHARE 0x00000002

#define TEE_MEMORY_ACCESS_READ 0x00000001
#define TEE_MEMORY_ACCESS_WRITE 0x00000002
/* Without this bit the check also demands that the buffer belongs to the TA alone, so memory
   shared with the client is refused. */
#define TEE_MEMORY_ACCESS_ANY_OWNER 0x00000004

/* Entry points a TA defines. */
TEE_Result TA_CreateEntryPoint(void);
/* entry.c has weak defaults for this and for TA_CreateEntryPoint, so a TA may leave both out. */
void TA_DestroyEntryPoint(void);
/* Whatever the TA stores in *sess_ctx comes back as sess_ctx in the session's later invokes and
   its close; it is NULL if the TA stores nothing. */
TEE_Result TA_OpenSessionEntryPoint(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS],
				    void **sess_ctx);
void TA_CloseSessionEntryPoint(void *sess_ctx);
TEE_Result TA_InvokeCommandEntryPoint(void *sess_ctx, uint32_t cmd_id, uint32_t param_types,
				      TEE_Param params[TEE_NUM_PARAMS]);

/* Memory. */
void *TEE_Malloc(size_t size, uint32_t hint);
/* The block may move, so after a success only the returned pointer may be used. */
void *TEE_Realloc(void *buffer, size_t new_size);
void TEE_Free(void *buffer);
void *TEE_MemMove(void *dest, const void *src, size_t size);
int32_t TEE_MemCompare(const void *a, const void *b, size_t size);
void TEE_MemFill(void *buffer, uint32_t x, size_t size);
TEE_Result TEE_CheckMemoryAccessRights(uint32_t flags, void *buffer, size_t size);

void TEE_Panic(TEE_Result code) __attribute__((noreturn));

/* Properties. */
TEE_Result TEE_GetPropertyAsString(TEE_PropSetHandle set, const char *name, char *value,
				   size_t *value_len);
TEE_Result TEE_GetPropertyAsBool(TEE_PropSetHandle set, const char *name, bool *value);
TEE_Result TEE_GetPropertyAsU32(TEE_PropSetHandle set, const char *name, uint32_t *value);
TEE_Result TEE_GetPropertyAsU64(TEE_PropSetHandle set, const char *name, uint64_t *value);
TEE_Result TEE_GetPropertyAsBinaryBlock(TEE_PropSetHandle set, const char *name, void *value,
					size_t *value_len);
TEE_Result TEE_GetPropertyAsUUID(TEE_PropSetHandle set, const char *name, TEE_UUID *value);
TEE_Result TEE_GetPropertyAsIdentity(TEE_PropSetHandle set, const char *name,
				     TEE_Identity *value);
/* Enumerators: the TEE_GetPropertyAs functions take one in place of a set
 * and read its current property, whatever the name. */
TEE_Result TEE_AllocatePropertyEnumerator(TEE_PropSetHandle *enumerator);
void TEE_FreePropertyEnumerator(TEE_PropSetHandle enumerator);
/* An enumerator must be started on a set before a property can be read through it. */
void TEE_StartPropertyEnumerator(TEE_PropSetHandle enumerator, TEE_PropSetHandle set);
void TEE_ResetPropertyEnumerator(TEE_PropSetHandle enumerator);
TEE_Result TEE_GetPropertyName(TEE_PropSetHandle enumerator, void *name, size_t *name_len);
TEE_Result TEE_GetNextProperty(TEE_PropSetHandle enumerator);

/* Sessions to other TAs. */
TEE_Result TEE_OpenTASession(const TEE_UUID *destination, uint32_t cancellation_timeout,
			     uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS],
			     TEE_TASessionHandle *session, uint32_t *return_origin);
void TEE_CloseTASession(TEE_TASessionHandle session);
TEE_Result TEE_InvokeTACommand(TEE_TASessionHandle session, uint32_t cancellation_timeout,
			       uint32_t command_id, uint32_t param_types,
			       TEE_Param params[TEE_NUM_PARAMS], uint32_t *return_origin);

/* Cancellation and time. */
bool TEE_GetCancellationFlag(void);
/* Returns the earlier mask state, so that a caller can put it back afterwards. */
bool TEE_UnmaskCancellation(void);
bool TEE_MaskCancellation(void);
TEE_Result TEE_Wait(uint32_t timeout);
void TEE_GetSystemTime(TEE_Time *time);
void TEE_GetREETime(TEE_Time *time);
TEE_Result TEE_GetTAPersistentTime(TEE_Time *time);
TEE_Result TEE_SetTAPersistentTime(const TEE_Time *time);

/* Log output through the kernel's console. */
void trace_printf(const char *prefix, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));
/* The prefix is an argument of its own, so the message's format string stays a literal that the
   compiler can check against its arguments. */
#define EMSG(...) trace_printf("E/TA: ", __VA_ARGS__)
#define IMSG(...) trace_printf("I/TA: ", __VA_ARGS__)
#define DMSG(...) trace_printf("D/TA: ", __VA_ARGS__)

#ifdef __cplusplus
}
#endif
