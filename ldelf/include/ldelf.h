/*
 * The contract between the kernel and the user-mode loader: the loader
 * system calls, the records exchanged on the loader's stack and the image
 * layout the kernel maps.
 */
#pragma once

#define LDELF_RETURN 0
#define LDELF_LOG 1
#define LDELF_PANIC 2
#define LDELF_MAP_ZI 3
#define LDELF_UNMAP 4
#define LDELF_OPEN_BIN 5
#define LDELF_CLOSE_BIN 6
#define LDELF_MAP_BIN 7
#define LDELF_CP_FROM_BIN 8
#define LDELF_SET_PROT 9
#define LDELF_REMAP 10
#define LDELF_GEN_RND_NUM 11
#define LDELF_SCN_MAX 11

#define LDELF_MAP_FLAG_SHAREABLE 0x1
#define LDELF_MAP_FLAG_WRITEABLE 0x2
#define LDELF_MAP_FLAG_EXECUTABLE 0x4
#define LDELF_MAP_FLAG_BTI 0x8

/* The loader image: code and read-only data, then writable data. */
#define LDELF_CODE_SIZE 31760
#define LDELF_DATA_SIZE 500
#define LDELF_IMAGE_SIZE 32768
#define LDELF_ENTRY 0

#ifndef __ASSEMBLER__
#include <stdint.h>
#include <tee_api_types.h>

struct ldelf_arg {
	TEE_UUID uuid;
	uint32_t is_32bit;
	uint32_t flags;
	uint64_t entry_func;
	uint64_t load_addr;
	uint64_t stack_ptr;
	uint64_t dump_entry;
	uint64_t ftrace_entry;
	uint64_t dl_entry;
	uint64_t fbuf;
};

#define DUMP_MAP_READ 0x1
#define DUMP_MAP_WRITE 0x2
#define DUMP_MAP_EXEC 0x4
#define DUMP_MAP_SECURE 0x8
#define DUMP_MAP_EPHEM 0x10
#define DUMP_MAP_LDELF 0x80

struct dump_map {
	uint64_t va;
	uint64_t pa;
	uint64_t sz;
	uint32_t flags;
	uint32_t pad;
};

struct dump_entry_arg {
	union {
		struct {
			uint64_t fp;
			uint64_t sp;
			uint64_t pc;
		} arm64;
		uint32_t arm32[16];
	} regs;
	uint8_t is_32bit;
	uint8_t pad[7];
	uint64_t num_maps;
	struct dump_map maps[];
};

#define LDELF_DL_ENTRY_DLOPEN 0
#define LDELF_DL_ENTRY_DLSYM 1

struct dl_entry_arg {
	uint32_t cmd;
	uint32_t ret;
	TEE_UUID uuid;
	union {
		struct {
			uint32_t flags;
		} dlopen;
		struct {
			uint64_t val;
			char symbol[];
		} dlsym;
	};
};

#ifdef __cplusplus
static_assert(sizeof(struct ldelf_arg) == 80);
static_assert(sizeof(struct dump_map) == 32);
static_assert(sizeof(struct dump_entry_arg) == 80);
static_assert(sizeof(struct dl_entry_arg) == 32);
#else
_Static_assert(sizeof(struct ldelf_arg) == 80, "ldelf_arg");
_Static_assert(sizeof(struct dump_map) == 32, "dump_map");
_Static_assert(sizeof(struct dump_entry_arg) == 80, "dump_entry_arg");
_Static_assert(sizeof(struct dl_entry_arg) == 32, "dl_entry_arg");
#endif
#endif /* __ASSEMBLER__ */
