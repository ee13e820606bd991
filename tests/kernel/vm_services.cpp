// Standard-call services of the test build that run user address spaces
// over the real translation tables, with the board following them.
#include <kernel/panic.h>
#include <limits.h>
#include <kernel/std_call_test.h>
#include <kernel/tee_ta_manager.h>
#include <kernel/thread.h>
#include <kernel/ts_manager.h>
#include <kernel/user_mode_ctx.h>
#include <mm/core_mmu.h>
#include <mm/fobj.h>
#include <mm/mobj.h>
#include <mm/pgt_cache.h>
#include <mm/vm.h>
#include <stdlib.h>
#include <string.h>

#include "vm_services.h"

namespace {

// Runs user address spaces through mapping changes and checks that the region list, the live
// translation tables and what user code can reach agree. vm_op picks a scenario, which builds its
// own test_ctx and fills it with pages from new_pages that hold their own physical address.
// check_space compares from the kernel's side, while probe enters user mode and tries a single
// load or store. For either, the space under test must be the current one. Scenarios return 0 or
// the line of the first mismatch, except asids, which returns a count.
const struct ts_ops vm_test_ops = { };

// Both views of a space sit in one allocation: ts is what vm_set_ctx and sessions take, uctx what
// the vm functions take.
struct test_ctx {
	struct ts_ctx ts;
	struct user_mode_ctx uctx;
};

struct user_mode_ctx *test_to_uctx(struct ts_ctx *ctx)
{
	return &container_of(ctx, struct test_ctx, ts)->uctx;
}

// Ties vm_test_ops to test_to_uctx, so code that holds just a ts_ctx with these operations can
// reach its uctx.
DECLARE_USER_MODE_CTX_KIND(vm_test_ops, test_to_uctx);

#define CHECK(x) \
	do { \
		if (!(x)) \
			return __LINE__; \
	} while (0)

// On failure gives NULL with the reason in res, which asids uses to tell running out of memory
// from other refusals.
struct test_ctx *new_ctx(TEE_Result *res)
{
	struct test_ctx *c = (struct test_ctx *)calloc(1, sizeof(*c));

	*res = TEE_ERROR_OUT_OF_MEMORY;
	if (!c)
		return NULL;
	c->ts.ops = &vm_test_ops;
	*res = vm_info_init(&c->uctx, &c->ts);
	if (*res) {
		free(c);
		return NULL;
	}
	return c;
}

void free_ctx(struct test_ctx *c)
{
	// The space must not stay active while its tables and regions are torn down.
	if (thread_get_tsd()->ctx == &c->ts)
		vm_set_ctx(NULL);
	vm_info_final(&c->uctx);
	free(c);
}

// Secure pages, each holding its own physical address in its first word, so
// that a read through a user address tells which page it reached.
struct mobj *new_pages(unsigned int n)
{
	struct fobj *f = fobj_sec_mem_alloc(n);
	struct mobj *m = NULL;

