/* The loader's system calls (numbers in ldelf.h). */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

void _ldelf_return(unsigned long ret) __attribute__((noreturn));
void _ldelf_log(const void *buf, size_t len);
void _ldelf_panic(unsigned long code) __attribute__((noreturn));
TEE_Result _ldelf_map_zi(uint64_t *va, size_t num_bytes, size_t pad_begin, size_t pad_end,
			 unsigned long flags);
TEE_Result _ldelf_unmap(uint64_t va, size_t num_bytes);
TEE_Result _ldelf_open_bin(const TEE_UUID *uuid, size_t uuid_size, uint32_t *handle);
TEE_Result _ldelf_close_bin(unsigned long handle);
TEE_Result _ldelf_map_bin(uint64_t *va, size_t num_bytes, unsigned long handle,
			  size_t offs_bytes, size_t pad_begin, size_t pad_end, unsigned long flags);
TEE_Result _ldelf_cp_from_bin(void *dst, size_t offs, size_t num_bytes, unsigned long handle);
TEE_Result _ldelf_set_prot(uint64_t va, size_t num_bytes, unsigned long flags);
TEE_Result _ldelf_remap(uint64_t old_va, uint64_t *new_va, size_t num_bytes, size_t pad_begin,
			size_t pad_end);
TEE_Result _ldelf_gen_rnd_num(void *buf, size_t num_bytes);
