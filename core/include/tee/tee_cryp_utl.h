// Algorithm helpers of the TA crypto system calls, shared with the kernel's
// own modes that run one cipher mode on top of another.
#pragma once
#include <crypto/crypto.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

extern "C" {

// Block size of a symmetric identifier: 16 for the AES and SM4 modes,
// the AES MACs, CCM and GCM; 8 for DES and DES3 ECB, CBC and their MACs;
// anything else TEE_ERROR_NOT_SUPPORTED.
TEE_Result tee_cipher_get_block_size(uint32_t algo, size_t *size);

// One cipher update with the length rules of the algorithm: whole blocks
// always; a partial block for AES-CTR in any call, and for AES-CTS, AES-XTS
// and SM4-XTS in the last call only. Any other partial block is
// TEE_ERROR_BAD_PARAMETERS, except in the last call of an algorithm that
// is not an ECB or CBC mode: TEE_ERROR_NOT_SUPPORTED.
TEE_Result tee_do_cipher_update(void *ctx, uint32_t algo, TEE_OperationMode mode, bool last,
				const uint8_t *data, size_t len, uint8_t *dst);
}
