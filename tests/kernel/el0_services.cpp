// A user context of the test build: an address space over the kernel's
// real tables with the test programs loaded, a system-call table of its
// own, and standard calls that run a program's cases in user mode.
#include <arm64.h>
#include <kernel/abort.h>
#include <kernel/arch_scall.h>
#include <kernel/cache_helpers.h>
#include <kernel/interrupt.h>
#include <kernel/misc.h>
#include <kernel/thread_private.h>
#include <kernel/std_call_test.h>
#include <kernel/thread.h>
#include <kernel/thread_rpc.h>
#include <kernel/ts_manager.h>
#include <kernel/user_mode_ctx.h>
#include <mirel_smc.h>
#include <mm/core_memprot.h>
#include <mm/core_mmu.h>
#include <mm/fobj.h>
#include <mm/mobj.h>
#include <mm/vm.h>
#include <stdlib.h>
#include <string.h>
#include <tee_api_defines.h>

#include "el0_services.h"
#include "std_call_services.h"

// Runs a small user program through the kernel's own mapping, user entry and system-call dispatch,
// and sends what happened to the normal world as a series of reports. el0_run builds an address
// space with space_new, makes its session current, enters user mode and reports the outcome after
// the program has ended. System calls made meanwhile reach el0_handle_scall and the local table,
// whose handlers leave their traces in the global seen, cleared at the start of a run. el0_op is a
// separate entry for probes that need no user space.
extern "C" const unsigned char el0_prog_a64_elf[];
extern "C" const size_t el0_prog_a64_elf_size;
extern "C" const unsigned char el0_prog_a32_elf[];
extern "C" const size_t el0_prog_a32_elf_size;

namespace {

bool el0_handle_scall(struct thread_scall_regs *regs);

const struct ts_ops el0_test_ops = { .handle_scall = el0_handle_scall };

struct el0_ctx {
	struct ts_ctx ts;
	struct user_mode_ctx uctx;
};

// Valid only for a ts_ctx embedded in an el0_ctx, which is what el0_test_ops marks: container_of
// steps back from ts to the enclosing object.
struct user_mode_ctx *el0_to_uctx(struct ts_ctx *ctx)
{
	return &container_of(ctx, struct el0_ctx, ts)->uctx;
}

DECLARE_USER_MODE_CTX_KIND(el0_test_ops, el0_to_uctx);

// The sizes must fit between the fixed offsets: with 4 KiB pages the code spans 0x10000 to 0x14000
// and the stack 0x20000 to 0x22000, below the read-only page at 0x30000.
constexpr size_t code_pages = 4;
constexpr size_t stack_pages = 2;

// What the system calls of one run saw.
struct {
	uint64_t noted;
	uint64_t args[10];
} seen;

uint32_t sys_return(unsigned long ret)
{
	syscall_sys_return(ret);
}

uint32_t sys_nothing(void)
{
	return TEE_SUCCESS;
}

uint32_t sys_panic(unsigned long code)
{
	syscall_panic(code);
}

// Unequal weights expose swapped arguments: 1, 2, 3 gives 14, but 3, 2, 1 gives 10.
uint32_t sys_weigh(unsigned long a, unsigned long b, unsigned long c)
{
	return EL0_WEIGH(a, b, c);
}

uint32_t sys_note(unsigned long va)
{
	seen.noted = va;
	return TEE_SUCCESS;
}

uint32_t sys_record(unsigned long a0, unsigned long a1, unsigned long a2, unsigned long a3,
		    unsigned long a4, unsigned long a5, unsigned long a6, unsigned long a7,
		    unsigned long a8, unsigned long a9)
{
	const unsigned long a[] = { a0, a1, a2, a3, a4, a5, a6, a7, a8, a9 };

	for (size_t n = 0; n < 10; n++)
		seen.args[n] = a[n];
	return 0x600d;
}

// Entries are told apart by position, from sys_return at 0 to sys_record at 5, so reordering them
// changes what the user programs call.
const struct syscall_entry el0_syscalls[] = {
	SYSCALL_ENTRY(sys_return), SYSCALL_ENTRY(sys_nothing), SYSCALL_ENTRY(sys_panic),
	SYSCALL_ENTRY(sys_weigh),  SYSCALL_ENTRY(sys_note),    SYSCALL_ENTRY(sys_record),
};

bool el0_handle_scall(struct thread_scall_regs *regs)
{
	return scall_dispatch(regs, el0_syscalls, ARRAY_SIZE(el0_syscalls));
}

// The value travels in the RPC; the return is a constant OK, so a service can end with return
// report(x) even when x is an error.
uint32_t report(uint32_t value)
{
	uint32_t rv[THREAD_RPC_NUM_ARGS] = { MIREL_SMC_RETURN_RPC_OCALL2, TEST_REPORT_MAGIC, value,
					     0 };

	thread_rpc(rv);
	return MIREL_SMC_RETURN_OK;
}

struct mobj *alloc_pages(size_t n)
{
	struct fobj *f = fobj_sec_mem_alloc(n);
	struct mobj *m = NULL;

