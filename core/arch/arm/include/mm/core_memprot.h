// Attributes of physical and virtual buffers, and the tests of them.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <types_ext.h>

enum buf_is_attr {
	CORE_MEM_CACHED,
	CORE_MEM_NSEC_SHM,
	CORE_MEM_NON_SEC,
	CORE_MEM_SEC,
	CORE_MEM_TEE_RAM,
	CORE_MEM_TA_RAM,
	CORE_MEM_SDP_MEM,
	CORE_MEM_REG_SHM,
};

// Memory types of a mapping.
#define TEE_MATTR_MEM_TYPE_DEV 0
#define TEE_MATTR_MEM_TYPE_CACHED 1
#define TEE_MATTR_MEM_TYPE_STRONGLY_O 2
#define TEE_MATTR_MEM_TYPE_TAGGED 3
#define TEE_MATTR_MEM_TYPE_MASK 0x7

extern "C" {
// Whether [pa, pa + len) lies wholly in memory of the attribute.
bool core_pbuf_is(uint32_t attr, paddr_t pa, size_t len);
}
