// Instruction decoding the emulator needs and Unicorn does not give: which
// instruction of a translation block made a faulting access, and which
// instructions use the floating-point unit.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

// One memory access an instruction makes, from the registers it would
// execute with.
struct mem_access {
	uint64_t addr;
	uint64_t len;
	bool load;
	bool store;
};

// The user registers an AArch64 instruction reads: x0..x30, then SP.
struct a64_regs {
	uint64_t x[32];
};

// The access of the AArch64 load or store insn at pc, or false when insn
// makes none.
bool a64_decode_access(uint32_t insn, uint64_t pc, const a64_regs &r, mem_access *acc);
// True for an AArch64 instruction that traps while CPACR_EL1.FPEN is off:
// SIMD and floating-point data processing, loads and stores of the vector
// registers, and the FPCR/FPSR accesses.
bool a64_uses_fp(uint32_t insn);

// The AArch32 registers r0..r15 (r15 the instruction's own address).
struct a32_regs {
	uint32_t r[16];
};

// Length (2 or 4) of the Thumb instruction whose first halfword is hw1.
unsigned t32_insn_len(uint16_t hw1);
// The access of the AArch32 instruction at r.r[15] (insn as fetched: an
// ARM word, or for Thumb hw1 in the high half and hw2 in the low half of a
// 32-bit instruction, hw1 alone for a 16-bit one), or false.
bool a32_decode_access(uint32_t insn, bool thumb, unsigned len, const a32_regs &r,
		       mem_access *acc);
// True for an AArch32 VFP or Advanced SIMD instruction.
bool a32_uses_fp(uint32_t insn, bool thumb, unsigned len);

// Index of the instruction among n fetched ones (AArch64, from pc) whose
// access covers addr in the direction given, or -1.
int a64_find_faulting(const uint32_t *insns, size_t n, uint64_t pc, const a64_regs &r,
		      uint64_t addr, bool write);

} // namespace sim