	if (!f)
		return NULL;
	// load_elf copies only the bytes present in the file, so zero-initialised data and gaps rely
	// on this clearing.
	for (size_t i = 0; i < n; i++)
		memset(phys_to_virt(f->ops->get_pa(f, i), MEM_AREA_TA_RAM, SMALL_PAGE_SIZE), 0,
		       SMALL_PAGE_SIZE);
	m = mobj_with_fobj_alloc(f, NULL, TEE_MATTR_MEM_TYPE_CACHED);
	// The mobj holds its own reference to f, so the allocation's reference is dropped whether or
	// not m was made.
	fobj_put(f);
	return m;
}

// The result is good for one page only: each page is looked up by itself, since neighbours need
// not be physically contiguous.
void *page_va(struct mobj *m, size_t page)
{
	paddr_t pa = 0;

	if (mobj_get_pa(m, page * SMALL_PAGE_SIZE, SMALL_PAGE_SIZE, &pa))
		return NULL;
	return phys_to_virt(pa, MEM_AREA_TA_RAM, SMALL_PAGE_SIZE);
}

template <typename T> T rd(const unsigned char *p)
{
	T v;

	// The image is a plain byte array, so fields are copied out rather than read through a
	// possibly misaligned pointer.
	memcpy(&v, p, sizeof(v));
	return v;
}

// Copies the program's loadable segments into the code pages; the entry
// point's offset from the load address in *entry.
bool load_elf(const unsigned char *elf, size_t size, bool is_32bit, struct mobj *code,
	      size_t *entry)
{
	// Byte offsets of e_phoff, e_phentsize and e_phnum in the ELF32 and ELF64 headers; e_entry is
	// at 24 in both.
	size_t phoff = is_32bit ? rd<uint32_t>(elf + 28) : rd<uint64_t>(elf + 32);
	size_t phentsize = rd<uint16_t>(elf + (is_32bit ? 42 : 54));
	size_t phnum = rd<uint16_t>(elf + (is_32bit ? 44 : 56));

	*entry = is_32bit ? rd<uint32_t>(elf + 24) : rd<uint64_t>(elf + 24);
	for (size_t n = 0; n < phnum; n++) {
		const unsigned char *ph = elf + phoff + n * phentsize;
		size_t off = is_32bit ? rd<uint32_t>(ph + 4) : rd<uint64_t>(ph + 8);
		size_t vaddr = is_32bit ? rd<uint32_t>(ph + 8) : rd<uint64_t>(ph + 16);
		size_t filesz = is_32bit ? rd<uint32_t>(ph + 16) : rd<uint64_t>(ph + 32);

		if (rd<uint32_t>(ph) != 1 /* PT_LOAD */)
			continue;
		// Source and destination must both fit. With four 4 KiB pages, vaddr 0x3f00 and filesz
		// 0x200 end at 0x4100, past 0x4000, and the program is refused.
		if (off + filesz > size || vaddr + filesz > code_pages * SMALL_PAGE_SIZE)
			return false;
		for (size_t done = 0; done < filesz;) {
			size_t at = vaddr + done;
			// Stops at each page end because page_va covers one page: 0x30 bytes at 0xff0 go as
			// 0x10, then 0x20 on the next page.
			size_t chunk = MIN(filesz - done, SMALL_PAGE_SIZE - at % SMALL_PAGE_SIZE);

			memcpy((uint8_t *)page_va(code, at / SMALL_PAGE_SIZE) + at % SMALL_PAGE_SIZE,
			       elf + off + done, chunk);
			done += chunk;
		}
	}
	return *entry < code_pages * SMALL_PAGE_SIZE;
}

struct el0_space {
	struct el0_ctx ctx;
	struct ts_session sess;
	struct mobj *pages[5];
	vaddr_t base;
	paddr_t flag_pa;
	vaddr_t entry;
};

void space_free(struct el0_space *s)
{
	// The mappings go before the references to the pages behind them. After a partly failed
	// space_new, the later entries of pages are still null.
	vm_info_final(&s->ctx.uctx);
	for (struct mobj *m : s->pages)
		mobj_put(m);
	free(s);
}

TEE_Result map(struct el0_space *s, size_t idx, size_t npages, size_t offs, uint32_t prot)
{
	vaddr_t va = s->base + offs;

	// Stored before mapping, so that space_free also releases the pages when vm_map fails.
	s->pages[idx] = alloc_pages(npages);
	if (!s->pages[idx])
		return TEE_ERROR_OUT_OF_MEMORY;
	return vm_map(&s->ctx.uctx, &va, npages * SMALL_PAGE_SIZE, prot, 0, s->pages[idx], 0);
}

TEE_Result space_new(bool is_32bit, struct el0_space **out)
{
	struct el0_space *s = (struct el0_space *)calloc(1, sizeof(*s));
	const unsigned char *elf = is_32bit ? el0_prog_a32_elf : el0_prog_a64_elf;
	size_t elf_size = is_32bit ? el0_prog_a32_elf_size : el0_prog_a64_elf_size;
	TEE_Result res = TEE_ERROR_OUT_OF_MEMORY;
	size_t entry = 0;

	if (!s)
		return res;
	s->ctx.ts.ops = &el0_test_ops;
	s->ctx.uctx.is_32bit = is_32bit;
	s->sess.ctx = &s->ctx.ts;
	s->sess.handle_scall = el0_test_ops.handle_scall;
	core_mmu_get_user_va_range(&s->base, NULL);
	res = vm_info_init(&s->ctx.uctx, &s->ctx.ts);
	// Plain free here: space_free would finalise a vm_info that was never set up.
	if (res) {
		free(s);
		return res;
	}
	// The user gets no access yet; el0_run grants read and execute once the code is loaded. From
	// here each step runs only if the previous ones succeeded, so res keeps the first error and
	// one space_free undoes everything.
	res = map(s, 0, code_pages, TEST_EL0_CODE_OFFS, TEE_MATTR_PRW);
	if (!res && !load_elf(elf, elf_size, is_32bit, s->pages[0], &entry))
		res = TEE_ERROR_BAD_FORMAT;
	if (!res)
		res = map(s, 1, stack_pages, TEST_EL0_STACK_OFFS, TEE_MATTR_PRW | TEE_MATTR_URW);
	if (!res)
		res = map(s, 2, 1, TEST_EL0_RO_OFFS, TEE_MATTR_PR | TEE_MATTR_UR);
	if (!res)
		res = map(s, 3, 1, TEST_EL0_NX_OFFS, TEE_MATTR_PRW | TEE_MATTR_URW);
	if (!res)
		res = map(s, 4, 1, TEST_EL0_FLAG_OFFS, TEE_MATTR_PRW | TEE_MATTR_URW);
	if (!res)
		res = mobj_get_pa(s->pages[4], 0, 0, &s->flag_pa);
	if (res) {
		space_free(s);
		return res;
	}
	s->entry = s->base + TEST_EL0_CODE_OFFS + entry;
	*out = s;
	return TEE_SUCCESS;
}

// Code rewritten in place, as a loader or a debugger would, followed by the
// instruction cache's invalidation: by user address, or all of it.
void rewrite_code(struct mobj *code, vaddr_t user_va)
{
	const uint32_t from = 0xd28000a2;	// mov x2, #5
	const uint32_t to = 0xd28000c2;		// mov x2, #6

	for (size_t p = 0; p < code_pages; p++) {
		// Written through the kernel's mapping, as the user mapping is read-only by now.
		uint32_t *w = (uint32_t *)page_va(code, p);

		for (size_t n = 0; n < SMALL_PAGE_SIZE / 4; n++)
			if (w[n] == from)
				w[n] = to;
	}
	cache_op_inner(DCACHE_AREA_CLEAN, page_va(code, 0), SMALL_PAGE_SIZE);
	// Must follow the clean: invalidating first could let a fetch refill the cache with the old
	// instruction. A user_va of 0 selects the whole cache.
	if (user_va)
		icache_inv_user_range((void *)user_va, code_pages * SMALL_PAGE_SIZE);
	else
		cache_op_inner(ICACHE_INVALIDATE, NULL, 0);
}

// Runs case kase of the program with arguments a1 and a2 in a space of
// its own, and reports what came of it.
uint32_t el0_run(uint32_t prog_case, uint32_t a1, uint32_t a2, uint32_t a4, uint32_t a5)
{
	// The low byte is the case, the rest the program and flags: 0xc009 is program 0, case 9, rerun
	// by address. The by-address flag has no effect without the rerun flag.
	uint32_t prog = (prog_case >> 8) & ~(TEST_EL0_REWRITE_AND_RERUN | TEST_EL0_REWRITE_BY_ADDRESS);
	bool rerun = (prog_case >> 8) & TEST_EL0_REWRITE_AND_RERUN;
	bool by_address = (prog_case >> 8) & TEST_EL0_REWRITE_BY_ADDRESS;
	uint32_t kase = prog_case & 0xff;
	struct el0_space *s = NULL;
	bool is_32bit = prog == TEST_EL0_PROG_A32;
	TEE_Result res = space_new(is_32bit, &s);
	struct thread_specific_data *tsd = thread_get_tsd();
	uint32_t exit0 = 0;
	uint32_t exit1 = 0;
	uint32_t ret = 0;

	// A failed setup sends its error as the only report here, or as the third if vm_set_prot fails
	// below.
	if (res)
		return report(res);
	report((uint32_t)s->flag_pa);
	report((uint32_t)s->base);
	seen = { };
	// Cleared so that a run without an abort reports zeros, not an earlier run's abort.
	tsd->abort_type = 0;
	tsd->abort_va = 0;
	tsd->abort_regs = { };

	// The session stays current through both runs and the invalidation by user address, and is
	// popped before space_free on either path.
	ts_push_current_session(&s->sess);
	// The loaded code becomes read-only and executable.
	res = vm_set_prot(&s->ctx.uctx, s->base + TEST_EL0_CODE_OFFS, code_pages * SMALL_PAGE_SIZE,
			  TEE_MATTR_PR | TEE_MATTR_URX);
	if (res) {
		ts_pop_current_session();
		space_free(s);
		return report(res);
	}
	thread_set_foreign_intr(true);
	// The program gets the case, a1, a2 and the flag's address. The stack grows down, so its top
	// is passed: base + 0x22000 with 4 KiB pages.
	ret = thread_enter_user_mode(kase, a1, a2, s->base + TEST_EL0_FLAG_OFFS,
				     s->base + TEST_EL0_STACK_OFFS + stack_pages * SMALL_PAGE_SIZE,
				     s->entry, is_32bit, &exit0, &exit1);
	if (rerun) {
		rewrite_code(s->pages[0], by_address ? s->base + TEST_EL0_CODE_OFFS : 0);
		ret = thread_enter_user_mode(kase, a1, a2, s->base + TEST_EL0_FLAG_OFFS,
					     s->base + TEST_EL0_STACK_OFFS +
						     stack_pages * SMALL_PAGE_SIZE,
					     s->entry, is_32bit, &exit0, &exit1);
	}
	thread_set_foreign_intr(false);
	// Has to run before the pop, while the dead program's session is still the current one.
	if (ret == TEE_ERROR_TARGET_DEAD && exit1 == 0xdeadbeef)
		abort_print_current_ts();
	ts_pop_current_session();

	// Gathered before the first report, since each one leaves for the normal world. Seven values
	// and ten arguments make up TEST_EL0_REPORTS.
	const uint32_t out[TEST_EL0_REPORTS] = {
		ret, exit0, exit1, (uint32_t)seen.noted, tsd->abort_type, (uint32_t)tsd->abort_va,
		(uint32_t)tsd->abort_regs.elr,
		(uint32_t)seen.args[0], (uint32_t)seen.args[1], (uint32_t)seen.args[2],
		(uint32_t)seen.args[3], (uint32_t)seen.args[4], (uint32_t)seen.args[5],
		(uint32_t)seen.args[6], (uint32_t)seen.args[7], (uint32_t)seen.args[8],
		(uint32_t)seen.args[9],
	};
	space_free(s);
	for (uint32_t v : out)
		report(v);
	return MIREL_SMC_RETURN_OK;
}

// Where the kernel maps nothing while no user map is active.
volatile uint32_t *unmapped_word(void)
{
	vaddr_t base = 0;

	core_mmu_get_user_va_range(&base, NULL);
	// Beyond the flag page, the highest one mapped; volatile keeps the compiler from dropping a
	// read whose value is unused.
	return (volatile uint32_t *)(base + TEST_EL0_UNMAPPED_OFFS);
}

enum itr_return faulting_itr(struct itr_handler *h)
{
	(void)*unmapped_word();
	return ITRR_HANDLED;
}

uint32_t el0_op(uint32_t op, uint32_t arg, uint32_t a3, uint32_t a4, uint32_t a5)
{
	switch (op) {
	case TEST_EL0_OP_VECTOR: {
		// Keeps the thread on this core until all the values are read; otherwise they could come
		// from different cores.
		uint32_t exceptions = thread_mask_exceptions(THREAD_EXCP_FOREIGN_INTR);
		struct thread_core_local *l = thread_get_core_local();
		const struct thread_core_local *rec =
			(const struct thread_core_local *)thread_user_kdata_page + __get_core_pos();
		// An offset of 0x800 with both counts 8 gives 0x08080800.
		uint32_t v = (uint32_t)(read_vbar_el1() - (vaddr_t)thread_excp_vect) |
			     (uint32_t)l->bhb_loop_count << 16 | (uint32_t)rec->bhb_loop_count << 24;

		thread_unmask_exceptions(exceptions);
		return v;
	}
	case TEST_EL0_OP_FAULT_IN_THREAD:
		return *unmapped_word();
	case TEST_EL0_OP_HOOK_FAULTING_ITR: {
		struct itr_chip *chip = interrupt_get_main_chip();
		static struct itr_handler *hdl;

		// The static handle limits registration to once; later calls only enable the line.
		if (!hdl && interrupt_alloc_add_conf_handler(chip, TEST_EL0_FAULT_LINE, faulting_itr,
							     0, NULL, 0, 0, &hdl))
			return 1;
		interrupt_enable(chip, TEST_EL0_FAULT_LINE);
		return 0;
	}
	case TEST_EL0_OP_CACHE: {
		static uint8_t buf[256];

		return report(cache_operation((enum utee_cache_operation)arg, buf, sizeof(buf)));
	}
	default:
		return 0xffff;
	}
}

} // namespace

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_EL0, el0_run);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_EL0_OP, el0_op);