	if (!f)
		return NULL;
	for (unsigned int i = 0; i < n; i++) {
		paddr_t pa = f->ops->get_pa(f, i);

		*(volatile paddr_t *)phys_to_virt(pa, MEM_AREA_TA_RAM, SMALL_PAGE_SIZE) = pa;
	}
	m = mobj_with_fobj_alloc(f, NULL, TEE_MATTR_MEM_TYPE_CACHED);
	// The mobj holds a reference of its own, so the creator's is dropped here; if no mobj could be
	// made, this frees the pages.
	fobj_put(f);
	return m;
}

// The protection the tables give back for attr: writing or executing
// implies reading, user access implies kernel access.
uint32_t effective_prot(uint32_t attr)
{
	// Order matters: user execute first gives user read, which then gives kernel read. For example
	// TEE_MATTR_UW alone ends as user and kernel read and write.
	if (attr & (TEE_MATTR_PW | TEE_MATTR_PX))
		attr |= TEE_MATTR_PR;
	if (attr & (TEE_MATTR_UW | TEE_MATTR_UX))
		attr |= TEE_MATTR_UR;
	if (attr & TEE_MATTR_UR)
		attr |= TEE_MATTR_PR;
	if (attr & TEE_MATTR_UW)
		attr |= TEE_MATTR_PW;
	// The execute bits are masked out, so check_space has to compare user execute separately.
	return attr & (TEE_MATTR_VALID_BLOCK | TEE_MATTR_PRW | TEE_MATTR_URW | TEE_MATTR_SECURE);
}

// False unless the address is covered by a level 3 table, the level whose entries map single
// pages.
bool entry_of(vaddr_t va, paddr_t *pa, uint32_t *attr)
{
	struct core_mmu_table_info ti = { };

	if (!core_mmu_find_table(NULL, va, UINT_MAX, &ti) || ti.level != 3)
		return false;
	core_mmu_get_entry(&ti, core_mmu_va2idx(&ti, va), pa, attr);
	return true;
}

// Every page of every region is in the tables as the region says and reads
// its own page's address; every page between two regions in the same
// 2 MiB piece is unmapped.
uint32_t check_space(struct user_mode_ctx *uctx)
{
	struct vm_region *r = NULL;
	struct vm_region *prev = NULL;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		for (vaddr_t va = r->va; va < r->va + r->size; va += SMALL_PAGE_SIZE) {
			paddr_t pa = 0;
			paddr_t want = 0;
			uint32_t attr = 0;

			CHECK(entry_of(va, &pa, &attr));
			CHECK(!vm_va2pa(uctx, (void *)va, &want));
			// want comes from the region list and pa from the tables, so this catches an entry
			// that points to the wrong page.
			CHECK(pa == want);
			CHECK(effective_prot(attr) == effective_prot(r->attr));
			if (!(attr & TEE_MATTR_PX))
				CHECK(!(attr & TEE_MATTR_UX) == !(r->attr & TEE_MATTR_UX));
			// The kernel's window pages hold something else.
			if (!(r->flags & VM_FLAG_PERMANENT))
				CHECK(*(volatile paddr_t *)va == pa);
		}
		// Gaps are checked just inside one piece, where a level 3 table has to exist. A gap that
		// reaches into another piece may have no such table, and entry_of would fail there. This
		// relies on the regions being sorted by address.
		if (prev && ROUNDDOWN(prev->va + prev->size, CORE_MMU_PGDIR_SIZE) ==
				    ROUNDDOWN(r->va, CORE_MMU_PGDIR_SIZE)) {
			for (vaddr_t va = prev->va + prev->size; va < r->va; va += SMALL_PAGE_SIZE) {
				paddr_t pa = 0;
				uint32_t attr = 0;

				CHECK(entry_of(va, &pa, &attr));
				CHECK(!(attr & TEE_MATTR_VALID_BLOCK));
			}
		}
		prev = r;
	}
	return 0;
}

uint32_t steps(void)
{
	TEE_Result res = TEE_SUCCESS;
	struct test_ctx *c = new_ctx(&res);
	struct mobj *code = new_pages(4);
	struct mobj *data = new_pages(2);
	vaddr_t ubase = 0;
	vaddr_t va = 0;
	vaddr_t d = 0;
	uint32_t line = 0;

	core_mmu_get_user_va_range(&ubase, NULL);
	if (!c || !code || !data) {
		line = __LINE__;
		goto out;
	}
	vm_set_ctx(&c->ts);
	// The fresh space is checked as well, before the first mapping of our own.
	if ((line = check_space(&c->uctx)))
		goto out;
	if (vm_map(&c->uctx, &va, 4 * SMALL_PAGE_SIZE, TEE_MATTR_PRW | TEE_MATTR_URW, 0, code, 0) ||
	    (line = check_space(&c->uctx))) {
		// line is still 0 when vm_map itself failed, and then this line is reported; otherwise the
		// line found by check_space is kept. The same pattern follows each step below.
		line = line ?: __LINE__;
		goto out;
	}
	d = ubase + 3 * CORE_MMU_PGDIR_SIZE - SMALL_PAGE_SIZE;	// across two pieces
	if (vm_map(&c->uctx, &d, 2 * SMALL_PAGE_SIZE, TEE_MATTR_PRW | TEE_MATTR_URW,
		   VM_FLAG_SHAREABLE, data, 0) ||
	    (line = check_space(&c->uctx))) {
		line = line ?: __LINE__;
		goto out;
	}
	// Written code becomes read-only and executable.
	if (vm_set_prot(&c->uctx, va + SMALL_PAGE_SIZE, 2 * SMALL_PAGE_SIZE,
			TEE_MATTR_PR | TEE_MATTR_URX) ||
	    (line = check_space(&c->uctx))) {
		line = line ?: __LINE__;
		goto out;
	}
	// Takes away the first of two pages, so the region shrinks to the page in the next piece.
	if (vm_unmap(&c->uctx, d, SMALL_PAGE_SIZE) || (line = check_space(&c->uctx))) {
		line = line ?: __LINE__;
		goto out;
	}
	d = ubase + 5 * CORE_MMU_PGDIR_SIZE;
	// Moves the first of the four code pages, the one whose protection was not changed, into a
	// piece that had no mapping.
	if (vm_remap(&c->uctx, &d, va, SMALL_PAGE_SIZE, 0, 0) || (line = check_space(&c->uctx))) {
		line = line ?: __LINE__;
		goto out;
	}
	// Away and back: the cached tables come back as they were.
	vm_set_ctx(NULL);
	if (core_mmu_user_mapping_is_active()) {
		line = __LINE__;
		goto out;
	}
	vm_set_ctx(&c->ts);
	line = check_space(&c->uctx);
out:
	if (c)
		free_ctx(c);
	mobj_put(code);
	mobj_put(data);
	return line;
}

