// Memory objects: the generic operations, and the kinds over physical
// memory, the kernel's address space, static shared memory and secure pages.
#include <assert.h>
#include <conf.h>
#include <initcall.h>
#include <kernel/panic.h>
#include <malloc.h>
#include <mm/file.h>
#include <mm/fobj.h>
#include <mm/mobj.h>
#include <mm/tee_mm.h>
#include <util.h>

// A translation block of the second level: the large granule of get_pa.
#define MOBJ_BLOCK_SIZE 0x200000

// Null also comes back for kinds without a get_va operation, such as the fobj-backed one below.
void *mobj_get_va(struct mobj *mobj, size_t offset, size_t len)
{
	if (!mobj || !mobj->ops || !mobj->ops->get_va)
		return NULL;
	return mobj->ops->get_va(mobj, offset, len);
}

TEE_Result mobj_get_pa(struct mobj *mobj, size_t offs, size_t granule, paddr_t *pa)
{
	if (!mobj || !mobj->ops || !mobj->ops->get_pa)
		return TEE_ERROR_GENERIC;
	return mobj->ops->get_pa(mobj, offs, granule, pa);
}

size_t mobj_get_phys_offs(struct mobj *mobj, size_t granule)
{
	// Zero means either that the start is aligned to the granule or that the kind has no such
	// operation; callers cannot tell the two apart.
	if (!mobj || !mobj->ops || !mobj->ops->get_phys_offs)
		return 0;
	return mobj->ops->get_phys_offs(mobj, granule);
}

TEE_Result mobj_get_mem_type(struct mobj *mobj, uint32_t *mem_type)
{
	if (!mobj || !mobj->ops || !mobj->ops->get_mem_type)
		return TEE_ERROR_GENERIC;
	return mobj->ops->get_mem_type(mobj, mem_type);
}

bool mobj_matches(struct mobj *mobj, enum buf_is_attr attr)
{
	if (!mobj || !mobj->ops || !mobj->ops->matches)
		return false;
	return mobj->ops->matches(mobj, attr);
}

uint64_t mobj_get_cookie(struct mobj *mobj)
{
	if (!mobj || !mobj->ops || !mobj->ops->get_cookie)
		return 0;
	return mobj->ops->get_cookie(mobj);
}

// The fobj-backed kind returns a new reference, which the caller must drop with fobj_put.
struct fobj *mobj_get_fobj(struct mobj *mobj)
{
	if (!mobj || !mobj->ops || !mobj->ops->get_fobj)
		return NULL;
	return mobj->ops->get_fobj(mobj);
}

TEE_Result mobj_inc_map(struct mobj *mobj)
{
	if (!mobj || !mobj->ops)
		return TEE_ERROR_GENERIC;
	// A missing hook counts as success here, unlike the queries above: such a kind needs no work
	// when it is mapped. The same holds for mobj_dec_map.
	if (!mobj->ops->inc_map)
		return TEE_SUCCESS;
	return mobj->ops->inc_map(mobj);
}

TEE_Result mobj_dec_map(struct mobj *mobj)
{
	if (!mobj || !mobj->ops)
		return TEE_ERROR_GENERIC;
	if (!mobj->ops->dec_map)
		return TEE_SUCCESS;
	return mobj->ops->dec_map(mobj);
}

struct mobj *mobj_get(struct mobj *mobj)
{
	if (mobj && !refcount_inc(&mobj->refc))
		panic();
	return mobj;
}

void mobj_put(struct mobj *mobj)
{
	// The free operation is called without a null test. mobj_virt has none, and relies on its
	// initial count of one never being dropped.
	if (mobj && refcount_dec(&mobj->refc))
		mobj->ops->free(mobj);
}

