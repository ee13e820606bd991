// The TA system calls of persistent objects and their enumerators.
// Handles and enumerators are user references.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

struct utee_object_info;

extern "C" {
TEE_Result syscall_storage_obj_open(unsigned long storage_id, void *object_id,
				    size_t object_id_len, unsigned long flags, uint32_t *obj);
TEE_Result syscall_storage_obj_create(unsigned long storage_id, void *object_id,
				      size_t object_id_len, unsigned long flags,
				      unsigned long attr, void *data, size_t len, uint32_t *obj);
TEE_Result syscall_storage_obj_del(unsigned long obj);
TEE_Result syscall_storage_obj_rename(unsigned long obj, void *object_id,
				      size_t object_id_len);
TEE_Result syscall_storage_alloc_enum(uint32_t *obj_enum);
TEE_Result syscall_storage_free_enum(unsigned long obj_enum);
TEE_Result syscall_storage_reset_enum(unsigned long obj_enum);
TEE_Result syscall_storage_start_enum(unsigned long obj_enum, unsigned long storage_id);
TEE_Result syscall_storage_next_enum(unsigned long obj_enum, struct utee_object_info *info,
				     void *obj_id, uint64_t *len);
TEE_Result syscall_storage_obj_read(unsigned long obj, void *data, size_t len,
				    uint64_t *count);
TEE_Result syscall_storage_obj_write(unsigned long obj, void *data, size_t len);
TEE_Result syscall_storage_obj_trunc(unsigned long obj, size_t len);
TEE_Result syscall_storage_obj_seek(unsigned long obj, int32_t offset, unsigned long whence);
}