// A fixed seed gives a repeatable sequence. The low 8 bits are dropped because they repeat quickly
// in such a generator. From state 1 the next state is 1103527590 and the result 4310654.
uint32_t lcg(uint32_t *s)
{
	*s = *s * 1103515245 + 12345;
	return *s >> 8;
}

uint32_t asids(void)
{
	struct test_ctx *all[70] = { };
	TEE_Result res = TEE_SUCCESS;
	uint32_t n = 0;

	// The contexts are all kept until creation fails or 70 exist, so that what one holds cannot be
	// reused by the next.
	while (n < 70 && (all[n] = new_ctx(&res)))
		n++;
	for (uint32_t i = 0; i < n; i++)
		free_ctx(all[i]);
	// The count sits in the low half and bit 16 says that creation stopped with TEE_ERROR_GENERIC:
	// 64 contexts followed by that error give 0x10040. With all 70 created the result is plain 70.
	return n | (res == TEE_ERROR_GENERIC ? 1U << 16 : 0);
}

// AArch64: ldr x1, [x0]; svc #0, then str x1, [x0]; svc #0. They go
// behind the page's own address, which every page starts with.
const uint32_t probe_code[] = { 0xf9400001, 0xd4000001, 0xf9000001, 0xd4000001 };
// Past the 8 byte address at the start of the page; the store sequence follows two 4 byte
// instructions later.
#define PROBE_READ 16
#define PROBE_WRITE (PROBE_READ + 8)

// Written through the kernel's own mapping, since the user mapping of this page is not writable.
void put_probe(struct mobj *code)
{
	paddr_t pa = 0;

	mobj_get_pa(code, 0, 0, &pa);
	memcpy((uint8_t *)phys_to_virt(pa, MEM_AREA_TA_RAM, SMALL_PAGE_SIZE) + PROBE_READ,
	       probe_code, sizeof(probe_code));
}

// The probe's system call ends the run with success and what x1 holds.
bool probe_scall(struct thread_scall_regs *regs)
{
	regs->x0 = TEE_SUCCESS;
	return false;
}

// Runs the probe at entry with x0 = va, x1 = val: true when it got to its
// system call, false when it faulted at va.
bool probe(vaddr_t entry, vaddr_t va, uint64_t val, uint32_t *got, bool *fault_at_va)
{
	uint32_t exit1 = 0;
	// got is 32 bits wide, so a read probe returns the low half of the word, and callers compare
	// it with (uint32_t)pa. It needs a pushed session whose handle_scall is probe_scall. A fault
	// elsewhere gives false with fault_at_va false, which callers treat as a failure.
	TEE_Result res = thread_enter_user_mode(va, val, 0, 0, 0, entry, false, got, &exit1);

	*fault_at_va = res == TEE_ERROR_TARGET_DEAD && thread_get_tsd()->abort_va == va;
	return res == TEE_SUCCESS;
}