// Compares the last byte rather than the end, so the sum cannot wrap unnoticed. With size 0x1000,
// offset 0xfff and len 1 pass, while len 2 gives 0x1000 and fails. An empty range is refused at
// any offset.
bool mobj_check_offset_and_len(struct mobj *mobj, size_t offset, size_t len)
{
	size_t end = 0;

	return len && !ADD_OVERFLOW(offset, len - 1, &end) && end < mobj->size;
}

// A nonzero granule is a page or a translation block; the address is
// rounded down to it.
static bool granule_round(size_t granule, paddr_t *pa)
{
	// Zero asks for the exact address, so nothing is rounded.
	if (!granule)
		return true;
	// Other granules fail before the address is touched. For 0x40234567 a page gives 0x40234000
	// and a block gives 0x40200000.
	if (granule != SMALL_PAGE_SIZE && granule != MOBJ_BLOCK_SIZE)
		return false;
	*pa = ROUNDDOWN(*pa, (paddr_t)granule);
	return true;
}

// Physical memory with a fixed attribute and a kernel mapping.
struct mobj_phys {
	struct mobj mobj;
	// Fixed at creation; mobj_phys_matches answers from this alone and does not look at the
	// address.
	enum buf_is_attr battr;
	uint32_t mem_type;
	// Zero when the kernel has no mapping, which mobj_phys_init accepts for CORE_MEM_SDP_MEM only.
	vaddr_t va;
	paddr_t pa;
};

extern const struct mobj_ops mobj_phys_ops;

static struct mobj_phys *to_mobj_phys(struct mobj *mobj)
{
	// Comparing the ops table proves the kind before container_of steps back to the enclosing
	// structure.
	assert(mobj->ops == &mobj_phys_ops);
	return container_of(mobj, struct mobj_phys, mobj);
}

static void *mobj_phys_get_va(struct mobj *mobj, size_t offset, size_t len)
{
	struct mobj_phys *moph = to_mobj_phys(mobj);

	if (!moph->va || !mobj_check_offset_and_len(mobj, offset, len))
		return NULL;
	return (void *)(moph->va + offset);
}

static TEE_Result mobj_phys_get_pa(struct mobj *mobj, size_t offs, size_t granule, paddr_t *pa)
{
	// Works on a local copy, so the caller's *pa is left alone when the granule is refused.
	paddr_t p = to_mobj_phys(mobj)->pa + offs;

	if (!pa || !granule_round(granule, &p))
		return TEE_ERROR_GENERIC;
	*pa = p;
	return TEE_SUCCESS;
}

static TEE_Result mobj_phys_get_mem_type(struct mobj *mobj, uint32_t *mem_type)
{
	struct mobj_phys *moph = to_mobj_phys(mobj);

	if (!mem_type)
		return TEE_ERROR_GENERIC;
	*mem_type = moph->mem_type;
	return TEE_SUCCESS;
}

static bool mobj_phys_matches(struct mobj *mobj, enum buf_is_attr attr)
{
	enum buf_is_attr a = to_mobj_phys(mobj)->battr;

	// The first four attributes need an exact match, while the last two are classes. A
	// CORE_MEM_TA_RAM object therefore answers yes to CORE_MEM_TA_RAM and CORE_MEM_SEC, and no to
	// CORE_MEM_TEE_RAM.
	switch (attr) {
	case CORE_MEM_NSEC_SHM:
	case CORE_MEM_TEE_RAM:
	case CORE_MEM_TA_RAM:
	case CORE_MEM_SDP_MEM:
		return a == attr;
	case CORE_MEM_NON_SEC:
		return a == CORE_MEM_NSEC_SHM;
	case CORE_MEM_SEC:
		return a == CORE_MEM_SEC || a == CORE_MEM_TEE_RAM || a == CORE_MEM_TA_RAM ||
		       a == CORE_MEM_SDP_MEM;
	default:
		return false;
	}
}

static void mobj_phys_free(struct mobj *mobj)
{
	// Only the descriptor goes; the physical range and its mapping stay as they were.
	free(to_mobj_phys(mobj));
}

