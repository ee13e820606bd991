// Files found by the tag of a TA image, so that instances of one image
// share its read-only pages.
#include <assert.h>
#include <kernel/mutex.h>
#include <kernel/panic.h>
#include <kernel/refcount.h>
#include <malloc.h>
#include <mm/file.h>
#include <mm/fobj.h>
#include <string.h>
#include <util.h>

struct file_slice_elem {
	struct file_slice slice;
	struct file_slice_elem *link;
};

struct file {
	uint8_t tag[FILE_TAG_SIZE];
	unsigned int taglen;
	struct refcount refc;
	struct file *link;
	struct mutex mu;
	struct file_slice_elem *slice_head;
};

static struct mutex file_mu = MUTEX_INITIALIZER;
static struct file *file_head;

static struct file *file_alloc(const uint8_t *tag, unsigned int taglen)
{
	struct file *f = (struct file *)calloc(1, sizeof(*f));

	if (!f)
		return NULL;
	memcpy(f->tag, tag, taglen);
	f->taglen = taglen;
	refcount_set(&f->refc, 1);
	mutex_init(&f->mu);
	return f;
}

struct file *file_get_by_tag(const uint8_t *tag, unsigned int taglen)
{
	struct file *f = NULL;

	if (taglen > FILE_TAG_SIZE)
		return NULL;
	mutex_lock(&file_mu);
	for (f = file_head; f; f = f->link) {
		// A file whose count reached zero is on its way out: its last
		// put waits for file_mu to unlink it, so it cannot be reused.
		if (f->taglen == taglen && !memcmp(f->tag, tag, taglen) &&
		    refcount_inc(&f->refc))
			break;
	}
	if (!f) {
		f = file_alloc(tag, taglen);
		if (f) {
			f->link = file_head;
			file_head = f;
		}
	}
	mutex_unlock(&file_mu);
	return f;
}

struct file *file_get(struct file *f)
{
	if (f && !refcount_inc(&f->refc))
		panic();
	return f;
}

void file_put(struct file *f)
{
	struct file_slice_elem *fse = NULL;

	if (!f || !refcount_dec(&f->refc))
		return;

	mutex_lock(&file_mu);
	for (struct file **p = &file_head; *p; p = &(*p)->link) {
		if (*p == f) {
			*p = f->link;
			break;
		}
	}
	mutex_unlock(&file_mu);

	mutex_destroy(&f->mu);
	while ((fse = f->slice_head)) {
		f->slice_head = fse->link;
		fobj_put(fse->slice.fobj);
		free(fse);
	}
	free(f);
}

void file_lock(struct file *f)
{
	mutex_lock(&f->mu);
}

bool file_trylock(struct file *f)
{
	return mutex_trylock(&f->mu);
}

void file_unlock(struct file *f)
{
	mutex_unlock(&f->mu);
}

// Whether [s->page_offset, end) and [first, last] meet.
static bool slice_meets(const struct file_slice *s, unsigned int first, unsigned int last)
{
	unsigned int end = s->page_offset + s->fobj->num_pages;

	return first < end && last >= s->page_offset;
}

struct file_slice *file_find_slice(struct file *f, unsigned int page_offset)
{
	assert(f->mu.state);
	for (struct file_slice_elem *fse = f->slice_head; fse; fse = fse->link)
		if (slice_meets(&fse->slice, page_offset, page_offset))
			return &fse->slice;
	return NULL;
}

TEE_Result file_add_slice(struct file *f, struct fobj *fobj, unsigned int page_offset)
{
	struct file_slice_elem *fse = NULL;
	unsigned int end = 0;

	assert(f->mu.state);
	if (!fobj || ADD_OVERFLOW(page_offset, fobj->num_pages, &end))
		return TEE_ERROR_BAD_PARAMETERS;
	// A slice that overlapped another would make the pages at one offset
	// depend on which slice a lookup meets first.
	for (fse = f->slice_head; fse; fse = fse->link)
		if (fobj->num_pages && slice_meets(&fse->slice, page_offset, end - 1))
			return TEE_ERROR_BAD_PARAMETERS;
	if (file_find_slice(f, page_offset))
		return TEE_ERROR_BAD_PARAMETERS;

	fse = (struct file_slice_elem *)calloc(1, sizeof(*fse));
	if (!fse)
		return TEE_ERROR_OUT_OF_MEMORY;
	fse->slice.fobj = fobj_get(fobj);
	fse->slice.page_offset = page_offset;
	fse->link = f->slice_head;
	f->slice_head = fse;
	return TEE_SUCCESS;
}
