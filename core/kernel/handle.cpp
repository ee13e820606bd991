// Handle database: a growable array of pointers indexed by handle.
#include <kernel/handle.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <util.h>

// Gives out small integers for pointers, taking the lowest empty slot first and doubling the array
// when none is left. NULL marks an empty slot, so it cannot be stored, and a handle that was put
// back can soon name another pointer. Nothing here locks, so callers must serialise access.
static constexpr size_t first_db_len = 4;

static bool handle_valid(struct handle_db *db, int handle)
{
	return db && handle >= 0 && (size_t)handle < db->max_ptrs;
}

int handle_get(struct handle_db *db, void *ptr)
{
	size_t n = 0;
	size_t new_max = 0;
	size_t bytes = 0;
	void **p = nullptr;

	if (!db || !ptr)
		return -1;

	for (n = 0; n < db->max_ptrs; n++) {
		if (!db->ptrs[n]) {
			db->ptrs[n] = ptr;
			return n;
		}
	}

	new_max = db->max_ptrs ? db->max_ptrs * 2 : first_db_len;
	// Every slot index must remain a valid handle.
	if (new_max - 1 > INT_MAX || MUL_OVERFLOW(new_max, sizeof(void *), &bytes))
		return -1;
	p = (void **)realloc(db->ptrs, bytes);
	// A failed realloc leaves the old array in place, and db is still unchanged, so existing
	// handles stay valid.
	if (!p)
		return -1;
	// Growing from 4 to 8 clears slots 4 to 7; n is still 4 from the search and becomes the new
	// handle.
	memset(p + db->max_ptrs, 0, (new_max - db->max_ptrs) * sizeof(void *));
	db->ptrs = p;
	db->max_ptrs = new_max;
	db->ptrs[n] = ptr;
	return n;
}

void *handle_put(struct handle_db *db, int handle)
{
	void *p = nullptr;

	if (!handle_valid(db, handle))
		return nullptr;
	p = db->ptrs[handle];
	db->ptrs[handle] = nullptr;
	return p;
}

void *handle_lookup(struct handle_db *db, int handle)
{
	if (!handle_valid(db, handle))
		return nullptr;
	return db->ptrs[handle];
}

bool handle_db_is_empty(struct handle_db *db)
{
	if (!db)
		return true;
	for (size_t n = 0; n < db->max_ptrs; n++) {
		if (db->ptrs[n])
			return false;
	}
	return true;
}

void handle_db_destroy(struct handle_db *db, void (*ptr_destructor)(void *ptr))
{
	if (!db)
		return;
	if (ptr_destructor) {
		for (size_t n = 0; n < db->max_ptrs; n++) {
			if (db->ptrs[n])
				ptr_destructor(db->ptrs[n]);
		}
	}
	free(db->ptrs);
	// The cleared fields make an empty database that handle_get can grow again.
	db->ptrs = nullptr;
	db->max_ptrs = 0;
}
