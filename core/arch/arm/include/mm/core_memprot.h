// Attributes of mappings and of physical and virtual buffers.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <types_ext.h>
#include <util.h>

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

// Attribute bits of a mapping as the kernel keeps them; the translation
// tables hold their descriptor form.
#define TEE_MATTR_VALID_BLOCK BIT32(0)
#define TEE_MATTR_TABLE BIT32(3)
#define TEE_MATTR_PR BIT32(4)
#define TEE_MATTR_PW BIT32(5)
#define TEE_MATTR_PX BIT32(6)
#define TEE_MATTR_PRW (TEE_MATTR_PR | TEE_MATTR_PW)
#define TEE_MATTR_PRX (TEE_MATTR_PR | TEE_MATTR_PX)
#define TEE_MATTR_PRWX (TEE_MATTR_PRW | TEE_MATTR_PX)
#define TEE_MATTR_UR BIT32(7)
#define TEE_MATTR_UW BIT32(8)
#define TEE_MATTR_UX BIT32(9)
#define TEE_MATTR_URW (TEE_MATTR_UR | TEE_MATTR_UW)
#define TEE_MATTR_URX (TEE_MATTR_UR | TEE_MATTR_UX)
#define TEE_MATTR_URWX (TEE_MATTR_URW | TEE_MATTR_UX)
#define TEE_MATTR_PROT_MASK \
	(TEE_MATTR_PRWX | TEE_MATTR_URWX | TEE_MATTR_GUARDED)
#define TEE_MATTR_GLOBAL BIT32(10)
#define TEE_MATTR_SECURE BIT32(11)
#define TEE_MATTR_MEM_TYPE_SHIFT 12
#define TEE_MATTR_MEM_TYPE_MASK 0x7
#define TEE_MATTR_GUARDED BIT32(15)

// Memory types of a mapping.
#define TEE_MATTR_MEM_TYPE_DEV 0
#define TEE_MATTR_MEM_TYPE_CACHED 1
#define TEE_MATTR_MEM_TYPE_STRONGLY_O 2
#define TEE_MATTR_MEM_TYPE_TAGGED 3

extern "C" {
// Whether [pa, pa + len) lies wholly in memory of the attribute; a length
// of 0 always does.
bool core_pbuf_is(uint32_t attr, paddr_t pa, size_t len);
// The same for a kernel virtual buffer, by its translation.
bool core_vbuf_is(uint32_t attr, const void *vbuf, size_t len);
}
