// The loader's system calls (numbers in ldelf.h): what the user-mode loader
// asks of the kernel while it maps a TA into a new address space. va and
// new_va are user pointers to a 64-bit address: in, the address wanted (0:
// any); out, the address used.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>
#include <types_ext.h>

struct ts_session;

extern "C" {
TEE_Result ldelf_syscall_map_zi(vaddr_t *va, size_t num_bytes, size_t pad_begin, size_t pad_end,
				unsigned long flags);
TEE_Result ldelf_syscall_unmap(vaddr_t va, size_t num_bytes);
TEE_Result ldelf_syscall_open_bin(const TEE_UUID *uuid, size_t uuid_size, uint32_t *handle);
TEE_Result ldelf_syscall_close_bin(unsigned long handle);
TEE_Result ldelf_syscall_map_bin(vaddr_t *va, size_t num_bytes, unsigned long handle,
				 size_t offs_bytes, size_t pad_begin, size_t pad_end,
				 unsigned long flags);
TEE_Result ldelf_syscall_copy_from_bin(void *dst, size_t offs, size_t num_bytes,
				       unsigned long handle);
TEE_Result ldelf_syscall_set_prot(unsigned long va, size_t num_bytes, unsigned long flags);
TEE_Result ldelf_syscall_remap(unsigned long old_va, vaddr_t *new_va, size_t num_bytes,
			       size_t pad_begin, size_t pad_end);
TEE_Result ldelf_syscall_gen_rnd_num(void *buf, size_t num_bytes);

// Closes every binary the loader left open in sess. A close is where a
// store runs its end-of-image checks: the first failing one is returned,
// and the load it ends must fail.
TEE_Result ldelf_sess_cleanup(struct ts_session *sess);
}
