// UUIDs as the 16 octets of the wire (RFC 4122 order) and as TEE_UUID.
#pragma once
#include <stdint.h>
#include <tee_api_types.h>

extern "C" {
void tee_uuid_from_octets(TEE_UUID *d, const uint8_t *s);
void tee_uuid_to_octets(uint8_t *d, const TEE_UUID *s);
}