const struct mobj_ops mobj_phys_ops = {
	.get_va = mobj_phys_get_va,
	.get_pa = mobj_phys_get_pa,
	.get_phys_offs = NULL,
	.get_mem_type = mobj_phys_get_mem_type,
	.matches = mobj_phys_matches,
	.free = mobj_phys_free,
	.get_cookie = NULL,
	.get_fobj = NULL,
	.inc_map = NULL,
	.dec_map = NULL,
};

// A pa of zero is not an address but a request to take the start of the one region of area_type
// that the lookup finds for this size. Otherwise pa must translate within area_type. Returns null
// on misalignment, a failed lookup or lack of memory.
struct mobj *mobj_phys_init(paddr_t pa, size_t size, uint32_t mem_type, enum buf_is_attr battr,
			    enum teecore_memtypes area_type)
{
	struct tee_mmap_region *map = NULL;
	struct mobj_phys *moph = NULL;
	void *va = NULL;

	if (!IS_ALIGNED(pa, SMALL_PAGE_SIZE) || !IS_ALIGNED(size, SMALL_PAGE_SIZE))
		return NULL;
	if (!pa) {
		map = core_mmu_find_mapping_exclusive(area_type, size);
		if (!map)
			return NULL;
		// Both addresses come from the region itself, so they agree without another translation.
		pa = map->pa;
		va = (void *)map->va;
	} else {
		va = phys_to_virt(pa, area_type, size);
	}
	// Data-path memory need not be mapped in the kernel.
	if (!va && battr != CORE_MEM_SDP_MEM)
		return NULL;

	moph = (struct mobj_phys *)calloc(1, sizeof(*moph));
	if (!moph)
		return NULL;
	moph->battr = battr;
	moph->mem_type = mem_type;
	moph->mobj.size = size;
	moph->mobj.ops = &mobj_phys_ops;
	refcount_set(&moph->mobj.refc, 1);
	moph->pa = pa;
	moph->va = (vaddr_t)va;
	return &moph->mobj;
}

// Derives the memory area from the attribute. CORE_MEM_TEE_RAM always means the read-write part
// here; the executable part has to go through mobj_phys_init with its own area. The class
// attributes CORE_MEM_SEC and CORE_MEM_NON_SEC name no single area and give null.
struct mobj *mobj_phys_alloc(paddr_t pa, size_t size, uint32_t mem_type, enum buf_is_attr battr)
{
	enum teecore_memtypes area_type = MEM_AREA_END;

	switch (battr) {
	case CORE_MEM_NSEC_SHM:
		area_type = MEM_AREA_NSEC_SHM;
		break;
	case CORE_MEM_TEE_RAM:
		area_type = MEM_AREA_TEE_RAM_RW;
		break;
	case CORE_MEM_TA_RAM:
		area_type = MEM_AREA_TA_RAM;
		break;
	case CORE_MEM_SDP_MEM:
		area_type = MEM_AREA_SDP_MEM;
		break;
	default:
		return NULL;
	}
	return mobj_phys_init(pa, size, mem_type, battr, area_type);
}

// The kernel's virtual address space as one object.
extern const struct mobj_ops mobj_virt_ops;

static void *mobj_virt_get_va(struct mobj *mobj, size_t offset, size_t len)
{
	assert(mobj->ops == &mobj_virt_ops);
	// A bad range stops on the assertion here, where the other kinds return null.
	assert(mobj_check_offset_and_len(mobj, offset, len));
	// The object starts at address zero, so an offset is itself the virtual address.
	return (void *)offset;
}

// With the other operations null, the generic wrappers answer for this object: mobj_get_pa fails,
// mobj_matches is false, and mapping counts succeed without effect.
const struct mobj_ops mobj_virt_ops = {
	.get_va = mobj_virt_get_va,
	.get_pa = NULL,
	.get_phys_offs = NULL,
	.get_mem_type = NULL,
	.matches = NULL,
	.free = NULL,
	.get_cookie = NULL,
	.get_fobj = NULL,
	.inc_map = NULL,
	.dec_map = NULL,
};