uint32_t el0_view(void)
{
	TEE_Result res = TEE_SUCCESS;
	struct test_ctx *c = new_ctx(&res);
	struct mobj *code = new_pages(1);
	struct mobj *data = new_pages(4);
	struct ts_session s = { };
	struct vm_region *r = NULL;
	vaddr_t entry = 0;
	vaddr_t priv = 0;
	vaddr_t va = 0;
	vaddr_t end = 0;
	paddr_t pa = 0;
	uint32_t line = 0;
	uint32_t got = 0;
	bool fault = false;

	if (!c || !code || !data)
		return __LINE__;
	put_probe(code);
	// The four mappings cover code, two private pages, a shareable page and a page for the kernel
	// alone, which user code must not read. va is set back to 0 before its second use, so that a
	// new address is chosen.
	if (vm_map(&c->uctx, &entry, SMALL_PAGE_SIZE, TEE_MATTR_PR | TEE_MATTR_URX, 0, code, 0) ||
	    vm_map(&c->uctx, &priv, 2 * SMALL_PAGE_SIZE, TEE_MATTR_PRW | TEE_MATTR_URW, 0, data, 0) ||
	    vm_map(&c->uctx, &va, SMALL_PAGE_SIZE, TEE_MATTR_PRW | TEE_MATTR_URW,
		   VM_FLAG_SHAREABLE, data, 2 * SMALL_PAGE_SIZE) ||
	    (va = 0, vm_map(&c->uctx, &va, SMALL_PAGE_SIZE, TEE_MATTR_PRW, VM_FLAG_SHAREABLE, data,
			    3 * SMALL_PAGE_SIZE))) {
		line = __LINE__;
		goto out;
	}

	s.ctx = &c->ts;
	s.handle_scall = probe_scall;
	ts_push_current_session(&s);
	core_mmu_get_user_va_range(&va, NULL);
	// Goes past the start of the last region, so that an unmapped page behind a one-page region is
	// tried too.
	end = TAILQ_LAST(&c->uctx.vm_info.regions, vm_region_head)->va + 2 * SMALL_PAGE_SIZE;
	for (; va < end && !line; va += SMALL_PAGE_SIZE) {
		bool readable = false;

		// A page in no region stays unreadable, so gaps have to fault just like the kernel's page.
		TAILQ_FOREACH(r, &c->uctx.vm_info.regions, link)
			if (va >= r->va && va < r->va + r->size)
				readable = r->attr & TEE_MATTR_UR;
		if (probe(entry + PROBE_READ, va, 0, &got, &fault) != readable)
			line = __LINE__;
		else if (readable && (vm_va2pa(&c->uctx, (void *)va, &pa) || got != (uint32_t)pa))
			line = __LINE__;
		else if (!readable && !fault)
			line = __LINE__;
	}
	// A write that worked faults once the page is read-only.
	if (!line && !probe(entry + PROBE_WRITE, priv, 0x5a5a, &got, &fault))
		line = __LINE__;
	if (!line && vm_set_prot(&c->uctx, priv, SMALL_PAGE_SIZE, TEE_MATTR_PR | TEE_MATTR_UR))
		line = __LINE__;
	if (!line && (probe(entry + PROBE_WRITE, priv, 0x1234, &got, &fault) || !fault))
		line = __LINE__;
	// The earlier value is still there, so the refused store of 0x1234 changed nothing.
	if (!line && (!probe(entry + PROBE_READ, priv, 0, &got, &fault) || got != 0x5a5a))
		line = __LINE__;
	ts_pop_current_session();
out:
	free_ctx(c);
	mobj_put(code);
	mobj_put(data);
	return line;
}

