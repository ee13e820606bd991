// The arch interface: system registers and instructions of the executing core.
//
// Kernel code calls these exactly where the AArch64 kernel executes the
// instruction. One implementation is bound at link time: the board's core
// model under sim/ (each core a host thread), or AArch64 itself. Nothing
// outside this header and arch.h may assume which one.
#pragma once
#include <stdint.h>
#include <stddef.h>
#include <compiler.h>
#include <util.h>

// SCTLR_EL1 bits.
#define SCTLR_M BIT64(0)
#define SCTLR_A BIT64(1)
#define SCTLR_C BIT64(2)
#define SCTLR_SA BIT64(3)
#define SCTLR_I BIT64(12)
#define SCTLR_WXN BIT64(19)
#define SCTLR_SPAN BIT64(23)

// DAIF: the four exception mask bits.
#define DAIF_F BIT64(6)
#define DAIF_I BIT64(7)
#define DAIF_A BIT64(8)
#define DAIF_D BIT64(9)
#define DAIF_AIF (DAIF_A | DAIF_I | DAIF_F)

// MPIDR_EL1 fields.
#define MPIDR_MT_MASK BIT64(24)
#define MPIDR_AFFINITY_BITS 8
#define MPIDR_AFFLVL_MASK 0xffULL
#define MPIDR_AFF0_SHIFT 0
#define MPIDR_AFF1_SHIFT 8
#define MPIDR_AFF2_SHIFT 16

// MIDR_EL1 fields.
#define MIDR_PRIMARY_PART_NUM_SHIFT 4
#define MIDR_PRIMARY_PART_NUM_MASK 0xfffULL
#define MIDR_IMPLEMENTER_SHIFT 24
#define MIDR_IMPLEMENTER_MASK 0xffULL
#define MIDR_IMPLEMENTER_ARM 0x41

// CPACR_EL1.FPEN.
#define CPACR_EL1_FPEN_SHIFT 20
#define CPACR_EL1_FPEN_MASK 0x3ULL

enum arch_sysreg {
	ARCH_SCTLR_EL1,
	ARCH_TCR_EL1,
	ARCH_MAIR_EL1,
	ARCH_TTBR0_EL1,
	ARCH_TTBR1_EL1,
	ARCH_VBAR_EL1,
	ARCH_MPIDR_EL1,
	ARCH_MIDR_EL1,
	ARCH_SP_EL0,
	ARCH_SP_EL1,
	ARCH_DAIF,
	ARCH_CNTPCT_EL0,
	ARCH_CNTFRQ_EL0,
	ARCH_CPACR_EL1,
	ARCH_TPIDR_EL0,
	ARCH_TPIDR_EL1,
	ARCH_ELR_EL1,
	ARCH_SPSR_EL1,
	ARCH_ESR_EL1,
	ARCH_FAR_EL1,
	ARCH_CONTEXTIDR_EL1,
	ARCH_PAR_EL1,
	ARCH_ID_AA64PFR1_EL1,
	ARCH_NUM_SYSREGS
};

// ARCH_CSDB: no value chosen under misspeculation is used before it.
enum arch_barrier { ARCH_ISB, ARCH_DSB_SY, ARCH_DSB_ISH, ARCH_DMB, ARCH_CSDB };

enum arch_tlbi {
	ARCH_TLBI_VMALLE1,	// every EL1 entry of this core
	ARCH_TLBI_VMALLE1IS,	// every EL1 entry, inner shareable
	ARCH_TLBI_VAAE1IS,	// one page, every ASID (argument: va >> 12)
	ARCH_TLBI_ASIDE1IS,	// one ASID (argument: asid << 48)
	ARCH_TLBI_VALE1IS,	// last level of one page of one ASID
				// (argument: asid << 48 | va >> 12)
};

// Address translation instructions; the result is in PAR_EL1.
enum arch_at {
	ARCH_AT_S1E1R,		// stage 1, EL1, read
};

// PAR_EL1 fields.
#define PAR_F BIT64(0)
#define PAR_PA_SHIFT 12
#define PAR_PA_MASK (BIT64(36) - 1)

// TTBR0_EL1's ASID field.
#define TTBR_ASID_SHIFT 48
#define TTBR_ASID_MASK 0xffULL

enum arch_cache_op {
	ARCH_DCACHE_CLEAN,
	ARCH_DCACHE_INV,
	ARCH_DCACHE_CLEAN_INV,
	ARCH_ICACHE_INV,
};

// The argument and result registers x0..x17 of an SMC.
struct arch_smc_regs {
	uint64_t x[18];
};