struct mobj mobj_virt = {
	.ops = &mobj_virt_ops,
	.size = SIZE_MAX,
	.phys_granule = 0,
	.refc = { 1 },
};

// Static non-secure shared memory, named by the normal world's cookie.
struct mobj_shm {
	struct mobj mobj;
	paddr_t pa;
	// Kept as given and handed back by mobj_get_cookie; nothing here interprets it.
	uint64_t cookie;
};

extern const struct mobj_ops mobj_shm_ops;

static struct mobj_shm *to_mobj_shm(struct mobj *mobj)
{
	assert(mobj->ops == &mobj_shm_ops);
	return container_of(mobj, struct mobj_shm, mobj);
}

static void *mobj_shm_get_va(struct mobj *mobj, size_t offset, size_t len)
{
	struct mobj_shm *m = to_mobj_shm(mobj);

	if (!mobj_check_offset_and_len(mobj, offset, len))
		return NULL;
	// Translated on each call instead of being stored, so the result depends on the range being
	// mapped as MEM_AREA_NSEC_SHM at that moment.
	return phys_to_virt(m->pa + offset, MEM_AREA_NSEC_SHM, len);
}

static TEE_Result mobj_shm_get_pa(struct mobj *mobj, size_t offs, size_t granule, paddr_t *pa)
{
	struct mobj_shm *m = to_mobj_shm(mobj);
	paddr_t p = 0;

	// Only the offset is bounded, as no length is passed. An offset equal to the size is already
	// outside.
	if (!pa || offs >= mobj->size)
		return TEE_ERROR_GENERIC;
	p = m->pa + offs;
	if (!granule_round(granule, &p))
		return TEE_ERROR_GENERIC;
	*pa = p;
	return TEE_SUCCESS;
}

static size_t mobj_shm_get_phys_offs(struct mobj *mobj, size_t granule)
{
	assert(IS_POWER_OF_TWO(granule));
	// The mask works only for a power of two, hence the assertion. A buffer at 0x42001234 with
	// granule 0x1000 gives 0x234.
	return to_mobj_shm(mobj)->pa & (granule - 1);
}

static TEE_Result mobj_shm_get_mem_type(struct mobj *mobj, uint32_t *mem_type)
{
	(void)to_mobj_shm(mobj);
	if (!mem_type)
		return TEE_ERROR_GENERIC;
	*mem_type = TEE_MATTR_MEM_TYPE_CACHED;
	return TEE_SUCCESS;
}

static bool mobj_shm_matches(struct mobj *mobj, enum buf_is_attr attr)
{
	(void)to_mobj_shm(mobj);
	// Answers without looking at the address, because mobj_shm_alloc has already checked the
	// range.
	return attr == CORE_MEM_NSEC_SHM || attr == CORE_MEM_NON_SEC;
}

static void mobj_shm_free(struct mobj *mobj)
{
	free(to_mobj_shm(mobj));
}

static uint64_t mobj_shm_get_cookie(struct mobj *mobj)
{
	return to_mobj_shm(mobj)->cookie;
}

const struct mobj_ops mobj_shm_ops = {
	.get_va = mobj_shm_get_va,
	.get_pa = mobj_shm_get_pa,
	.get_phys_offs = mobj_shm_get_phys_offs,
	.get_mem_type = mobj_shm_get_mem_type,
	.matches = mobj_shm_matches,
	.free = mobj_shm_free,
	.get_cookie = mobj_shm_get_cookie,
	.get_fobj = NULL,
	.inc_map = NULL,
	.dec_map = NULL,
};

struct mobj *mobj_shm_alloc(paddr_t pa, size_t size, uint64_t cookie)
{
	struct mobj_shm *m = NULL;

