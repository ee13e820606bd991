// The system calls of cryptography and persistent objects, whose services
// this kernel does not have yet: each answers TEE_ERROR_NOT_SUPPORTED and
// leaves the TA running. A service that lands takes its functions out of
// here.
#include <tee/tee_svc_cryp.h>
#include <tee/tee_svc_storage.h>

TEE_Result syscall_cryp_obj_get_info(unsigned long obj, struct utee_object_info *info)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_obj_restrict_usage(unsigned long obj, unsigned long usage)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_obj_get_attr(unsigned long obj, unsigned long attr_id, void *buffer,
				     uint64_t *size)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_obj_alloc(unsigned long obj_type, unsigned long max_key_size,
				  uint32_t *obj)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_obj_close(unsigned long obj)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_obj_reset(unsigned long obj)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_obj_populate(unsigned long obj, struct utee_attribute *attrs,
				     unsigned long attr_count)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_obj_copy(unsigned long dst_obj, unsigned long src_obj)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_obj_generate_key(unsigned long obj, unsigned long key_size,
				    const struct utee_attribute *params, unsigned long param_count)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_state_alloc(unsigned long algo, unsigned long op_mode,
				    unsigned long key1, unsigned long key2, uint32_t *state)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_state_copy(unsigned long dst, unsigned long src)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_state_free(unsigned long state)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_hash_init(unsigned long state, const void *iv, size_t iv_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_hash_update(unsigned long state, const void *chunk, size_t chunk_size)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_hash_final(unsigned long state, const void *chunk, size_t chunk_size,
			      void *hash, uint64_t *hash_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cipher_init(unsigned long state, const void *iv, size_t iv_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cipher_update(unsigned long state, const void *src, size_t src_len,
				 void *dst, uint64_t *dst_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cipher_final(unsigned long state, const void *src, size_t src_len,
				void *dst, uint64_t *dst_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_derive_key(unsigned long state, const struct utee_attribute *params,
				   unsigned long param_count, unsigned long derived_key)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_cryp_random_number_generate(void *buf, size_t blen)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_authenc_init(unsigned long state, const void *nonce, size_t nonce_len,
				size_t tag_len, size_t aad_len, size_t payload_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_authenc_update_aad(unsigned long state, const void *aad_data,
				      size_t aad_data_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_authenc_update_payload(unsigned long state, const void *src_data,
					  size_t src_len, void *dest_data, uint64_t *dest_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_authenc_enc_final(unsigned long state, const void *src_data,
				     size_t src_len, void *dest_data, uint64_t *dest_len,
				     void *tag, uint64_t *tag_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_authenc_dec_final(unsigned long state, const void *src_data,
				     size_t src_len, void *dest_data, uint64_t *dest_len,
				     const void *tag, size_t tag_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_asymm_operate(unsigned long state, const struct utee_attribute *params,
				 unsigned long num_params, const void *src_data, size_t src_len,
				 void *dest_data, uint64_t *dest_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_asymm_verify(unsigned long state, const struct utee_attribute *params,
				unsigned long num_params, const void *data, size_t data_len,
				const void *sig, size_t sig_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_obj_open(unsigned long storage_id, void *object_id,
				    size_t object_id_len, unsigned long flags, uint32_t *obj)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_obj_create(unsigned long storage_id, void *object_id,
				      size_t object_id_len, unsigned long flags,
				      unsigned long attr, void *data, size_t len, uint32_t *obj)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_obj_del(unsigned long obj)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_obj_rename(unsigned long obj, void *object_id,
				      size_t object_id_len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_alloc_enum(uint32_t *obj_enum)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_free_enum(unsigned long obj_enum)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_reset_enum(unsigned long obj_enum)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_start_enum(unsigned long obj_enum, unsigned long storage_id)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_next_enum(unsigned long obj_enum, struct utee_object_info *info,
				     void *obj_id, uint64_t *len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_obj_read(unsigned long obj, void *data, size_t len,
				    uint64_t *count)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_obj_write(unsigned long obj, void *data, size_t len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_obj_trunc(unsigned long obj, size_t len)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result syscall_storage_obj_seek(unsigned long obj, int32_t offset, unsigned long whence)
{
	return TEE_ERROR_NOT_SUPPORTED;
}
