// User address spaces: the regions of each user-mode context in the user
// slot, their page entries, parameter mappings and the queries on them.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>
#include <tee_api_defines.h>
#include <tee_api_types.h>
#include <types_ext.h>
#include <util.h>

struct core_mmu_table_info;
struct mobj;
struct ts_ctx;
struct user_mode_ctx;
struct tee_ta_param;

// A parameter mapping that lives for one call into the TA.
#define VM_FLAG_EPHEMERAL BIT(0)
// Cannot be unmapped by the TA: the kernel's user-mode code and data.
#define VM_FLAG_PERMANENT BIT(1)
#define VM_FLAG_SHAREABLE BIT(2)
#define VM_FLAG_LDELF BIT(3)
#define VM_FLAG_READONLY BIT(4)
// A region with none of these is private to the TA. Regions that differ in
// them are kept a guard page apart.
#define VM_FLAGS_NONPRIV (VM_FLAG_EPHEMERAL | VM_FLAG_PERMANENT | VM_FLAG_SHAREABLE)

// Access flags of vm_check_access_rights.
#define TEE_MEMORY_ACCESS_READ 0x00000001
#define TEE_MEMORY_ACCESS_WRITE 0x00000002
#define TEE_MEMORY_ACCESS_ANY_OWNER 0x00000004
#define TEE_MEMORY_ACCESS_NONSECURE 0x10000000
#define TEE_MEMORY_ACCESS_SECURE 0x20000000

// Part of an object mapped at va. offset is counted from the start of the
// object's first page (so it includes the object's page offset), size is a
// multiple of 4 KiB; the region holds one reference on mobj.
struct vm_region {
	struct mobj *mobj;
	size_t offset;
	vaddr_t va;
	size_t size;
	uint16_t attr;		// TEE_MATTR_ bits
	uint16_t flags;		// VM_FLAG_ bits
	TAILQ_ENTRY(vm_region) link;
};

TAILQ_HEAD(vm_region_head, vm_region);

struct vm_info {
	// Sorted by address, never overlapping.
	struct vm_region_head regions;
	// The even ASID of the context's pair; 0 when it has none.
	unsigned int asid;
};

extern "C" {
// An empty space with a fresh ASID pair (none left: TEE_ERROR_GENERIC) and
// the permanent kernel code window and data page; on failure nothing is
// left allocated.
TEE_Result vm_info_init(struct user_mode_ctx *uctx, struct ts_ctx *ts_ctx);
// Drops every region, the page tables and the ASID pair; idempotent.
void vm_info_final(struct user_mode_ctx *uctx);

// Maps len bytes (rounded up to 4 KiB) of mobj from offs with prot (only
// TEE_MATTR_PROT_MASK bits) at *va, or anywhere when *va is 0, keeping
// pad_begin free below and pad_end above and aligning to align (0: 4 KiB).
// On success *va is the region's address. On failure the space is as it was.
TEE_Result vm_map_pad(struct user_mode_ctx *uctx, vaddr_t *va, size_t len, uint32_t prot,
		      uint32_t flags, struct mobj *mobj, size_t offs, size_t pad_begin,
		      size_t pad_end, size_t align);

// Moves the abutting regions of [old_va, old_va + len), which must be one
// run of the same object, to *new_va (0: anywhere).
TEE_Result vm_remap(struct user_mode_ctx *uctx, vaddr_t *new_va, vaddr_t old_va, size_t len,
		    size_t pad_begin, size_t pad_end);
TEE_Result vm_unmap(struct user_mode_ctx *uctx, vaddr_t va, size_t len);
// Re-protects [va, va + len); a range that was writable is cleaned from the
// data cache and the instruction cache invalidated; equal neighbours merge.
TEE_Result vm_set_prot(struct user_mode_ctx *uctx, vaddr_t va, size_t len, uint32_t prot);
// The flags of the abutting, equally flagged regions covering the range.
TEE_Result vm_get_flags(struct user_mode_ctx *uctx, vaddr_t va, size_t len, uint32_t *flags);

// Maps the memory references of param for one call (ephemeral regions,
// windows of one object merged); param_va receives their user addresses.
TEE_Result vm_map_param(struct user_mode_ctx *uctx, struct tee_ta_param *param,
			void *param_va[TEE_NUM_PARAMS]);
void vm_clean_param(struct user_mode_ctx *uctx);

// Writes the part of r that lies in the level-3 table ti, one physically
// contiguous step of the object at a time.
void vm_set_reg_in_table(struct core_mmu_table_info *ti, struct vm_region *r);

// Makes ctx the current thread's context and installs its user map (none
// for a context that is not a user-mode one).
void vm_set_ctx(struct ts_ctx *ctx);

bool vm_buf_is_inside_um_private(const struct user_mode_ctx *uctx, const void *va, size_t size);
// The object backing [va, va + size) and the offset of va in it.
TEE_Result vm_buf_to_mboj_offs(const struct user_mode_ctx *uctx, const void *va, size_t size,
			       struct mobj **mobj, size_t *offs);
// Physical address of ua; with a null pa only whether ua is mapped.
TEE_Result vm_va2pa(const struct user_mode_ctx *uctx, void *ua, paddr_t *pa);
// User address of [pa, pa + size) in one physically contiguous piece of a
// region, or null.
void *vm_pa2va(const struct user_mode_ctx *uctx, paddr_t pa, size_t size);
TEE_Result vm_check_access_rights(const struct user_mode_ctx *uctx, uint32_t flags,
				  uaddr_t uaddr, size_t len);
}

static inline TEE_Result vm_map(struct user_mode_ctx *uctx, vaddr_t *va, size_t len,
				uint32_t prot, uint32_t flags, struct mobj *mobj, size_t offs)
{
	return vm_map_pad(uctx, va, len, prot, flags, mobj, offs, 0, 0, 0);
}
