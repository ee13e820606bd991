// The loader image the kernel carries (see ldelf.h for its layout).
#pragma once
#include <stddef.h>
#include <stdint.h>

extern const uint8_t ldelf_data[];
extern const size_t ldelf_code_size;
extern const size_t ldelf_data_size;
extern const size_t ldelf_entry;