extern "C" {
uint64_t arch_read_sysreg(enum arch_sysreg reg);
void arch_write_sysreg(enum arch_sysreg reg, uint64_t val);
void arch_barrier(enum arch_barrier b);
void arch_tlbi(enum arch_tlbi op, uint64_t arg);
// Translates va as the instruction op does; the result is in PAR_EL1.
void arch_at(enum arch_at op, uint64_t va);
// Cache maintenance by address over [va, va + len).
void arch_dcache_range(enum arch_cache_op op, uintptr_t va, size_t len);
// Whole-cache maintenance of this core (data cache by set/way, or the
// instruction cache).
void arch_cache_all(enum arch_cache_op op);
// Waits for an interrupt; returns when one is pending or spuriously.
void arch_wfi(void);
// Issues the SMC with regs->x[]; on return regs holds the registers as the
// monitor left them. A done SMC does not return.
void arch_smc(struct arch_smc_regs *regs);
// Runs fn(arg) with the stack pointer at sp (16-byte aligned top of a
// stack), then switches back to the caller's stack and returns.
void arch_call_on_stack(uintptr_t sp, void (*fn)(void *arg), void *arg);
// Thread contexts. arch_ctx_save_call saves the caller's callee-saved
// registers and stack pointer in *ctx_sp, then runs fn(arg) on the stack
// sp; fn never returns. arch_ctx_restore(ctx_sp) later resumes the saved
// caller, possibly on another core, with every exception masked, as if
// arch_ctx_save_call had returned.
void arch_ctx_save_call(uintptr_t *ctx_sp, uintptr_t sp, void (*fn)(void *arg), void *arg);
__attribute__((noreturn)) void arch_ctx_restore(uintptr_t ctx_sp);
// Starts pc(x[0], ..., x[5]) on the stack sp with an empty frame chain and
// the exception mask daif; never returns.
__attribute__((noreturn)) void arch_ctx_enter(uintptr_t sp, uintptr_t pc, const uint64_t x[6],
					      uint64_t daif);
// The instruction at which a context saved by arch_ctx_save_call resumes.
extern const uint8_t arch_ctx_resume_point[];
// Exceptions from and returns to EL0. At an exception from EL0 the core's
// general registers x0..x30 still hold the user's: the entry code reads
// them with arch_read_gprs (on hardware, the stores of the entry sequence).
// arch_write_gprs sets the registers an exception return loads, and
// arch_eret makes that return: to EL0 (user code with ELR_EL1, SPSR_EL1,
// SP_EL0 and TPIDR_EL0) or, when SPSR_EL1 names EL1t, to ELR_EL1 at EL1 on
// SP_EL0 with x0..x5 as its arguments. User code then runs until it takes
// an exception, which enters the lower-EL vector at VBAR_EL1 with ESR_EL1,
// FAR_EL1, ELR_EL1 and SPSR_EL1 set; a vector routine that returns makes
// the exception return.
void arch_read_gprs(uint64_t x[31]);
void arch_write_gprs(const uint64_t x[31]);
__attribute__((noreturn)) void arch_eret(void);
// Saves and restores the SIMD and floating-point registers q0..q31, FPSR
// and FPCR of this core; the unit must be enabled.
void arch_vfp_save(void *q_regs /* 32 x 16 bytes */, uint32_t *fpsr, uint32_t *fpcr);
void arch_vfp_restore(const void *q_regs, uint32_t fpsr, uint32_t fpcr);
// Memory-mapped I/O at a virtual address of the kernel's own mapping.
uint64_t arch_mmio_read(uintptr_t va, unsigned int size);
void arch_mmio_write(uintptr_t va, unsigned int size, uint64_t val);
}

#define DEFINE_SYSREG_ACCESSORS(name, reg) \
	static __always_inline uint64_t read_##name(void) { return arch_read_sysreg(reg); } \
	static __always_inline void write_##name(uint64_t v) { arch_write_sysreg(reg, v); }