// User code reads the page at va as the region over it allows, and writes
// the word it read back only where the region is writable.
uint32_t probe_page(struct user_mode_ctx *uctx, vaddr_t entry, vaddr_t va)
{
	struct vm_region *r = NULL;
	bool readable = false;
	bool writable = false;
	uint32_t got = 0;
	bool fault = false;
	paddr_t pa = 0;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		if (va >= r->va && va < r->va + r->size) {
			// Write access counts as read access too, as in the tables, so the raw attribute is
			// not enough here.
			readable = effective_prot(r->attr) & TEE_MATTR_UR;
			writable = effective_prot(r->attr) & TEE_MATTR_UW;
		}
	}
	if (probe(entry + PROBE_READ, va, 0, &got, &fault) != readable || (!readable && !fault))
		return __LINE__;
	if (readable && (vm_va2pa(uctx, (void *)va, &pa) || got != (uint32_t)pa))
		return __LINE__;
	// Writes back the page's own address, so a store that works leaves the content check_space
	// expects. For an unreadable page pa is 0, but that store has to fault.
	if (probe(entry + PROBE_WRITE, va, pa, &got, &fault) != writable || (!writable && !fault))
		return __LINE__;
	return 0;
}

// Pages user code read (or was refused) at the last probe round.
vaddr_t seen[1024];
// Pages beyond the size of seen are still probed, just not remembered for the next round.
size_t nseen;

// User code reads every page of every region as the region allows, and
// every page it saw last time that no region holds now faults: the
// emulator follows each change of the space.
uint32_t probe_round(struct user_mode_ctx *uctx, vaddr_t entry)
{
	struct vm_region *r = NULL;
	uint32_t got = 0;
	bool fault = false;
	paddr_t pa = 0;

	for (size_t i = 0; i < nseen; i++) {
		TAILQ_FOREACH(r, &uctx->vm_info.regions, link)
			if (seen[i] >= r->va && seen[i] < r->va + r->size)
				break;
		// r is NULL when the loop ran to its end, meaning that no region holds the page now. A
		// stale translation would let the read succeed.
		if (!r && (probe(entry + PROBE_READ, seen[i], 0, &got, &fault) || !fault))
			return __LINE__;
	}
	nseen = 0;
	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		for (vaddr_t va = r->va; va < r->va + r->size; va += SMALL_PAGE_SIZE) {
			bool readable = r->attr & TEE_MATTR_UR;

			if (probe(entry + PROBE_READ, va, 0, &got, &fault) != readable)
				return __LINE__;
			if (!readable && !fault)
				return __LINE__;
			if (readable && (vm_va2pa(uctx, (void *)va, &pa) || got != (uint32_t)pa))
				return __LINE__;
			if (nseen < ARRAY_SIZE(seen))
				seen[nseen++] = va;
		}
	}
	return 0;
}

