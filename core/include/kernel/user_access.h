// Kernel access to user memory: every copy checks the whole range against
// the current user context first and copies only when all of it passes.
#pragma once
#include <stddef.h>
#include <tee_api_types.h>

extern "C" {
TEE_Result copy_from_user(void *kaddr, const void *uaddr, size_t len);
TEE_Result copy_to_user(void *uaddr, const void *kaddr, size_t len);
}