DEFINE_SYSREG_ACCESSORS(sctlr_el1, ARCH_SCTLR_EL1)
DEFINE_SYSREG_ACCESSORS(tcr_el1, ARCH_TCR_EL1)
DEFINE_SYSREG_ACCESSORS(mair_el1, ARCH_MAIR_EL1)
DEFINE_SYSREG_ACCESSORS(ttbr0_el1, ARCH_TTBR0_EL1)
DEFINE_SYSREG_ACCESSORS(ttbr1_el1, ARCH_TTBR1_EL1)
DEFINE_SYSREG_ACCESSORS(vbar_el1, ARCH_VBAR_EL1)
DEFINE_SYSREG_ACCESSORS(sp_el0, ARCH_SP_EL0)
DEFINE_SYSREG_ACCESSORS(sp_el1, ARCH_SP_EL1)
DEFINE_SYSREG_ACCESSORS(daif, ARCH_DAIF)
DEFINE_SYSREG_ACCESSORS(cpacr_el1, ARCH_CPACR_EL1)
DEFINE_SYSREG_ACCESSORS(tpidr_el0, ARCH_TPIDR_EL0)
DEFINE_SYSREG_ACCESSORS(tpidr_el1, ARCH_TPIDR_EL1)
DEFINE_SYSREG_ACCESSORS(elr_el1, ARCH_ELR_EL1)
DEFINE_SYSREG_ACCESSORS(spsr_el1, ARCH_SPSR_EL1)
DEFINE_SYSREG_ACCESSORS(esr_el1, ARCH_ESR_EL1)
DEFINE_SYSREG_ACCESSORS(far_el1, ARCH_FAR_EL1)
DEFINE_SYSREG_ACCESSORS(contextidr_el1, ARCH_CONTEXTIDR_EL1)
DEFINE_SYSREG_ACCESSORS(par_el1, ARCH_PAR_EL1)

static __always_inline uint64_t read_mpidr_el1(void) { return arch_read_sysreg(ARCH_MPIDR_EL1); }
static __always_inline uint64_t read_midr_el1(void) { return arch_read_sysreg(ARCH_MIDR_EL1); }
static __always_inline uint64_t read_cntpct(void) { return arch_read_sysreg(ARCH_CNTPCT_EL0); }
static __always_inline uint64_t read_cntfrq(void) { return arch_read_sysreg(ARCH_CNTFRQ_EL0); }

static __always_inline void isb(void) { arch_barrier(ARCH_ISB); }
static __always_inline void dsb(void) { arch_barrier(ARCH_DSB_SY); }
static __always_inline void dsb_ish(void) { arch_barrier(ARCH_DSB_ISH); }
static __always_inline void dmb(void) { arch_barrier(ARCH_DMB); }
static __always_inline void csdb(void) { arch_barrier(ARCH_CSDB); }
static __always_inline void wfi(void) { arch_wfi(); }

static __always_inline void tlbi_vmalle1(void) { arch_tlbi(ARCH_TLBI_VMALLE1, 0); }
static __always_inline void tlbi_vmalle1is(void) { arch_tlbi(ARCH_TLBI_VMALLE1IS, 0); }
static __always_inline void tlbi_vaae1is(uint64_t mva) { arch_tlbi(ARCH_TLBI_VAAE1IS, mva); }
static __always_inline void tlbi_aside1is(uint64_t asid) { arch_tlbi(ARCH_TLBI_ASIDE1IS, asid); }
static __always_inline void tlbi_vale1is(uint64_t arg) { arch_tlbi(ARCH_TLBI_VALE1IS, arg); }
static __always_inline void write_at_s1e1r(uint64_t va) { arch_at(ARCH_AT_S1E1R, va); }
static __always_inline uint64_t read_id_aa64pfr1_el1(void) { return arch_read_sysreg(ARCH_ID_AA64PFR1_EL1); }
static __always_inline void icache_inv_all(void) { arch_cache_all(ARCH_ICACHE_INV); }

// A frame record is the AArch64 one on both implementations: at the frame
// pointer, the caller's frame pointer, then the return address.
struct arch_frame_record {
	uint64_t fp;
	uint64_t lr;
};

static __always_inline uintptr_t read_fp(void)
{
	return (uintptr_t)__builtin_frame_address(0);
}

// Offsets of the exception vectors from VBAR_EL1.
#define VBAR_CUR_SP0_SYNC 0x000
#define VBAR_CUR_SP0_IRQ 0x080
#define VBAR_CUR_SP0_FIQ 0x100
#define VBAR_CUR_SP0_SERROR 0x180
#define VBAR_CUR_SPX_SYNC 0x200
#define VBAR_LOWER_A64_SYNC 0x400
#define VBAR_LOWER_A64_IRQ 0x480
#define VBAR_LOWER_A64_FIQ 0x500
#define VBAR_LOWER_A64_SERROR 0x580
#define VBAR_LOWER_A32_SYNC 0x600
#define VBAR_LOWER_A32_IRQ 0x680
#define VBAR_LOWER_A32_FIQ 0x700

