// Load/store and floating-point decoding of AArch64 and AArch32 user code.
#include "decode.h"

namespace sim {
namespace {

uint32_t bits(uint32_t v, unsigned hi, unsigned lo)
{
	return (v >> lo) & ((1u << (hi - lo + 1)) - 1);
}

int64_t sext(uint64_t v, unsigned width)
{
	uint64_t m = 1ULL << (width - 1);

	v &= (1ULL << width) - 1;
	return (int64_t)((v ^ m) - m);
}

// Xn or SP as a base register (register 31 is SP).
uint64_t base_reg(const a64_regs &r, unsigned n)
{
	return r.x[n];
}

// Xm or XZR as an index register.
uint64_t index_reg(const a64_regs &r, unsigned m)
{
	return m == 31 ? 0 : r.x[m];
}

uint64_t extend_reg(uint64_t v, unsigned option, unsigned shift)
{
	switch (option) {
	case 2: // UXTW
		v = (uint32_t)v;
		break;
	case 6: // SXTW
		v = (uint64_t)(int64_t)(int32_t)v;
		break;
	default: // LSL / UXTX / SXTX
		break;
	}
	return v << shift;
}

bool set(mem_access *acc, uint64_t addr, uint64_t len, bool load, bool store)
{
	acc->addr = addr;
	acc->len = len;
	acc->load = load;
	acc->store = store;
	return true;
}

} // namespace

bool a64_decode_access(uint32_t insn, uint64_t pc, const a64_regs &r, mem_access *acc)
{
	unsigned rn = bits(insn, 9, 5);
	bool v = bits(insn, 26, 26);

	// Load register (literal).
	if ((insn & 0x3b000000) == 0x18000000) {
		unsigned opc = bits(insn, 31, 30);
		uint64_t len = v ? 4u << opc : (opc == 1 ? 8 : 4);

		if (!v && opc == 3)
			return false; // PRFM
		return set(acc, pc + (sext(bits(insn, 23, 5), 19) << 2), len, true, false);
	}
	// Exclusives and load-acquire / store-release.
	if ((insn & 0x3f000000) == 0x08000000) {
		unsigned size = bits(insn, 31, 30);
		bool load = bits(insn, 22, 22);
		bool pair = bits(insn, 21, 21) && !bits(insn, 23, 23);

		return set(acc, base_reg(r, rn), (1u << size) * (pair ? 2 : 1), load, !load);
	}
	// Load/store pair, every index mode.
	if ((insn & 0x38000000) == 0x28000000) {
		unsigned opc = bits(insn, 31, 30);
		unsigned mode = bits(insn, 24, 23);
		bool load = bits(insn, 22, 22);
		uint64_t scale = v ? 4u << opc : (opc == 2 ? 8 : 4);
		int64_t off = sext(bits(insn, 21, 15), 7) * (int64_t)scale;
		uint64_t addr = base_reg(r, rn) + (mode == 1 ? 0 : off);

		return set(acc, addr, 2 * scale, load, !load);
	}
	// Load/store register: immediate, register offset, atomics.
	if ((insn & 0x38000000) == 0x38000000) {
		unsigned size = bits(insn, 31, 30);
		unsigned opc = bits(insn, 23, 22);
		unsigned scale = (v && (opc & 2)) ? 4 : size;
		uint64_t len = 1ULL << scale;
		bool load = opc != 0;
		uint64_t base = base_reg(r, rn);

		if (!v && size == 3 && opc == 2)
			return false; // PRFM
		if (v)
			load = opc & 1;
		if (bits(insn, 24, 24))
			return set(acc, base + ((uint64_t)bits(insn, 21, 10) << scale), len, load, !load);
		if (!bits(insn, 21, 21)) {
			int64_t imm = sext(bits(insn, 20, 12), 9);

			return set(acc, bits(insn, 11, 10) == 1 ? base : base + imm, len, load, !load);
		}
		switch (bits(insn, 11, 10)) {
		case 2: {
			unsigned shift = bits(insn, 12, 12) ? scale : 0;
			uint64_t off = extend_reg(index_reg(r, bits(insn, 20, 16)), bits(insn, 15, 13),
						  shift);

			return set(acc, base + off, len, load, !load);
		}
		case 0: // atomic memory operation: read and write
			return set(acc, base, len, true, !(opc == 2 && bits(insn, 15, 12) == 0xc));
		default:
			return false;
		}
	}
	// Advanced SIMD structure loads and stores (multiple or single).
	if ((insn & 0xbe000000) == 0x0c000000) {
		bool load = bits(insn, 22, 22);

		return set(acc, base_reg(r, rn), 64, load, !load);
	}
	return false;
}

bool a64_uses_fp(uint32_t insn)
{
	// Data processing on SIMD and FP (op0 x111) and loads and stores of
	// the vector registers (op0 x1x0 with V set) share bits 27:26 = 11.
	if ((insn & 0x0c000000) == 0x0c000000)
		return true;
	// Loads of vector registers by literal and vector pairs are covered
	// above; MRS/MSR of FPCR and FPSR.
	return (insn & 0xffdffe00) == 0xd51b4400;
}

int a64_find_faulting(const uint32_t *insns, size_t n, uint64_t pc, const a64_regs &r,
		      uint64_t addr, bool write)
{
	for (size_t i = 0; i < n; i++) {
		mem_access a = {};

		if (!a64_decode_access(insns[i], pc + 4 * i, r, &a))
			continue;
		if (write ? !a.store : !a.load)
			continue;
		if (addr - a.addr < a.len)
			return (int)i;
	}
	return -1;
}

unsigned t32_insn_len(uint16_t hw1)
{
	unsigned top = hw1 >> 11;

	return (top == 0x1d || top == 0x1e || top == 0x1f) ? 4 : 2;
}

namespace {

uint32_t a32_reg(const a32_regs &r, unsigned n, bool thumb)
{
	if (n == 15)
		return thumb ? ((r.r[15] + 4) & ~3u) : r.r[15] + 8;
	return r.r[n];
}

bool a32_block(mem_access *acc, uint32_t base, unsigned count, bool before, bool up,
	       bool load)
{
	uint32_t len = 4 * count;
	uint32_t start = up ? base + (before ? 4 : 0) : base - len + (before ? 0 : 4);

	return set(acc, start, len, load, !load);
}

bool arm_access(uint32_t insn, const a32_regs &r, mem_access *acc)
{
	unsigned rn = bits(insn, 19, 16);
	bool p = bits(insn, 24, 24), u = bits(insn, 23, 23), l = bits(insn, 20, 20);
	uint32_t base = a32_reg(r, rn, false);

	if (bits(insn, 31, 28) == 0xf)
		return false;
	// LDR/STR word and byte.
	if ((insn & 0x0c000000) == 0x04000000) {
		uint32_t off = 0;

		if (bits(insn, 25, 25)) {
			unsigned shift = bits(insn, 11, 7), type = bits(insn, 6, 5);
			uint32_t rm = a32_reg(r, bits(insn, 3, 0), false);

			if (type == 0)
				off = rm << shift;
			else if (type == 1)
				off = shift ? rm >> shift : 0;
			else if (type == 2)
				off = (uint32_t)((int32_t)rm >> (shift ? shift : 31));
			else
				off = shift ? (rm >> shift) | (rm << (32 - shift)) : rm;
		} else {
			off = bits(insn, 11, 0);
		}
		uint32_t addr = p ? (u ? base + off : base - off) : base;
		return set(acc, addr, bits(insn, 22, 22) ? 1 : 4, l, !l);
	}
	// LDREX/STREX and kin.
	if ((insn & 0x0f8000f0) == 0x01800090)
		return set(acc, base, 8, l, !l);
	// Halfword, doubleword and signed loads and stores.
	if ((insn & 0x0e000090) == 0x00000090 && bits(insn, 6, 5)) {
		uint32_t off = bits(insn, 22, 22) ? (bits(insn, 11, 8) << 4) | bits(insn, 3, 0)
						  : a32_reg(r, bits(insn, 3, 0), false);
		uint32_t addr = p ? (u ? base + off : base - off) : base;
		unsigned sh = bits(insn, 6, 5);
		bool load = l || sh == 2;	// LDRD has L clear
		uint64_t len = l ? (sh == 2 ? 1 : 2) : (sh == 1 ? 2 : 8);

		return set(acc, addr, len, load, !load);
	}
	// LDM/STM.
	if ((insn & 0x0e000000) == 0x08000000)
		return a32_block(acc, base, __builtin_popcount(bits(insn, 15, 0)), p, u, l);
	return false;
}

bool thumb16_access(uint16_t hw, const a32_regs &r, mem_access *acc)
{
	unsigned rn = bits(hw, 5, 3);

	if ((hw & 0xf800) == 0x4800)
		return set(acc, a32_reg(r, 15, true) + 4 * bits(hw, 7, 0), 4, true, false);
	if ((hw & 0xf000) == 0x5000) {
		unsigned opb = bits(hw, 11, 9);
		static const uint8_t len[8] = { 4, 2, 1, 1, 4, 2, 1, 2 };

		return set(acc, r.r[rn] + r.r[bits(hw, 8, 6)], len[opb], opb >= 3, opb < 3);
	}
	if ((hw & 0xe000) == 0x6000) {
		bool byte = bits(hw, 12, 12), l = bits(hw, 11, 11);
		uint32_t off = bits(hw, 10, 6) * (byte ? 1 : 4);

		return set(acc, r.r[rn] + off, byte ? 1 : 4, l, !l);
	}
	if ((hw & 0xf000) == 0x8000) {
		bool l = bits(hw, 11, 11);

		return set(acc, r.r[rn] + 2 * bits(hw, 10, 6), 2, l, !l);
	}
	if ((hw & 0xf000) == 0x9000) {
		bool l = bits(hw, 11, 11);

		return set(acc, r.r[13] + 4 * bits(hw, 7, 0), 4, l, !l);
	}
	if ((hw & 0xf600) == 0xb400) {
		bool pop = bits(hw, 11, 11);
		unsigned n = __builtin_popcount(bits(hw, 7, 0)) + bits(hw, 8, 8);

		return a32_block(acc, r.r[13], n, !pop, pop, pop);
	}
	if ((hw & 0xf000) == 0xc000) {
		bool l = bits(hw, 11, 11);

		return a32_block(acc, r.r[bits(hw, 10, 8)], __builtin_popcount(bits(hw, 7, 0)),
				 false, true, l);
	}
	return false;
}

bool thumb32_access(uint32_t insn, const a32_regs &r, mem_access *acc)
{
	uint16_t hw1 = insn >> 16, hw2 = insn & 0xffff;
	unsigned rn = bits(hw1, 3, 0);
	uint32_t base = a32_reg(r, rn, true);

	// Single loads and stores.
	if ((hw1 & 0xfe00) == 0xf800) {
		unsigned size = bits(hw1, 6, 5);
		bool l = bits(hw1, 4, 4);
		uint64_t len = 1u << (size == 3 ? 2 : size);

		if (rn == 15)
			return set(acc, bits(hw1, 7, 7) ? base + bits(hw2, 11, 0)
						      : base - bits(hw2, 11, 0),
				   len, true, false);
		if (bits(hw1, 7, 7))
			return set(acc, base + bits(hw2, 11, 0), len, l, !l);
		if (bits(hw2, 11, 11)) {
			bool p = bits(hw2, 10, 10), u = bits(hw2, 9, 9);
			uint32_t off = bits(hw2, 7, 0);

			return set(acc, p ? (u ? base + off : base - off) : base, len, l, !l);
		}
		if (!bits(hw2, 11, 6))
			return set(acc, base + (r.r[bits(hw2, 3, 0)] << bits(hw2, 5, 4)), len, l, !l);
		return false;
	}
	// LDRD/STRD (immediate).
	if ((hw1 & 0xfe40) == 0xe840 && (bits(hw1, 8, 8) || bits(hw1, 5, 5))) {
		bool l = bits(hw1, 4, 4), p = bits(hw1, 8, 8), u = bits(hw1, 7, 7);
		uint32_t off = 4 * bits(hw2, 7, 0);

		return set(acc, p ? (u ? base + off : base - off) : base, 8, l, !l);
	}
	// LDREX/STREX.
	if ((hw1 & 0xffe0) == 0xe840) {
		bool l = bits(hw1, 4, 4);

		return set(acc, base + 4 * bits(hw2, 7, 0), 4, l, !l);
	}
	// LDM/STM, increment after or decrement before.
	if ((hw1 & 0xff90) == 0xe880 || (hw1 & 0xff90) == 0xe900) {
		bool l = bits(hw1, 4, 4), db = bits(hw1, 8, 8);

		return a32_block(acc, base, __builtin_popcount(hw2), db, !db, l);
	}
	return false;
}

} // namespace

bool a32_decode_access(uint32_t insn, bool thumb, unsigned len, const a32_regs &r,
		       mem_access *acc)
{
	if (!thumb)
		return arm_access(insn, r, acc);
	if (len == 2)
		return thumb16_access(insn & 0xffff, r, acc);
	return thumb32_access(insn, r, acc);
}

bool a32_uses_fp(uint32_t insn, bool thumb, unsigned len)
{
	if (thumb) {
		if (len == 2)
			return false;
		uint16_t hw1 = insn >> 16, hw2 = insn & 0xffff;

		// Advanced SIMD data processing and structure loads/stores.
		if ((hw1 & 0xef00) == 0xef00 || (hw1 & 0xff10) == 0xf900)
			return true;
		// Coprocessor 10 and 11: VFP, VMRS/VMSR, VLDR/VSTR/VLDM/VSTM.
		return (hw1 & 0xec00) == 0xec00 && (hw2 & 0x0e00) == 0x0a00;
	}
	if ((insn & 0xfe000000) == 0xf2000000 || (insn & 0xff100000) == 0xf4000000)
		return true;
	return bits(insn, 31, 28) != 0xf && (insn & 0x0c000e00) == 0x0c000a00;
}

} // namespace sim
