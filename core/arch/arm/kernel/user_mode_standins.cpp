// What user mode needs of user TA contexts and of the loader's system calls
// in their smallest real form until those are linked in: no context is a
// user TA's and the loader's calls answer not supported. The real
// definitions replace these weak ones.
#include <kernel/ldelf_syscalls.h>
#include <kernel/panic.h>
#include <kernel/user_ta.h>

__attribute__((weak)) bool is_user_ta_ctx(struct ts_ctx *ctx)
{
	return false;
}

__attribute__((weak)) struct user_ta_ctx *to_user_ta_ctx(struct ts_ctx *ctx)
{
	panic("not a user TA context");
}

__attribute__((weak)) TEE_Result ldelf_syscall_map_zi(vaddr_t *va, size_t num_bytes, size_t pad_begin, size_t pad_end,
				unsigned long flags)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

__attribute__((weak)) TEE_Result ldelf_syscall_unmap(vaddr_t va, size_t num_bytes)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

__attribute__((weak)) TEE_Result ldelf_syscall_open_bin(const TEE_UUID *uuid, size_t uuid_size, uint32_t *handle)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

__attribute__((weak)) TEE_Result ldelf_syscall_close_bin(unsigned long handle)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

__attribute__((weak)) TEE_Result ldelf_syscall_map_bin(vaddr_t *va, size_t num_bytes, unsigned long handle,
				 size_t offs_bytes, size_t pad_begin, size_t pad_end,
				 unsigned long flags)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

__attribute__((weak)) TEE_Result ldelf_syscall_copy_from_bin(void *dst, size_t offs, size_t num_bytes,
				       unsigned long handle)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

__attribute__((weak)) TEE_Result ldelf_syscall_set_prot(unsigned long va, size_t num_bytes, unsigned long flags)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

__attribute__((weak)) TEE_Result ldelf_syscall_remap(unsigned long old_va, vaddr_t *new_va, size_t num_bytes,
			       size_t pad_begin, size_t pad_end)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

__attribute__((weak)) TEE_Result ldelf_syscall_gen_rnd_num(void *buf, size_t num_bytes)
{
	return TEE_ERROR_NOT_SUPPORTED;
}
