// Kernel access to user memory: every copy checks the whole range against
// the current user context first and copies only when all of it passes.
// Kernel objects are shown to user mode as 32-bit references from the
// kernel's start address.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <types_ext.h>

struct user_mode_ctx;

extern "C" {
extern uint8_t __text_start[];
}

// Where user references count from: the start of the kernel image.
#define VCORE_START_VA ((vaddr_t)__text_start)

extern "C" {
// The context user addresses refer to: the current session's when it runs
// in user mode, else the caller's of a pseudo-TA called by one; or null.
struct user_mode_ctx *get_current_uctx(void);

// TEE_ERROR_GENERIC without a user context, else the address space's
// verdict on [uaddr, uaddr + len) for the TEE_MEMORY_ACCESS_ flags.
TEE_Result check_user_access(uint32_t flags, const void *uaddr, size_t len);

// Memory the TA may share with its clients (any owner).
TEE_Result copy_from_user(void *kaddr, const void *uaddr, size_t len);
TEE_Result copy_to_user(void *uaddr, const void *kaddr, size_t len);
TEE_Result clear_user(void *uaddr, size_t n);
// Memory that must be the TA's own, not mapped from a client.
TEE_Result copy_from_user_private(void *kaddr, const void *uaddr, size_t len);
TEE_Result copy_to_user_private(void *uaddr, const void *kaddr, size_t len);

// The bounce buffer of the current user context: a stack of 16-byte
// aligned blocks, emptied at the start of every system call. A block is
// given back only when it is the last one handed out; any other free is
// left for the next reset.
void *bb_alloc(size_t len);
void bb_free(void *bb, size_t len);
void bb_free_wipe(void *bb, size_t len);
void bb_reset(void);
// Copies of user memory in the bounce buffer; no room gives
// TEE_ERROR_OUT_OF_MEMORY.
TEE_Result bb_memdup_user(const void *src, size_t len, void **p);
TEE_Result bb_memdup_user_private(const void *src, size_t len, void **p);
// The string at src of at most maxlen bytes, NUL-terminated in the bounce
// buffer; its length (without the NUL) in *dstlen. The whole maxlen range
// must be readable; maxlen 0 gives an empty string without reading.
TEE_Result bb_strndup_user(const char *src, size_t maxlen, char **dst, size_t *dstlen);

// kaddr minus VCORE_START_VA; one that does not fit below 0xffffffff is a
// fatal assertion.
uint32_t kaddr_to_uref(void *kaddr);
vaddr_t uref_to_vaddr(uint32_t uref);
static inline void *uref_to_kaddr(uint32_t uref)
{
	return (void *)uref_to_vaddr(uref);
}
// Writes the reference of kaddr to the TA's own memory at uref.
TEE_Result copy_kaddr_to_uref(uint32_t *uref, void *kaddr);
}
