// The test TAs as the cross compilers built them, embedded in a host test
// with mirel_embed_user_code.
#pragma once
#include <cstddef>

extern const unsigned char kit_ta_aarch64_elf[];
extern const size_t kit_ta_aarch64_elf_size;
extern const unsigned char kit_ta_arm_elf[];
extern const size_t kit_ta_arm_elf_size;
extern const unsigned char raw_ta_elf[];
extern const size_t raw_ta_elf_size;
extern const unsigned char svc_ta_aarch64_elf[];
extern const size_t svc_ta_aarch64_elf_size;
extern const unsigned char svc_ta_arm_elf[];
extern const size_t svc_ta_arm_elf_size;
