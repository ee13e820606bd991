// Running the user-mode loader in a new user address space: mapping it,
// loading a TA with it, and entering it again for a crashed TA's dump and
// for run-time loading.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <types_ext.h>

struct ts_session;
struct user_mode_ctx;

// Room the kernel keeps in every user address space for its copies.
#define BOUNCE_BUFFER_SIZE 4096
#define LDELF_STACK_SIZE (8 * 1024)

extern "C" {
// Maps the loader's stack, code and data and the bounce buffer into uctx.
TEE_Result ldelf_load_ldelf(struct user_mode_ctx *uctx);
// Runs the loader for the TA of sess and takes over what it reports.
TEE_Result ldelf_init_with_ldelf(struct ts_session *sess, struct user_mode_ctx *uctx);
// Runs the loader's dump entry over the current thread's last abort.
TEE_Result ldelf_dump_state(struct user_mode_ctx *uctx);
TEE_Result ldelf_dlopen(struct user_mode_ctx *uctx, TEE_UUID *uuid, uint32_t flags);
TEE_Result ldelf_dlsym(struct user_mode_ctx *uctx, TEE_UUID *uuid, const char *sym,
		       size_t symlen, vaddr_t *val);
}
