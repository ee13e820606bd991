// Generic operations of memory objects: each kind fills the slots it has.
#include <kernel/panic.h>
#include <mm/mobj.h>
#include <util.h>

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
	if (mobj && refcount_dec(&mobj->refc))
		mobj->ops->free(mobj);
}

bool mobj_check_offset_and_len(struct mobj *mobj, size_t offset, size_t len)
{
	size_t end = 0;

	return len && !ADD_OVERFLOW(offset, len - 1, &end) && end < mobj->size;
}
