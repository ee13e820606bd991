// Memory objects: reference-counted handles on ranges of memory.
#pragma once
#include <kernel/refcount.h>
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <types_ext.h>

struct mobj;
struct fobj;
struct file;

struct mobj_ops {
	void *(*get_va)(struct mobj *mobj, size_t offset, size_t len);
	TEE_Result (*get_pa)(struct mobj *mobj, size_t offset, size_t granule, paddr_t *pa);
	size_t (*get_phys_offs)(struct mobj *mobj, size_t granule);
	TEE_Result (*get_mem_type)(struct mobj *mobj, uint32_t *mem_type);
	bool (*matches)(struct mobj *mobj, enum buf_is_attr attr);
	void (*free)(struct mobj *mobj);
	uint64_t (*get_cookie)(struct mobj *mobj);
	struct fobj *(*get_fobj)(struct mobj *mobj);
	TEE_Result (*inc_map)(struct mobj *mobj);
	TEE_Result (*dec_map)(struct mobj *mobj);
};

struct mobj {
	const struct mobj_ops *ops;
	size_t size;
	size_t phys_granule;
	struct refcount refc;
};

extern "C" {
void *mobj_get_va(struct mobj *mobj, size_t offset, size_t len);
TEE_Result mobj_get_pa(struct mobj *mobj, size_t offs, size_t granule, paddr_t *pa);
size_t mobj_get_phys_offs(struct mobj *mobj, size_t granule);
TEE_Result mobj_get_mem_type(struct mobj *mobj, uint32_t *mem_type);
bool mobj_matches(struct mobj *mobj, enum buf_is_attr attr);
uint64_t mobj_get_cookie(struct mobj *mobj);
struct fobj *mobj_get_fobj(struct mobj *mobj);
TEE_Result mobj_inc_map(struct mobj *mobj);
TEE_Result mobj_dec_map(struct mobj *mobj);
struct mobj *mobj_get(struct mobj *mobj);
void mobj_put(struct mobj *mobj);
// Whether [offset, offset + len) is a non-empty range inside the object.
bool mobj_check_offset_and_len(struct mobj *mobj, size_t offset, size_t len);

// Registered shared memory: pages of the normal world named by a cookie.
struct mobj *mobj_reg_shm_alloc(paddr_t *pages, size_t num_pages, paddr_t page_offset,
				uint64_t cookie);
struct mobj *mobj_mapped_shm_alloc(paddr_t *pages, size_t num_pages, paddr_t page_offset,
				   uint64_t cookie);
// With a new reference; null when no live object has the cookie.
struct mobj *mobj_reg_shm_get_by_cookie(uint64_t cookie);
// Lets the normal world release the object by its cookie.
void mobj_reg_shm_unguard(struct mobj *mobj);
// Drops the registration's reference and returns once the last user has
// dropped its own (sleeps: thread context only). TEE_ERROR_BAD_PARAMETERS
// when no unguarded object that is not being released has the cookie.
TEE_Result mobj_reg_shm_release_by_cookie(uint64_t cookie);
TEE_Result mobj_mapped_shm_init(void);

// Physical memory of attribute battr (NSEC_SHM, TEE_RAM, TA_RAM or
// SDP_MEM), with the kernel mapping of its region type.
struct mobj *mobj_phys_alloc(paddr_t pa, size_t size, uint32_t mem_type, enum buf_is_attr battr);
// The same over a region of area_type; pa 0 names the one region of that
// type. pa and size must be page multiples.
struct mobj *mobj_phys_init(paddr_t pa, size_t size, uint32_t mem_type, enum buf_is_attr battr,
			    enum teecore_memtypes area_type);
// Static non-secure shared memory at pa.
struct mobj *mobj_shm_alloc(paddr_t pa, size_t size, uint64_t cookie);
// Secure pages of fobj, optionally shared through file; takes references
// of its own on both.
struct mobj *mobj_with_fobj_alloc(struct fobj *fobj, struct file *file, uint32_t mem_type);
TEE_Result mobj_init(void);

// An object over a page list of the normal world (see mirel_msg.h).
struct mobj *msg_param_mobj_from_noncontig(paddr_t buf_ptr, size_t size, uint64_t shm_ref,
					   bool map_buffer);
}

// The kernel's whole virtual address space: offset and address coincide.
extern struct mobj mobj_virt;
// Start-up objects: the TA RAM (null until the memory map provides its
// pool) and the kernel's executable and read-write RAM.
extern struct mobj *mobj_sec_ddr;
extern struct mobj *mobj_tee_ram_rx;
extern struct mobj *mobj_tee_ram_rw;

static inline bool mobj_is_nonsec(struct mobj *mobj)
{
	return mobj_matches(mobj, CORE_MEM_NON_SEC);
}

static inline bool mobj_is_secure(struct mobj *mobj)
{
	return mobj_matches(mobj, CORE_MEM_SEC);
}