uint32_t random_ops(uint32_t count)
{
	TEE_Result res = TEE_SUCCESS;
	struct test_ctx *c = new_ctx(&res);
	struct mobj *objs[3] = { new_pages(16), new_pages(8), new_pages(4) };
	struct mobj *code = new_pages(1);
	struct ts_session s = { };
	vaddr_t entry = 0;
	const uint32_t prots[] = { TEE_MATTR_PRW | TEE_MATTR_URW, TEE_MATTR_PR | TEE_MATTR_URX,
				   TEE_MATTR_PR | TEE_MATTR_UR, TEE_MATTR_PRW };
	const uint32_t flags[] = { 0, VM_FLAG_SHAREABLE, VM_FLAG_EPHEMERAL | VM_FLAG_SHAREABLE };
	vaddr_t ubase = 0;
	// Fixed, so a failing step comes back with the same count.
	uint32_t seed = 1;
	uint32_t line = 0;

	core_mmu_get_user_va_range(&ubase, NULL);
	if (!c || !objs[0] || !objs[1] || !objs[2] || !code) {
		line = __LINE__;
		goto out;
	}
	put_probe(code);
	if (vm_map(&c->uctx, &entry, SMALL_PAGE_SIZE, TEE_MATTR_PR | TEE_MATTR_URX, 0, code, 0)) {
		line = __LINE__;
		goto out;
	}
	s.ctx = &c->ts;
	s.handle_scall = probe_scall;
	// Nothing else in this function makes the space current, which both the probes and check_space
	// need.
	ts_push_current_session(&s);
	nseen = 0;
	for (uint32_t step = 0; step < count && !line; step++) {
		struct vm_region *pick = NULL;
		struct vm_region *r = NULL;
		size_t n = 0;
		uint32_t op = lcg(&seed) % 4;

		// Picks evenly in one pass: the nth candidate replaces the pick with a chance of 1 in n,
		// the first one for certain. The code page is left out, as the probes run from it.
		TAILQ_FOREACH(r, &c->uctx.vm_info.regions, link)
			if (!(r->flags & VM_FLAG_PERMANENT) && r->mobj != code &&
			    !(lcg(&seed) % ++n))
				pick = r;
		// With fewer than 6 candidates the step maps, so the space fills up first. In step 0 the
		// draw is 4310654 % 4 = 2, yet there is no region to change and it becomes 0.
		if (!pick || n < 6)
			op = 0;
		if (op == 0) {
			struct mobj *m = objs[lcg(&seed) % 3];
			size_t pages = m->size / SMALL_PAGE_SIZE;
			size_t first = lcg(&seed) % pages;
			// Stays inside the object: with 16 pages and first = 13, the length is 1 to 3 pages.
			size_t len = (1 + lcg(&seed) % (pages - first)) * SMALL_PAGE_SIZE;
			// Half the time the address is left to vm_map; otherwise it is a random page in the
			// first 16 MiB, where it may hit an existing region.
			vaddr_t va = lcg(&seed) % 2 ? 0 :
				     ubase + (lcg(&seed) % (8 * 512)) * SMALL_PAGE_SIZE;

			// A refusal is a valid outcome, so the result is ignored; what counts is that regions
			// and tables still agree afterwards.
			vm_map(&c->uctx, &va, len, prots[lcg(&seed) % 4], flags[lcg(&seed) % 3], m,
			       first * SMALL_PAGE_SIZE);
		} else {
			size_t pages = pick->size / SMALL_PAGE_SIZE;
			size_t first = lcg(&seed) % pages;
			vaddr_t va = pick->va + first * SMALL_PAGE_SIZE;
			size_t len = (1 + lcg(&seed) % (pages - first)) * SMALL_PAGE_SIZE;

			vaddr_t to = 0;

			if (op == 1) {
				vm_unmap(&c->uctx, va, len);
			} else if (op == 2) {
				vm_set_prot(&c->uctx, va, len, prots[lcg(&seed) % 4]);
			} else {
				to = lcg(&seed) % 2 ? 0 :
				     ubase + (lcg(&seed) % (8 * 512)) * SMALL_PAGE_SIZE;
				// After a failed move there is no new place to probe.
				if (vm_remap(&c->uctx, &to, va, len, 0, 0))
					to = 0;
			}
			// Right away, before another change flushes the TLB: the
			// ends of what changed.
			line = probe_page(&c->uctx, entry, va);
			if (!line)
				line = probe_page(&c->uctx, entry, va + len - SMALL_PAGE_SIZE);
			if (!line && to)
				line = probe_page(&c->uctx, entry, to);
		}
		if (!line)
			line = check_space(&c->uctx);
		// Probing every page is slow, so it happens at steps 0, 20, 40 and so on.
		if (!line && !(step % 20))
			line = probe_round(&c->uctx, entry);
	}
	ts_pop_current_session();
out:
	if (c)
		free_ctx(c);
	for (auto *m : objs)
		mobj_put(m);
	mobj_put(code);
	return line;
}

uint32_t switches(uint32_t arg)
{
	TEE_Result res = TEE_SUCCESS;
	struct test_ctx *c = new_ctx(&res);
	struct mobj *m = new_pages(8);
	vaddr_t ubase = 0;
	uint32_t line = 0;

	core_mmu_get_user_va_range(&ubase, NULL);
	for (size_t n = 1; n < 3 && c && m && !line; n++) {
		// The two mappings lie in different 2 MiB pieces, so a switch has more than one table to
		// deal with.
		vaddr_t va = ubase + n * CORE_MMU_PGDIR_SIZE;

		if (vm_map(&c->uctx, &va, 4 * SMALL_PAGE_SIZE, TEE_MATTR_PRW | TEE_MATTR_URW, 0, m,
			   (n - 1) * 4 * SMALL_PAGE_SIZE))
			line = __LINE__;
	}
	if (!c || !m)
		line = __LINE__;
	// The low 16 bits of arg are the number of switches. With the refill flag the cached tables
	// are dropped before each one, so activation has to fill them again.
	for (uint32_t n = 0; n < (arg & 0xffff) && !line; n++) {
		if (arg & TEST_VM_SWITCH_REFILL)
			pgt_flush(&c->uctx);
		vm_set_ctx(&c->ts);
		vm_set_ctx(NULL);
	}
	if (c)
		free_ctx(c);
	mobj_put(m);
	return line;
}

