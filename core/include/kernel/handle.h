// Small integer handles for kernel pointers handed to user space.
#pragma once
#include <stdbool.h>
#include <stddef.h>

struct handle_db {
	void **ptrs;		// a null entry is a free handle
	size_t max_ptrs;
};

#define HANDLE_DB_INITIALIZER { NULL, 0 }

extern "C" {
// The lowest free handle now naming ptr, or -1 (null db or ptr, no memory).
int handle_get(struct handle_db *db, void *ptr);
// Frees the handle and returns its pointer; null for an invalid handle.
void *handle_put(struct handle_db *db, int handle);
void *handle_lookup(struct handle_db *db, int handle);
bool handle_db_is_empty(struct handle_db *db);
// Calls ptr_destructor (when given) on every used handle, then empties db.
void handle_db_destroy(struct handle_db *db, void (*ptr_destructor)(void *ptr));
}