	// This check comes before anything is allocated. The object later reports itself as non-secure
	// shared memory on the strength of it alone.
	if (!core_pbuf_is(CORE_MEM_NSEC_SHM, pa, size))
		return NULL;
	m = (struct mobj_shm *)calloc(1, sizeof(*m));
	if (!m)
		return NULL;
	m->mobj.size = size;
	m->mobj.ops = &mobj_shm_ops;
	m->mobj.phys_granule = SMALL_PAGE_SIZE;
	refcount_set(&m->mobj.refc, 1);
	m->pa = pa;
	m->cookie = cookie;
	return &m->mobj;
}

// Secure pages of an fobj, possibly a slice of a file.
struct mobj_with_fobj {
	// The object holds one reference on this and one on file, which may be null; both are dropped
	// in mobj_with_fobj_free.
	struct fobj *fobj;
	struct file *file;
	struct mobj mobj;
	uint8_t mem_type;
};

extern const struct mobj_ops mobj_with_fobj_ops;

// No pager in this kernel: every fobj has its pages resident.
static bool mobj_is_paged(struct mobj *mobj)
{
	return false;
}

static struct mobj_with_fobj *to_mobj_with_fobj(struct mobj *mobj)
{
	assert(mobj && mobj->ops == &mobj_with_fobj_ops);
	return container_of(mobj, struct mobj_with_fobj, mobj);
}

static TEE_Result mobj_with_fobj_get_pa(struct mobj *mobj, size_t offs, size_t granule,
					paddr_t *pa)
{
	struct mobj_with_fobj *f = to_mobj_with_fobj(mobj);
	paddr_t p = 0;

	if (!f->fobj->ops->get_pa) {
		// An fobj without get_pa would have to be paged. As mobj_is_paged is always false, the
		// assertion fails in that case, and the error return serves builds without assertions.
		assert(mobj_is_paged(mobj));
		return TEE_ERROR_NOT_SUPPORTED;
	}
	if (!pa)
		return TEE_ERROR_GENERIC;
	// Each page is looked up on its own, so callers should not expect one result to hold for the
	// next page. Offset 0x2345 asks for page 2 and adds 0x345. The page index is not checked here;
	// sec_mem_get_pa asserts its range.
	p = f->fobj->ops->get_pa(f->fobj, offs / SMALL_PAGE_SIZE) + offs % SMALL_PAGE_SIZE;
	if (!granule_round(granule, &p))
		return TEE_ERROR_GENERIC;
	*pa = p;
	return TEE_SUCCESS;
}

static TEE_Result mobj_with_fobj_get_mem_type(struct mobj *mobj, uint32_t *mem_type)
{
	struct mobj_with_fobj *f = to_mobj_with_fobj(mobj);

	if (!mem_type)
		return TEE_ERROR_GENERIC;
	*mem_type = f->mem_type;
	return TEE_SUCCESS;
}

static bool mobj_with_fobj_matches(struct mobj *mobj, enum buf_is_attr attr)
{
	(void)to_mobj_with_fobj(mobj);
	// Only the general secure class matches. Asking for CORE_MEM_TA_RAM gives false, even for
	// pages taken from the TA RAM pool.
	return attr == CORE_MEM_SEC;
}

static void mobj_with_fobj_free(struct mobj *mobj)
{
	struct mobj_with_fobj *f = to_mobj_with_fobj(mobj);

	// Dropping these may free the pages. If the file still has a slice for the same fobj, that
	// slice's own reference keeps them alive for the next user.
	fobj_put(f->fobj);
	file_put(f->file);
	free(f);
}

static struct fobj *mobj_with_fobj_get_fobj(struct mobj *mobj)
{
	// The extra reference lets the result outlive this object.
	return fobj_get(to_mobj_with_fobj(mobj)->fobj);
}