// size is set to that of the last match and left alone when there is none.
size_t ephemeral_regions(struct user_mode_ctx *uctx, size_t *size)
{
	struct vm_region *r = NULL;
	size_t n = 0;

	TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
		if (r->flags & VM_FLAG_EPHEMERAL) {
			*size = r->size;
			n++;
		}
	}
	return n;
}

uint32_t params(paddr_t list, size_t size)
{
	TEE_Result res = TEE_SUCCESS;
	struct test_ctx *c = new_ctx(&res);
	struct mobj *m = msg_param_mobj_from_noncontig(list, size, 0, false);
	struct tee_ta_param p = { };
	void *uva[TEE_NUM_PARAMS] = { };
	size_t region_size = 0;
	uint32_t line = 0;

	// The second parameter covers the second page, and the first has to reach beyond it.
	if (!c || !m || size <= 2 * SMALL_PAGE_SIZE) {
		line = __LINE__;
		goto out;
	}
	p.types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INOUT, TEE_PARAM_TYPE_MEMREF_INPUT,
				  TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
	p.u[0].mem.mobj = m;
	p.u[0].mem.size = size;
	p.u[1].mem.mobj = m;
	p.u[1].mem.offs = SMALL_PAGE_SIZE;
	p.u[1].mem.size = SMALL_PAGE_SIZE;
	vm_set_ctx(&c->ts);
	if (vm_map_param(&c->uctx, &p, uva)) {
		line = __LINE__;
		goto out;
	}
	// Both parameters lie in the same memory, so one region must serve them, with the second one
	// page above the first. With size 0x2800 and a list offset of 0x100, the region is 0x2900
	// rounded up to 0x3000.
	if (ephemeral_regions(&c->uctx, &region_size) != 1 ||
	    region_size != ROUNDUP(size + (list & SMALL_PAGE_MASK), SMALL_PAGE_SIZE) ||
	    (vaddr_t)uva[1] != (vaddr_t)uva[0] + SMALL_PAGE_SIZE)
		line = __LINE__;
	{
		// The caller fills byte k with the low 8 bits of k * 7: 249 at offset 4095 and 0 again at
		// 4096. The probes sit at both sides of the page boundary and at the very end.
		const size_t probes[] = { 0, 1, SMALL_PAGE_SIZE - 1, SMALL_PAGE_SIZE, size - 1 };

		for (size_t k : probes)
			if (!line && ((volatile uint8_t *)uva[0])[k] != (uint8_t)(k * 7))
				line = __LINE__;
	}
	// Comes after the reads, as it overwrites the byte at offset 4096 that they check.
	if (!line)
		*(volatile uint8_t *)uva[1] = 0xa5;
	// Has to remove the parameter mapping again, leaving no ephemeral region behind.
	vm_clean_param(&c->uctx);
	if (!line && ephemeral_regions(&c->uctx, &region_size))
		line = __LINE__;
out:
	if (c)
		free_ctx(c);
	mobj_put(m);
	return line;
}

// An unknown operation answers 0xffff, so it is not mistaken for the 0 of a passed run. The list
// address for params arrives in 32 bits.
uint32_t vm_op(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	switch (a1) {
	case TEST_VM_STEPS:
		return steps();
	case TEST_VM_RANDOM:
		return random_ops(a2);
	case TEST_VM_ASIDS:
		return asids();
	case TEST_VM_EL0:
		return el0_view();
	case TEST_VM_SWITCH:
		return switches(a2);
	case TEST_VM_PARAMS:
		return params(a2, a3);
	default:
		return 0xffff;
	}
}

} // namespace

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_VM_OP, vm_op);
