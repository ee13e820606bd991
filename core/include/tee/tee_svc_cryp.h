// The TA system calls of cryptographic objects and operations. Handles and
// states are user references; sizes marked u64 are pointers to 64-bit
// lengths in user memory.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

struct utee_attribute;
struct utee_object_info;

extern "C" {
TEE_Result syscall_cryp_obj_get_info(unsigned long obj, struct utee_object_info *info);
TEE_Result syscall_cryp_obj_restrict_usage(unsigned long obj, unsigned long usage);
TEE_Result syscall_cryp_obj_get_attr(unsigned long obj, unsigned long attr_id, void *buffer,
				     uint64_t *size);
TEE_Result syscall_cryp_obj_alloc(unsigned long obj_type, unsigned long max_key_size,
				  uint32_t *obj);
TEE_Result syscall_cryp_obj_close(unsigned long obj);
TEE_Result syscall_cryp_obj_reset(unsigned long obj);
TEE_Result syscall_cryp_obj_populate(unsigned long obj, struct utee_attribute *attrs,
				     unsigned long attr_count);
TEE_Result syscall_cryp_obj_copy(unsigned long dst_obj, unsigned long src_obj);
TEE_Result syscall_obj_generate_key(unsigned long obj, unsigned long key_size,
				    const struct utee_attribute *params, unsigned long param_count);

TEE_Result syscall_cryp_state_alloc(unsigned long algo, unsigned long op_mode,
				    unsigned long key1, unsigned long key2, uint32_t *state);
TEE_Result syscall_cryp_state_copy(unsigned long dst, unsigned long src);
TEE_Result syscall_cryp_state_free(unsigned long state);
TEE_Result syscall_hash_init(unsigned long state, const void *iv, size_t iv_len);
TEE_Result syscall_hash_update(unsigned long state, const void *chunk, size_t chunk_size);
TEE_Result syscall_hash_final(unsigned long state, const void *chunk, size_t chunk_size,
			      void *hash, uint64_t *hash_len);
TEE_Result syscall_cipher_init(unsigned long state, const void *iv, size_t iv_len);
TEE_Result syscall_cipher_update(unsigned long state, const void *src, size_t src_len,
				 void *dst, uint64_t *dst_len);
TEE_Result syscall_cipher_final(unsigned long state, const void *src, size_t src_len,
				void *dst, uint64_t *dst_len);
TEE_Result syscall_cryp_derive_key(unsigned long state, const struct utee_attribute *params,
				   unsigned long param_count, unsigned long derived_key);
TEE_Result syscall_cryp_random_number_generate(void *buf, size_t blen);
TEE_Result syscall_authenc_init(unsigned long state, const void *nonce, size_t nonce_len,
				size_t tag_len, size_t aad_len, size_t payload_len);
TEE_Result syscall_authenc_update_aad(unsigned long state, const void *aad_data,
				      size_t aad_data_len);
TEE_Result syscall_authenc_update_payload(unsigned long state, const void *src_data,
					  size_t src_len, void *dest_data, uint64_t *dest_len);
TEE_Result syscall_authenc_enc_final(unsigned long state, const void *src_data,
				     size_t src_len, void *dest_data, uint64_t *dest_len,
				     void *tag, uint64_t *tag_len);
TEE_Result syscall_authenc_dec_final(unsigned long state, const void *src_data,
				     size_t src_len, void *dest_data, uint64_t *dest_len,
				     const void *tag, size_t tag_len);
TEE_Result syscall_asymm_operate(unsigned long state, const struct utee_attribute *params,
				 unsigned long num_params, const void *src_data, size_t src_len,
				 void *dest_data, uint64_t *dest_len);
TEE_Result syscall_asymm_verify(unsigned long state, const struct utee_attribute *params,
				unsigned long num_params, const void *data, size_t data_len,
				const void *sig, size_t sig_len);
}
