// Buffers the normal world describes by a chain of page-list pages.
#include <assert.h>
#include <conf.h>
#include <malloc.h>
#include <mirel_msg.h>
#include <mm/mobj.h>
#include <string.h>
#include <util.h>

// Entries of data pages in one list page; its last word links the next.
#define PAGELIST_ENTRIES_PER_PAGE ((MIREL_MSG_NONCONTIG_PAGE_SIZE / sizeof(uint64_t)) - 1)

static struct mobj *map_list_page(paddr_t pa)
{
	return mobj_mapped_shm_alloc(&pa, 1, 0, 0);
}

struct mobj *msg_param_mobj_from_noncontig(paddr_t buf_ptr, size_t size, uint64_t shm_ref,
					   bool map_buffer)
{
	size_t page_offset = buf_ptr & (SMALL_PAGE_SIZE - 1);
	struct mobj *list = NULL;
	struct mobj *mobj = NULL;
	const uint64_t *entries = NULL;
	paddr_t *pages = NULL;
	size_t num_pages = 0;
	size_t total = 0;
	size_t slot = 0;
	bool ok = true;

	if (!size || ADD_OVERFLOW(size, page_offset, &total))
		return NULL;
	num_pages = (total - 1) / SMALL_PAGE_SIZE + 1;
	pages = (paddr_t *)calloc(num_pages, sizeof(*pages));
	if (!pages)
		return NULL;

	list = map_list_page(ROUNDDOWN(buf_ptr, SMALL_PAGE_SIZE));
	if (!list)
		goto out;
	entries = (const uint64_t *)mobj_get_va(list, 0, SMALL_PAGE_SIZE);
	assert(entries);

	for (size_t n = 0; n < num_pages && ok; n++, slot++) {
		if (slot == PAGELIST_ENTRIES_PER_PAGE) {
			paddr_t next = entries[PAGELIST_ENTRIES_PER_PAGE];

			mobj_put(list);
			list = NULL;
			if (!IS_ALIGNED(next, SMALL_PAGE_SIZE) || !(list = map_list_page(next))) {
				ok = false;
				break;
			}
			entries = (const uint64_t *)mobj_get_va(list, 0, SMALL_PAGE_SIZE);
			assert(entries);
			slot = 0;
		}
		pages[n] = entries[slot];
		ok = IS_ALIGNED(pages[n], SMALL_PAGE_SIZE);
	}
	mobj_put(list);

	if (ok) {
		if (map_buffer)
			mobj = mobj_mapped_shm_alloc(pages, num_pages, page_offset, shm_ref);
		else
			mobj = mobj_reg_shm_alloc(pages, num_pages, page_offset, shm_ref);
	}
out:
	free(pages);
	return mobj;
}