// ESR_EL1 fields.
#define ESR_EC_SHIFT 26
#define ESR_EC_MASK 0x3fU
#define ESR_EC_UNKNOWN 0x00
#define ESR_EC_FP_ASIMD 0x07
#define ESR_EC_AARCH32_SVC 0x11
#define ESR_EC_AARCH64_SVC 0x15
#define ESR_EC_IABT_EL0 0x20
#define ESR_EC_IABT_EL1 0x21
#define ESR_EC_DABT_EL0 0x24
#define ESR_EC_DABT_EL1 0x25
#define ESR_EC_SP_ALIGN 0x26
#define ESR_EC_AARCH32_FP 0x28
#define ESR_EC_AARCH64_FP 0x2c
#define ESR_FSC_MASK 0x3fU
#define ESR_WNR BIT32(6)

// SPSR_EL1 fields.
#define SPSR_MODE_RW_32 BIT64(4)
#define SPSR_32_T BIT64(5)
#define SPSR_32_MODE_USR 0x10
#define SPSR_64_MODE_EL0T 0x0
#define SPSR_64_MODE_EL1T 0x4
#define SPSR_64_EL_MASK 0xcULL

// Defines an exception vector table `name`: sixteen 128-byte slots in the
// architectural order, each jumping to the routine given for it (a routine
// of no arguments that returns to let the exception return). Slots given as
// `park` spin for ever. Tables lie in one section in the order of their
// definitions.
#define ARCH_DEFINE_EXCP_VECTORS(name, ...) \
	__asm__(".pushsection .text.excp_vect, \"ax\"\n" \
		".balign 2048\n" \
		".globl " #name "\n" \
		#name ":\n" \
		ARCH_EXCP_SLOTS(__VA_ARGS__) \
		".popsection\n")
#define ARCH_EXCP_SLOT(e) "1: .ifc " #e ", park\n jmp 1b\n .else\n jmp " #e "\n .endif\n.balign 128\n"
#define ARCH_EXCP_SLOTS(e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15) \
	ARCH_EXCP_SLOT(e0) ARCH_EXCP_SLOT(e1) ARCH_EXCP_SLOT(e2) ARCH_EXCP_SLOT(e3) \
	ARCH_EXCP_SLOT(e4) ARCH_EXCP_SLOT(e5) ARCH_EXCP_SLOT(e6) ARCH_EXCP_SLOT(e7) \
	ARCH_EXCP_SLOT(e8) ARCH_EXCP_SLOT(e9) ARCH_EXCP_SLOT(e10) ARCH_EXCP_SLOT(e11) \
	ARCH_EXCP_SLOT(e12) ARCH_EXCP_SLOT(e13) ARCH_EXCP_SLOT(e14) ARCH_EXCP_SLOT(e15)

// Size of one slot of the entry-vector table of the monitor protocol.
#define THREAD_VECTOR_SLOT_SIZE 4

// Defines the monitor's entry-vector table `name`: nine consecutive 4-byte
// slots, each branching to an entry routine taking x0..x7. The table is the
// one piece of entry code that differs per implementation: on the host each
// slot is a short jump to a long jump.
#define ARCH_DEFINE_VECTOR_TABLE(name, e0, e1, e2, e3, e4, e5, e6, e7, e8) \
	__asm__(".pushsection .text.vector_table, \"ax\"\n" \
		".balign 64\n" \
		".globl " #name "\n" \
		".type " #name ", @function\n" \
		#name ":\n" \
		ARCH_VECTOR_SLOT(0) ARCH_VECTOR_SLOT(1) ARCH_VECTOR_SLOT(2) \
		ARCH_VECTOR_SLOT(3) ARCH_VECTOR_SLOT(4) ARCH_VECTOR_SLOT(5) \
		ARCH_VECTOR_SLOT(6) ARCH_VECTOR_SLOT(7) ARCH_VECTOR_SLOT(8) \
		ARCH_VECTOR_JUMP(0, e0) ARCH_VECTOR_JUMP(1, e1) ARCH_VECTOR_JUMP(2, e2) \
		ARCH_VECTOR_JUMP(3, e3) ARCH_VECTOR_JUMP(4, e4) ARCH_VECTOR_JUMP(5, e5) \
		ARCH_VECTOR_JUMP(6, e6) ARCH_VECTOR_JUMP(7, e7) ARCH_VECTOR_JUMP(8, e8) \
		".size " #name ", . - " #name "\n" \
		".popsection\n")
#define ARCH_VECTOR_SLOT(i) "jmp 9" #i "f\n.balign 4\n"
#define ARCH_VECTOR_JUMP(i, e) "9" #i ": jmp " #e "\n"
