// Files: the read-only pages of one TA image, shared by every instance of
// it as slices of secure pages found by the image's tag.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

struct fobj;
struct file;

#define FILE_TAG_SIZE 32

// Pages [page_offset, page_offset + fobj->num_pages) of the file.
struct file_slice {
	struct fobj *fobj;
	unsigned int page_offset;
};

extern "C" {
// The file of that tag with a new reference, a new file when none is
// alive; null for a tag over FILE_TAG_SIZE bytes or when memory runs out.
struct file *file_get_by_tag(const uint8_t *tag, unsigned int taglen);
// Panics when the count already reached zero; null is returned unchanged.
struct file *file_get(struct file *f);
// On the last reference unlinks the file and drops its slices.
void file_put(struct file *f);

// The file's own mutex, held while its slices are looked up or added.
void file_lock(struct file *f);
bool file_trylock(struct file *f);
void file_unlock(struct file *f);

// With the file locked: the slice holding page_offset, else null.
struct file_slice *file_find_slice(struct file *f, unsigned int page_offset);
// With the file locked: adds a slice with a reference of its own to fobj.
// TEE_ERROR_BAD_PARAMETERS for a null fobj, a range that wraps or one that
// meets a slice already there.
TEE_Result file_add_slice(struct file *f, struct fobj *fobj, unsigned int page_offset);
}