const struct mobj_ops mobj_with_fobj_ops = {
	.get_va = NULL,
	.get_pa = mobj_with_fobj_get_pa,
	.get_phys_offs = NULL,
	.get_mem_type = mobj_with_fobj_get_mem_type,
	.matches = mobj_with_fobj_matches,
	.free = mobj_with_fobj_free,
	.get_cookie = NULL,
	.get_fobj = mobj_with_fobj_get_fobj,
	.inc_map = NULL,
	.dec_map = NULL,
};

// Wraps an fobj without taking over the caller's reference: the object adds its own, so the caller
// still has to put the one it holds. The size follows from the page count, for example 3 pages
// give 0x3000 bytes.
struct mobj *mobj_with_fobj_alloc(struct fobj *fobj, struct file *file, uint32_t mem_type)
{
	struct mobj_with_fobj *m = NULL;
	size_t size = 0;

	// Only memory type bits are allowed; other attribute bits in the value stop on the assertion.
	assert(!(mem_type & ~TEE_MATTR_MEM_TYPE_MASK));
	if (!fobj)
		return NULL;
	if (MUL_OVERFLOW((size_t)fobj->num_pages, SMALL_PAGE_SIZE, &size))
		return NULL;
	m = (struct mobj_with_fobj *)calloc(1, sizeof(*m));
	if (!m)
		return NULL;
	m->mobj.ops = &mobj_with_fobj_ops;
	refcount_set(&m->mobj.refc, 1);
	m->mobj.size = size;
	m->mobj.phys_granule = SMALL_PAGE_SIZE;
	// References are taken after the last step that can fail, so the error returns above have none
	// to give back.
	m->fobj = fobj_get(fobj);
	m->file = file_get(file);
	m->mem_type = mem_type;
	return &m->mobj;
}

// Filled in by mobj_init. This one stays null if the TA RAM pool was not set up by then, so users
// must allow for that; the other two are set or boot panics.
struct mobj *mobj_sec_ddr;
struct mobj *mobj_tee_ram_rx;
struct mobj *mobj_tee_ram_rw;

// Only the addresses of these linker symbols mean anything; there are no objects behind them to
// read.
extern "C" uint8_t __text_start[], __text_end[], __rodata_end[], __image_end[];

TEE_Result mobj_init(void)
{
	size_t rx_size = ROUNDUP((vaddr_t)__text_end - (vaddr_t)__text_start, SMALL_PAGE_SIZE);
	// The read-write part starts at the page after the read-only data.
	size_t rw_size = (vaddr_t)__image_end - ROUNDUP((vaddr_t)__rodata_end, SMALL_PAGE_SIZE);

	// The TA RAM pool is set up by the memory map; the boot map that
	// stands in for it until then has no TA RAM, so there is no object to
	// make over it yet.
	if (tee_mm_sec_ddr.entry) {
		mobj_sec_ddr = mobj_phys_alloc(tee_mm_sec_ddr.lo, tee_mm_sec_ddr.size,
					       TEE_MATTR_MEM_TYPE_CACHED, CORE_MEM_TA_RAM);
		if (!mobj_sec_ddr)
			panic("Failed to register secure ta ram");
	}

	// The zero address makes mobj_phys_init find the region by type and size, so the link
	// addresses serve only to compute sizes.
	mobj_tee_ram_rx = mobj_phys_init(0, rx_size, TEE_MATTR_MEM_TYPE_CACHED, CORE_MEM_TEE_RAM,
					 MEM_AREA_TEE_RAM_RX);
	if (!mobj_tee_ram_rx)
		panic("Failed to register tee ram rx");

	// This size is not rounded up, so the image end must lie on a page boundary; otherwise
	// mobj_phys_init refuses it and boot panics.
	mobj_tee_ram_rw = mobj_phys_init(0, rw_size, TEE_MATTR_MEM_TYPE_CACHED, CORE_MEM_TEE_RAM,
					 MEM_AREA_TEE_RAM_RW);
	if (!mobj_tee_ram_rw)
		panic("Failed to register tee ram rw");
	return TEE_SUCCESS;
}

initcall(mobj_init);
