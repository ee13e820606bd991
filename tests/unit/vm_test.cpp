// User address spaces on the host: placement, unmapping, re-protection,
// remapping with its rollback, parameter mappings, access rights, ASID
// pairs, and a long random run that checks the region list and walks the
// page tables after every step.
#include "fake_user_mmu.h"

#include <kernel/tee_ta_manager.h>
#include <kernel/ts_manager.h>
#include <kernel/user_mode_ctx.h>
#include <mm/mobj.h>
#include <mm/pgt_cache.h>
#include <mm/vm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

// Allocation failures on demand: the n-th calloc from now returns null.
static int calloc_fail_in;

extern "C" void *__real_calloc(size_t n, size_t size);
extern "C" void *__wrap_calloc(size_t n, size_t size)
{
	if (calloc_fail_in > 0 && --calloc_fail_in == 0)
		return nullptr;
	return __real_calloc(n, size);
}

namespace {

constexpr size_t SZ_4K = 0x1000;
constexpr size_t SZ_2M = 0x200000;
constexpr vaddr_t base = fake_mmu::user_va_base;
constexpr uint32_t PRW_URW = TEE_MATTR_PRW | TEE_MATTR_URW;
constexpr uint32_t EPH = VM_FLAG_EPHEMERAL | VM_FLAG_SHAREABLE;

// A memory object of the tests: physically contiguous from pa, or a list of
// scattered pages with the buffer starting page_offset into the first.
struct test_mobj {
	struct mobj mobj;
	paddr_t pa = 0;
	std::vector<paddr_t> pages;
	size_t page_offset = 0;
	bool secure = false;

	// The physical address of byte offs of the object's first page on.
	paddr_t pa_of(size_t offs) const
	{
		if (pages.empty())
			return pa + offs;
		return pages[offs / SZ_4K] + offs % SZ_4K;
	}
};

test_mobj *to_test(struct mobj *m)
{
	return container_of(m, test_mobj, mobj);
}

TEE_Result t_get_pa(struct mobj *m, size_t offs, size_t granule, paddr_t *pa)
{
	test_mobj *t = to_test(m);
	paddr_t p = 0;

	if (offs >= m->size)
		return TEE_ERROR_GENERIC;
	p = t->pa_of(offs + t->page_offset);
	if (granule && (granule != SZ_4K && !t->pages.empty()))
		return TEE_ERROR_GENERIC;
	*pa = granule ? ROUNDDOWN(p, (paddr_t)granule) : p;
	return TEE_SUCCESS;
}

size_t t_get_phys_offs(struct mobj *m, size_t granule)
{
	return to_test(m)->page_offset;
}

TEE_Result t_get_mem_type(struct mobj *m, uint32_t *mem_type)
{
	*mem_type = TEE_MATTR_MEM_TYPE_CACHED;
	return TEE_SUCCESS;
}

bool t_matches(struct mobj *m, enum buf_is_attr attr)
{
	return attr == (to_test(m)->secure ? CORE_MEM_SEC : CORE_MEM_NON_SEC);
}

void t_free(struct mobj *m)
{
	ADD_FAILURE() << "a test object lost its last reference";
}

const struct mobj_ops test_mobj_ops = {
	.get_va = nullptr,
	.get_pa = t_get_pa,
	.get_phys_offs = t_get_phys_offs,
	.get_mem_type = t_get_mem_type,
	.matches = t_matches,
	.free = t_free,
};

// Objects the test keeps one reference of its own on.
struct objects {
	std::vector<std::unique_ptr<test_mobj>> all;
	paddr_t next_pa = 0x84000000;

	test_mobj *contiguous(size_t size, bool secure = true)
	{
		auto t = std::make_unique<test_mobj>();

		t->mobj = { &test_mobj_ops, size, 0, { 1 } };
		t->pa = next_pa;
		t->secure = secure;
		next_pa += ROUNDUP(size, SZ_2M);
		all.push_back(std::move(t));
		return all.back().get();
	}

	// Pages in reverse order, so a mapping that assumes contiguity shows.
	test_mobj *scattered(size_t npages, size_t page_offset = 0, bool secure = false)
	{
		auto t = std::make_unique<test_mobj>();

		t->mobj = { &test_mobj_ops, npages * SZ_4K - page_offset, SZ_4K, { 1 } };
		for (size_t n = 0; n < npages; n++)
			t->pages.push_back(next_pa + (npages - 1 - n) * SZ_4K);
		t->page_offset = page_offset;
		t->secure = secure;
		next_pa += ROUNDUP(npages * SZ_4K, SZ_2M);
		all.push_back(std::move(t));
		return all.back().get();
	}
};

struct region {
	vaddr_t va;	// from the base of the user slot
	size_t size;
	uint32_t flags;

	bool operator==(const region &o) const
	{
		return va == o.va && size == o.size && flags == o.flags;
	}
};

std::ostream &operator<<(std::ostream &os, const region &r)
{
	return os << std::hex << "{0x" << r.va << ", 0x" << r.size << ", " << r.flags << "}";
}

// Everything a region records, to compare a space before and after a call.
using snapshot = std::vector<std::tuple<vaddr_t, size_t, size_t, uint16_t, uint16_t, mobj *>>;

const struct ts_ops test_ctx_ops = { };

// A context of a user-mode kind of the test's own, with its address space.
struct context {
	struct ts_ctx ts_ctx = { { }, &test_ctx_ops };
	struct user_mode_ctx uctx = { };

	struct ts_ctx *ts() { return &ts_ctx; }

	TEE_Result init() { return vm_info_init(&uctx, ts()); }

	~context()
	{
		if (thread_get_tsd()->ctx == ts())
			vm_set_ctx(nullptr);
		vm_info_final(&uctx);
	}

	std::vector<region> layout()
	{
		std::vector<region> v;
		struct vm_region *r = nullptr;

		TAILQ_FOREACH(r, &uctx.vm_info.regions, link)
			v.push_back({ r->va - base, r->size, r->flags });
		return v;
	}

	snapshot snap()
	{
		snapshot v;
		struct vm_region *r = nullptr;

		TAILQ_FOREACH(r, &uctx.vm_info.regions, link)
			v.emplace_back(r->va, r->size, r->offset, r->attr, r->flags, r->mobj);
		return v;
	}

	struct vm_region *region_at(vaddr_t va)
	{
		struct vm_region *r = nullptr;

		TAILQ_FOREACH(r, &uctx.vm_info.regions, link)
			if (va >= r->va && va < r->va + r->size)
				return r;
		return nullptr;
	}

	TEE_Result map(vaddr_t *va, size_t len, uint32_t prot, uint32_t flags, test_mobj *t,
		       size_t offs = 0, size_t pad_begin = 0, size_t pad_end = 0,
		       size_t align = 0)
	{
		return vm_map_pad(&uctx, va, len, prot, flags, &t->mobj, offs, pad_begin, pad_end,
				  align);
	}

	// Maps at base + at, expecting success.
	vaddr_t map_at(vaddr_t at, size_t len, uint32_t prot, uint32_t flags, test_mobj *t,
		       size_t offs = 0)
	{
		vaddr_t va = at ? base + at : 0;

		EXPECT_EQ(map(&va, len, prot, flags, t, offs), TEE_SUCCESS);
		return va;
	}

	void make_current() { vm_set_ctx(ts()); }
};

struct user_mode_ctx *test_to_uctx(struct ts_ctx *ctx)
{
	return &container_of(ctx, struct context, ts_ctx)->uctx;
}

DECLARE_USER_MODE_CTX_KIND(test_ctx_ops, test_to_uctx);

// The kernel windows that every space maps: code (2 pages) and data.
const std::vector<region> kernel_pages = { { 0, 2 * SZ_4K, VM_FLAG_PERMANENT },
					   { 2 * SZ_4K, SZ_4K, VM_FLAG_PERMANENT } };

std::vector<region> with_kernel(std::vector<region> v)
{
	v.insert(v.begin(), kernel_pages.begin(), kernel_pages.end());
	return v;
}

unsigned int refs(test_mobj *t)
{
	return refcount_val(&t->mobj.refc);
}

// The region list is sorted, page-granular, inside the user slot, with a
// guard page between regions of different kinds; every object holds one
// reference per region plus its own.
void check_regions(context &c, objects &objs)
{
	struct vm_region *r = nullptr;
	struct vm_region *prev = nullptr;
	std::vector<unsigned int> count(objs.all.size());

	TAILQ_FOREACH(r, &c.uctx.vm_info.regions, link) {
		ASSERT_TRUE(r->size && !(r->size & SMALL_PAGE_MASK) && !(r->va & SMALL_PAGE_MASK));
		ASSERT_GE(r->va, base);
		ASSERT_LE(r->va + r->size, base + fake_mmu::user_va_size);
		ASSERT_LE(r->offset + r->size, ROUNDUP(r->mobj->size, SZ_4K));
		if (prev) {
			size_t guard = (prev->flags & VM_FLAGS_NONPRIV) != (r->flags & VM_FLAGS_NONPRIV) ?
					       SZ_4K : 0;

			ASSERT_GE(r->va, prev->va + prev->size + guard) << "regions overlap";
		}
		for (size_t n = 0; n < objs.all.size(); n++)
			if (r->mobj == &objs.all[n]->mobj)
				count[n]++;
		prev = r;
	}
	for (size_t n = 0; n < objs.all.size(); n++)
		ASSERT_EQ(refs(objs.all[n].get()), 1 + count[n]) << "object " << n;
}

// For a running context: it holds one table per 2 MiB piece of its regions,
// and every entry maps what the region covering it maps, or nothing.
void check_tables(context &c)
{
	std::vector<vaddr_t> pieces;
	std::vector<vaddr_t> tables;
	struct vm_region *r = nullptr;
	struct pgt *p = nullptr;

	TAILQ_FOREACH(r, &c.uctx.vm_info.regions, link)
		for (vaddr_t b = ROUNDDOWN(r->va, SZ_2M); b < r->va + r->size; b += SZ_2M)
			if (pieces.empty() || pieces.back() != b)
				pieces.push_back(b);
	SLIST_FOREACH(p, &c.uctx.pgt_cache, link) {
		const uint64_t *tbl = (const uint64_t *)p->tbl;
		uint64_t want[512] = { };

		ASSERT_EQ(p->ctx, c.ts());
		tables.push_back(p->vabase);
		TAILQ_FOREACH(r, &c.uctx.vm_info.regions, link) {
			test_mobj *t = to_test(r->mobj);

			for (size_t o = 0; o < r->size; o += SZ_4K)
				if (r->va + o - p->vabase < SZ_2M)
					want[(r->va + o - p->vabase) / SZ_4K] =
						fake_mmu::entry(t->pa_of(r->offset + o), r->attr);
		}
		for (size_t i = 0; i < 512; i++)
			ASSERT_EQ(tbl[i], want[i]) << std::hex << "at 0x" << p->vabase + i * SZ_4K;
	}
	ASSERT_EQ(tables, pieces);
}

class VmTest : public ::testing::Test {
protected:
	objects objs;
	std::unique_ptr<context> ctx;

	void SetUp() override
	{
		fake_mmu::reset();
		fake_mmu::get().kcode = &objs.contiguous(2 * SZ_4K)->mobj;
		fake_mmu::get().kdata = &objs.contiguous(SZ_4K)->mobj;
		ctx = std::make_unique<context>();
		ASSERT_EQ(ctx->init(), TEE_SUCCESS);
	}

	void TearDown() override
	{
		ctx.reset();
		calloc_fail_in = 0;
		EXPECT_EQ(fake_mmu::get().asid_bitmap, 0u);
		for (auto &t : objs.all)
			EXPECT_EQ(refs(t.get()), 1u);
	}
};

// One map request of a placement case and what it must give.
struct map_req {
	vaddr_t at;		// from the user slot's base; 0: anywhere
	size_t len;
	uint32_t flags;
	TEE_Result res;
	vaddr_t want;		// where it lands, on success
	size_t obj_size = 0;	// default: len
	size_t offs = 0;
	size_t pad_begin = 0;
	size_t pad_end = 0;
	size_t align = 0;
	uint32_t prot = PRW_URW;
};

struct placement_case {
	const char *name;
	std::vector<map_req> reqs;
};

constexpr TEE_Result OK = TEE_SUCCESS;
constexpr TEE_Result CONFLICT = TEE_ERROR_ACCESS_CONFLICT;
constexpr TEE_Result BAD = TEE_ERROR_BAD_PARAMETERS;
constexpr vaddr_t TOP = fake_mmu::user_va_size;

const placement_case placement_cases[] = {
	{ "kinds keep a guard page apart, equal kinds abut",
	  { { 0, 2 * SZ_4K, 0, OK, 0x4000 },		// guard after the kernel pages
	    { 0, SZ_4K, 0, OK, 0x6000 },		// abuts the private one
	    { 0, SZ_4K, EPH, OK, 0x8000 },		// guard after private
	    { 0, SZ_4K, EPH, OK, 0x9000 },
	    { 0, SZ_4K, 0, OK, 0xb000 } } },		// guard after ephemeral
	{ "requested addresses",
	  { { 0x4000, SZ_4K, 0, OK, 0x4000 },
	    { 0x4000, SZ_4K, 0, CONFLICT, 0 },		// inside a region
	    { 0x5000, SZ_4K, 0, OK, 0x5000 },		// abuts its own kind
	    { 0x3000, SZ_4K, 0, CONFLICT, 0 },		// no guard to the kernel pages
	    { 0x6000, SZ_4K, EPH, CONFLICT, 0 },	// no guard to the private one
	    { 0x7000, SZ_4K, EPH, OK, 0x7000 },
	    { TOP - SZ_4K, SZ_4K, 0, OK, TOP - SZ_4K },
	    { TOP - SZ_4K * 3, 2 * SZ_4K, 0, OK, TOP - SZ_4K * 3 },
	    { TOP, SZ_4K, 0, CONFLICT, 0 },		// above the slot
	    { (vaddr_t)-SZ_4K, SZ_4K, 0, CONFLICT, 0 },	// below it
	    { 0x10001, SZ_4K, 0, CONFLICT, 0 } } },	// unaligned
	{ "the object bounds the region",
	  { { 0, 3 * SZ_4K, 0, BAD, 0, 2 * SZ_4K },
	    { 0, 2 * SZ_4K, 0, BAD, 0, 2 * SZ_4K, SZ_4K },
	    { 0, 3 * SZ_4K, 0, OK, 0x4000, 2 * SZ_4K + 1 },	// rounded up to pages
	    { 0, SZ_4K, 0, BAD, 0, SZ_4K, (size_t)-SZ_4K },	// offset wraps
	    { 0, 0, 0, BAD, 0, SZ_4K },
	    { 0, (size_t)-1, 0, BAD, 0, SZ_4K },		// the length wraps
	    { 0, SZ_4K, 0, BAD, 0, SZ_4K, 0, 0, 0, 0, TEE_MATTR_SECURE } } },
	{ "pads and alignment",
	  { { 0x6000, SZ_4K, 0, OK, 0x6000 },
	    { 0, SZ_4K, 0, OK, 0x4000, 0, 0, 0, SZ_4K },	// its pad fits the gap
	    { 0, SZ_4K, 0, OK, 0x7000, 0, 0, 0, 2 * SZ_4K },	// this one does not
	    { 0, SZ_4K, 0, OK, 0xa000, 0, 0, 2 * SZ_4K },	// pad below
	    { 0, SZ_4K, 0, OK, SZ_2M, 0, 0, 0, 0, SZ_2M },
	    { 0, SZ_4K, 0, CONFLICT, 0, 0, 0, 100 },
	    { 0, SZ_4K, 0, BAD, 0, 0, 0, 0, 0, 3 * SZ_4K } } },
	{ "page tables for at most ten 2 MiB pieces",
	  { { 1 * SZ_2M, SZ_4K, 0, OK, 1 * SZ_2M }, { 2 * SZ_2M, SZ_4K, 0, OK, 2 * SZ_2M },
	    { 3 * SZ_2M, SZ_4K, 0, OK, 3 * SZ_2M }, { 4 * SZ_2M, SZ_4K, 0, OK, 4 * SZ_2M },
	    { 5 * SZ_2M, SZ_4K, 0, OK, 5 * SZ_2M }, { 6 * SZ_2M, SZ_4K, 0, OK, 6 * SZ_2M },
	    { 7 * SZ_2M, SZ_4K, 0, OK, 7 * SZ_2M }, { 8 * SZ_2M, SZ_4K, 0, OK, 8 * SZ_2M },
	    { 9 * SZ_2M, SZ_4K, 0, OK, 9 * SZ_2M },
	    { 10 * SZ_2M - SZ_4K, 2 * SZ_4K, 0, TEE_ERROR_OUT_OF_MEMORY, 0 },
	    { 10 * SZ_2M, SZ_4K, 0, TEE_ERROR_OUT_OF_MEMORY, 0 },
	    { 9 * SZ_2M + SZ_4K, SZ_4K, 0, OK, 9 * SZ_2M + SZ_4K } } },
};

TEST_F(VmTest, PlacementTable)
{
	for (const auto &pc : placement_cases) {
		SCOPED_TRACE(pc.name);
		ctx.reset();
		ctx = std::make_unique<context>();
		ASSERT_EQ(ctx->init(), TEE_SUCCESS);
		ASSERT_EQ(ctx->layout(), kernel_pages);

		for (size_t n = 0; n < pc.reqs.size(); n++) {
			const map_req &q = pc.reqs[n];
			test_mobj *t = objs.contiguous(q.obj_size ? q.obj_size : q.len);
			snapshot before = ctx->snap();
			vaddr_t va = q.at ? base + q.at : 0;

			SCOPED_TRACE(n);
			ASSERT_EQ(ctx->map(&va, q.len, q.prot, q.flags, t, q.offs, q.pad_begin,
					   q.pad_end, q.align),
				  q.res);
			if (q.res == OK)
				EXPECT_EQ(va - base, q.want);
			else
				EXPECT_EQ(ctx->snap(), before);
			check_regions(*ctx, objs);
		}
	}
}

TEST_F(VmTest, MapFailureOnAllocationLeavesNothing)
{
	test_mobj *t = objs.contiguous(SZ_4K);
	vaddr_t va = 0;
	snapshot before = ctx->snap();

	calloc_fail_in = 1;
	EXPECT_EQ(ctx->map(&va, SZ_4K, PRW_URW, 0, t), TEE_ERROR_OUT_OF_MEMORY);
	EXPECT_EQ(ctx->snap(), before);
	EXPECT_EQ(refs(t), 1u);
}

TEST_F(VmTest, UnmappingTheMiddlePageLeavesTwoRegionsWithAReferenceEach)
{
	test_mobj *t = objs.contiguous(3 * SZ_4K);
	vaddr_t va = 0;

	ctx->make_current();
	va = ctx->map_at(0, 3 * SZ_4K, PRW_URW, 0, t);
	ASSERT_EQ(refs(t), 2u);
	ASSERT_EQ(vm_unmap(&ctx->uctx, va + SZ_4K, 1), TEE_SUCCESS);

	EXPECT_EQ(ctx->layout(), with_kernel({ { 0x4000, SZ_4K, 0 }, { 0x6000, SZ_4K, 0 } }));
	EXPECT_EQ(ctx->region_at(va + 2 * SZ_4K)->offset, 2 * SZ_4K);
	EXPECT_EQ(refs(t), 3u);
	check_tables(*ctx);
}

TEST_F(VmTest, BadUnmapsLeaveTheSpaceAlone)
{
	test_mobj *t = objs.contiguous(4 * SZ_4K);
	vaddr_t va = 0;
	const struct {
		vaddr_t va;
		size_t len;
		TEE_Result res;
	} cases[] = {
		{ 0x4000, 0, BAD },
		{ 0x4001, SZ_4K, BAD },
		{ 0x4000, (size_t)-SZ_4K, BAD },	// within a page of the largest length
		{ 0x4000, (size_t)-1, BAD },
		{ 0x3000, SZ_4K, BAD },			// starts in a gap
		{ 0x4000, 0x4000, BAD },		// runs over a hole
		{ 0x7000, SZ_4K, TEE_ERROR_OUT_OF_MEMORY },	// the second split fails
	};

	ctx->make_current();
	ctx->map_at(0, SZ_4K, PRW_URW, 0, t);
	va = ctx->map_at(0x6000, 3 * SZ_4K, PRW_URW, 0, t, SZ_4K);
	ASSERT_EQ(va, base + 0x6000);
	for (const auto &c : cases) {
		snapshot before = ctx->snap();

		SCOPED_TRACE(c.va);
		if (c.res == TEE_ERROR_OUT_OF_MEMORY)
			calloc_fail_in = 2;
		EXPECT_EQ(vm_unmap(&ctx->uctx, base + c.va, c.len), c.res);
		calloc_fail_in = 0;
		EXPECT_EQ(ctx->snap(), before);
		check_regions(*ctx, objs);
	}
	check_tables(*ctx);
}

TEST_F(VmTest, ReprotectingWrittenCodeCleansCachesAndMergesNeighbours)
{
	test_mobj *t = objs.contiguous(4 * SZ_4K);
	vaddr_t code = 0;
	uint32_t rx = TEE_MATTR_PR | TEE_MATTR_URX;

	ctx->make_current();
	code = ctx->map_at(0, 2 * SZ_4K, PRW_URW, 0, t);
	ctx->map_at(0x6000, 2 * SZ_4K, rx, 0, t, 2 * SZ_4K);
	ASSERT_EQ(ctx->layout().size(), 4u);

	fake_mmu::get().cache_calls.clear();
	ASSERT_EQ(vm_set_prot(&ctx->uctx, code, 2 * SZ_4K, rx), TEE_SUCCESS);
	const auto &calls = fake_mmu::get().cache_calls;
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].op, DCACHE_AREA_CLEAN);
	EXPECT_EQ(calls[0].va, code);
	EXPECT_EQ(calls[0].len, 2 * SZ_4K);
	EXPECT_EQ(calls[1].op, ICACHE_INVALIDATE);
	EXPECT_EQ(ctx->layout(), with_kernel({ { 0x4000, 4 * SZ_4K, 0 } }));
	EXPECT_EQ(refs(t), 2u);
	check_tables(*ctx);

	// Read-only code was never written: nothing to clean. A part re-protected
	// is split out, and merges back when it gets its old protection again.
	fake_mmu::get().cache_calls.clear();
	ASSERT_EQ(vm_set_prot(&ctx->uctx, code + SZ_4K, SZ_4K, TEE_MATTR_PR | TEE_MATTR_UR),
		  TEE_SUCCESS);
	EXPECT_TRUE(fake_mmu::get().cache_calls.empty());
	EXPECT_EQ(ctx->layout(), with_kernel({ { 0x4000, SZ_4K, 0 }, { 0x5000, SZ_4K, 0 },
					       { 0x6000, 2 * SZ_4K, 0 } }));
	check_tables(*ctx);
	ASSERT_EQ(vm_set_prot(&ctx->uctx, code + SZ_4K, SZ_4K, rx), TEE_SUCCESS);
	EXPECT_EQ(ctx->layout(), with_kernel({ { 0x4000, 4 * SZ_4K, 0 } }));
	EXPECT_EQ(vm_set_prot(&ctx->uctx, code, 0, rx), BAD);
	EXPECT_EQ(vm_set_prot(&ctx->uctx, code, SZ_4K, TEE_MATTR_SECURE), BAD);
	check_tables(*ctx);
}

TEST_F(VmTest, FlagsOfARange)
{
	test_mobj *t = objs.contiguous(4 * SZ_4K);
	uint32_t flags = 0;
	vaddr_t va = ctx->map_at(0, 2 * SZ_4K, PRW_URW, VM_FLAG_LDELF, t);

	ctx->map_at(0x6000, SZ_4K, PRW_URW, VM_FLAG_LDELF, t, 2 * SZ_4K);
	EXPECT_EQ(vm_get_flags(&ctx->uctx, va, 3 * SZ_4K, &flags), TEE_SUCCESS);
	EXPECT_EQ(flags, (uint32_t)VM_FLAG_LDELF);
	EXPECT_EQ(vm_get_flags(&ctx->uctx, base, 3 * SZ_4K, &flags), TEE_SUCCESS);
	EXPECT_EQ(flags, (uint32_t)VM_FLAG_PERMANENT);
	EXPECT_EQ(vm_get_flags(&ctx->uctx, base, 4 * SZ_4K, &flags), BAD);	// a gap
	EXPECT_EQ(vm_get_flags(&ctx->uctx, va, 0, &flags), BAD);
	EXPECT_EQ(vm_get_flags(&ctx->uctx, va + 1, SZ_4K, &flags), BAD);
}

TEST_F(VmTest, RemapMovesARunAndKeepsItsTables)
{
	test_mobj *t = objs.contiguous(3 * SZ_4K);
	vaddr_t va = 0;
	vaddr_t new_va = base + 5 * SZ_2M;

	ctx->make_current();
	va = ctx->map_at(0, 3 * SZ_4K, PRW_URW, 0, t);
	ASSERT_EQ(vm_remap(&ctx->uctx, &new_va, va + SZ_4K, 2 * SZ_4K, 0, 0), TEE_SUCCESS);
	EXPECT_EQ(new_va, base + 5 * SZ_2M);
	EXPECT_EQ(ctx->layout(),
		  with_kernel({ { 0x4000, SZ_4K, 0 }, { 5 * SZ_2M, 2 * SZ_4K, 0 } }));
	EXPECT_EQ(ctx->region_at(new_va)->offset, SZ_4K);
	check_regions(*ctx, objs);
	check_tables(*ctx);

	// Anywhere, with room kept below and above.
	new_va = 0;
	ASSERT_EQ(vm_remap(&ctx->uctx, &new_va, base + 5 * SZ_2M, 2 * SZ_4K, SZ_4K, SZ_4K),
		  TEE_SUCCESS);
	EXPECT_EQ(new_va, base + 0x6000);
	check_tables(*ctx);

	EXPECT_EQ(vm_remap(&ctx->uctx, &new_va, va, 0, 0, 0), BAD);
	EXPECT_EQ(vm_remap(&ctx->uctx, &new_va, va + 1, SZ_4K, 0, 0), BAD);
}

TEST_F(VmTest, RemapFailuresPutEverythingBack)
{
	test_mobj *t = objs.contiguous(4 * SZ_4K);
	test_mobj *other = objs.contiguous(SZ_4K);
	vaddr_t va = 0;

	ctx->make_current();
	va = ctx->map_at(0, 3 * SZ_4K, PRW_URW, 0, t);
	// A second region of the same object right behind: one run with the first.
	ctx->map_at(0x7000, SZ_4K, PRW_URW, 0, t, 3 * SZ_4K);
	ctx->map_at(0x9000, SZ_4K, PRW_URW, 0, other);
	for (size_t n = 1; n < 10; n++)
		ctx->map_at(n * SZ_2M, SZ_4K, PRW_URW, 0, objs.contiguous(SZ_4K));

	struct {
		const char *what;
		vaddr_t old_va;
		size_t len;
		vaddr_t new_va;
		int fail_calloc;
		TEE_Result res;
	} cases[] = {
		// The second split cannot allocate its region: the first is undone.
		{ "split", va + SZ_4K, SZ_4K, 0, 2, TEE_ERROR_OUT_OF_MEMORY },
		{ "occupied target", va, 4 * SZ_4K, base + 0x9000, 0, CONFLICT },
		// The first region is placed in an eleventh 2 MiB piece: no table.
		{ "page tables", va, 4 * SZ_4K, base + 10 * SZ_2M, 0, TEE_ERROR_OUT_OF_MEMORY },
		{ "not one object", va, 6 * SZ_4K, 0, 0, BAD },
	};

	for (const auto &c : cases) {
		snapshot before = ctx->snap();
		vaddr_t new_va = c.new_va;

		SCOPED_TRACE(c.what);
		calloc_fail_in = c.fail_calloc;
		EXPECT_EQ(vm_remap(&ctx->uctx, &new_va, c.old_va, c.len, 0, 0), c.res);
		calloc_fail_in = 0;
		EXPECT_EQ(ctx->snap(), before);
		check_regions(*ctx, objs);
		check_tables(*ctx);
	}
}

struct tee_ta_param memref_params(std::initializer_list<std::tuple<uint32_t, mobj *, size_t, size_t>> l)
{
	struct tee_ta_param p = { };
	size_t n = 0;

	for (const auto &e : l) {
		p.types |= std::get<0>(e) << (4 * n);
		p.u[n].mem.mobj = std::get<1>(e);
		p.u[n].mem.offs = std::get<2>(e);
		p.u[n].mem.size = std::get<3>(e);
		n++;
	}
	return p;
}

constexpr uint32_t MR_IN = TEE_PARAM_TYPE_MEMREF_INPUT;
constexpr uint32_t MR_OUT = TEE_PARAM_TYPE_MEMREF_OUTPUT;
constexpr uint32_t MR_INOUT = TEE_PARAM_TYPE_MEMREF_INOUT;

TEST_F(VmTest, TwoReferencesIntoOneBufferShareOneMapping)
{
	for (size_t page_offset : { (size_t)0, (size_t)0x100 }) {
		SCOPED_TRACE(page_offset);
		test_mobj *shm = objs.scattered(3, page_offset);
		struct tee_ta_param p = memref_params({ { MR_INOUT, &shm->mobj, 0, 3 * SZ_4K - page_offset },
							{ MR_IN, &shm->mobj, SZ_4K, SZ_4K } });
		void *uva[TEE_NUM_PARAMS] = { };
		struct vm_region *r = nullptr;
		paddr_t pa = 0;

		p.types |= TEE_PARAM_TYPE_VALUE_INPUT << 8;
		ASSERT_EQ(vm_map_param(&ctx->uctx, &p, uva), TEE_SUCCESS);
		EXPECT_EQ(ctx->layout(), with_kernel({ { 0x4000, 3 * SZ_4K, EPH } }));
		r = ctx->region_at(base + 0x4000);
		EXPECT_EQ((vaddr_t)uva[0], r->va + page_offset);
		EXPECT_EQ((vaddr_t)uva[1], r->va + page_offset + SZ_4K);
		EXPECT_EQ(uva[2], nullptr);
		// Each address reaches the byte the parameter names.
		ASSERT_EQ(vm_va2pa(&ctx->uctx, uva[1], &pa), TEE_SUCCESS);
		EXPECT_EQ(pa, shm->pa_of(page_offset + SZ_4K));
		EXPECT_EQ(vm_pa2va(&ctx->uctx, shm->pa_of(page_offset + SZ_4K), 16), uva[1]);
		struct mobj *m = nullptr;
		size_t offs = 0;
		ASSERT_EQ(vm_buf_to_mboj_offs(&ctx->uctx, uva[1], 16, &m, &offs), TEE_SUCCESS);
		EXPECT_EQ(m, &shm->mobj);
		EXPECT_EQ(offs, SZ_4K);

		vm_clean_param(&ctx->uctx);
		EXPECT_EQ(ctx->layout(), kernel_pages);
		EXPECT_EQ(refs(shm), 1u);
	}
}

TEST_F(VmTest, ParametersAreMappedNonSecureFirstThenByObjectAndStart)
{
	test_mobj *sec = objs.contiguous(2 * SZ_4K, true);
	test_mobj *ns_a = objs.scattered(4);
	test_mobj *ns_b = objs.scattered(4);
	test_mobj *ns_lo = &ns_a->mobj < &ns_b->mobj ? ns_a : ns_b;
	test_mobj *ns_hi = ns_lo == ns_a ? ns_b : ns_a;
	// Two windows of ns_hi that do not touch stay two mappings.
	struct tee_ta_param p = memref_params({ { MR_IN, &sec->mobj, 0, 10 },
						{ MR_OUT, &ns_hi->mobj, 3 * SZ_4K, 10 },
						{ MR_INOUT, &ns_lo->mobj, 0, 0 },
						{ MR_IN, &ns_hi->mobj, 0, SZ_4K } });
	void *uva[TEE_NUM_PARAMS] = { };

	ASSERT_EQ(vm_map_param(&ctx->uctx, &p, uva), TEE_SUCCESS);
	EXPECT_EQ(ctx->layout(), with_kernel({ { 0x4000, SZ_4K, EPH }, { 0x5000, SZ_4K, EPH },
					       { 0x6000, SZ_4K, EPH }, { 0x7000, SZ_4K, EPH } }));
	EXPECT_EQ((vaddr_t)uva[2], base + 0x4000);
	EXPECT_EQ((vaddr_t)uva[3], base + 0x5000);
	EXPECT_EQ((vaddr_t)uva[1], base + 0x6000);
	EXPECT_EQ((vaddr_t)uva[0], base + 0x7000);
	EXPECT_EQ(ctx->region_at(base + 0x6000)->offset, 3 * SZ_4K);
	EXPECT_TRUE(ctx->region_at(base + 0x7000)->attr & TEE_MATTR_SECURE);
	EXPECT_FALSE(ctx->region_at(base + 0x4000)->attr & TEE_MATTR_SECURE);
	vm_clean_param(&ctx->uctx);
	EXPECT_EQ(ctx->layout(), kernel_pages);
}

TEST_F(VmTest, AFailingParameterMapsNone)
{
	test_mobj *a = objs.scattered(2);
	test_mobj *b = objs.scattered(1);
	snapshot before = ctx->snap();
	void *uva[TEE_NUM_PARAMS] = { };
	// The second window runs past its object.
	struct tee_ta_param p = memref_params({ { MR_IN, &a->mobj, 0, SZ_4K },
						{ MR_IN, &b->mobj, SZ_4K, SZ_4K } });

	EXPECT_EQ(vm_map_param(&ctx->uctx, &p, uva), BAD);
	EXPECT_EQ(ctx->snap(), before);
	// Offsets that wrap.
	p = memref_params({ { MR_IN, &a->mobj, (size_t)-16, 32 } });
	EXPECT_EQ(vm_map_param(&ctx->uctx, &p, uva), BAD);
	EXPECT_EQ(ctx->snap(), before);
	calloc_fail_in = 2;
	p = memref_params({ { MR_IN, &a->mobj, 0, SZ_4K }, { MR_IN, &b->mobj, 0, SZ_4K } });
	EXPECT_EQ(vm_map_param(&ctx->uctx, &p, uva), TEE_ERROR_OUT_OF_MEMORY);
	EXPECT_EQ(ctx->snap(), before);
}

TEST_F(VmTest, AccessRights)
{
	test_mobj *sec = objs.contiguous(3 * SZ_4K, true);
	test_mobj *ns = objs.scattered(2);
	constexpr uint32_t R = TEE_MEMORY_ACCESS_READ;
	constexpr uint32_t W = TEE_MEMORY_ACCESS_WRITE;
	constexpr uint32_t ANY = TEE_MEMORY_ACCESS_ANY_OWNER;
	constexpr uint32_t NS = TEE_MEMORY_ACCESS_NONSECURE;
	constexpr uint32_t S = TEE_MEMORY_ACCESS_SECURE;
	// Private read-write at 0x4000 (2 pages), private read-only right behind,
	// a guard, then shareable non-secure read-write at 0x8000.
	ctx->map_at(0, 2 * SZ_4K, PRW_URW, 0, sec);
	ctx->map_at(0, SZ_4K, TEE_MATTR_PR | TEE_MATTR_UR, 0, sec, 2 * SZ_4K);
	ctx->map_at(0, 2 * SZ_4K, PRW_URW, VM_FLAG_SHAREABLE, ns);
	ASSERT_EQ(ctx->layout(), with_kernel({ { 0x4000, 2 * SZ_4K, 0 }, { 0x6000, SZ_4K, 0 },
					       { 0x8000, 2 * SZ_4K, VM_FLAG_SHAREABLE } }));
	const struct {
		uint32_t flags;
		vaddr_t at;
		size_t len;
		TEE_Result res;
	} cases[] = {
		{ R | W, 0x4010, 0x100, OK },
		{ R | W, 0x4000, 2 * SZ_4K, OK },
		{ R | S, 0x4000, SZ_4K, OK },
		{ R | NS, 0x4000, SZ_4K, TEE_ERROR_ACCESS_DENIED },
		{ R | NS | S, 0x4000, SZ_4K, TEE_ERROR_ACCESS_DENIED },
		{ R | NS | S | ANY, 0x8000, SZ_4K, TEE_ERROR_ACCESS_DENIED },
		{ W, 0x6000, 16, TEE_ERROR_ACCESS_DENIED },
		{ R, 0x6000, 16, OK },
		// Private into private: one owner, but not one region.
		{ R, 0x5000, 2 * SZ_4K, TEE_ERROR_ACCESS_DENIED },
		{ R | ANY, 0x5000, 2 * SZ_4K, OK },
		{ R | W | ANY, 0x5000, 2 * SZ_4K, TEE_ERROR_ACCESS_DENIED },
		// Private into shareable, over the guard page between them.
		{ R, 0x6000, 0x3000, TEE_ERROR_ACCESS_DENIED },
		{ R | ANY, 0x6000, 0x3000, TEE_ERROR_ACCESS_DENIED },
		{ R, 0x8000, 16, TEE_ERROR_ACCESS_DENIED },
		{ R | W | NS | ANY, 0x8ff0, 0x20, OK },
		{ R | S | ANY, 0x8000, 16, TEE_ERROR_ACCESS_DENIED },
		{ R | ANY, 0xa000, 16, TEE_ERROR_ACCESS_DENIED },
		{ R | ANY, (vaddr_t)-16 - base, 32, TEE_ERROR_ACCESS_DENIED },
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.at);
		SCOPED_TRACE(c.flags);
		EXPECT_EQ(vm_check_access_rights(&ctx->uctx, c.flags, base + c.at, c.len), c.res);
	}
	EXPECT_TRUE(vm_buf_is_inside_um_private(&ctx->uctx, (void *)(base + 0x4000), 2 * SZ_4K));
	EXPECT_FALSE(vm_buf_is_inside_um_private(&ctx->uctx, (void *)(base + 0x8000), 16));
	EXPECT_FALSE(vm_buf_is_inside_um_private(&ctx->uctx, (void *)base, 16));
}

TEST_F(VmTest, AddressQueries)
{
	test_mobj *sec = objs.contiguous(3 * SZ_4K, true);
	test_mobj *ns = objs.scattered(3, 0x100);
	vaddr_t a = ctx->map_at(0, 2 * SZ_4K, PRW_URW, 0, sec, SZ_4K);
	vaddr_t b = ctx->map_at(0, 2 * SZ_4K, PRW_URW, VM_FLAG_SHAREABLE, ns, SZ_4K);
	struct mobj *m = nullptr;
	size_t offs = 0;
	paddr_t pa = 0;

	EXPECT_EQ(vm_va2pa(&ctx->uctx, (void *)(a + 0x1234), &pa), TEE_SUCCESS);
	EXPECT_EQ(pa, sec->pa + 0x2234);
	EXPECT_EQ(vm_va2pa(&ctx->uctx, (void *)(b + 0x1010), &pa), TEE_SUCCESS);
	EXPECT_EQ(pa, ns->pa_of(0x2010));
	EXPECT_EQ(vm_va2pa(&ctx->uctx, (void *)(b - 1), nullptr), TEE_ERROR_ACCESS_DENIED);
	EXPECT_EQ(vm_va2pa(&ctx->uctx, (void *)b, nullptr), TEE_SUCCESS);

	// Back from physical addresses: in a region's object range only, and
	// only within one contiguous piece.
	EXPECT_EQ(vm_pa2va(&ctx->uctx, sec->pa + 0x2ff0, 0x10), (void *)(a + 0x1ff0));
	EXPECT_EQ(vm_pa2va(&ctx->uctx, sec->pa + 0x10, 0x10), nullptr);
	EXPECT_EQ(vm_pa2va(&ctx->uctx, ns->pa_of(0x2000), 0x20), (void *)(b + 0x1000));
	EXPECT_EQ(vm_pa2va(&ctx->uctx, ns->pa_of(0x1ff0), 0x20), nullptr);

	ASSERT_EQ(vm_buf_to_mboj_offs(&ctx->uctx, (void *)(b + 0x10), 0x20, &m, &offs),
		  TEE_SUCCESS);
	EXPECT_EQ(m, &ns->mobj);
	EXPECT_EQ(offs, SZ_4K + 0x10 - 0x100);
	EXPECT_EQ(vm_buf_to_mboj_offs(&ctx->uctx, (void *)(b + 0x1ff0), 0x20, &m, &offs), BAD);
}

TEST_F(VmTest, AsidPairsRunOutAtSixtyFour)
{
	std::vector<std::unique_ptr<context>> more;

	// The fixture's context holds the first pair.
	for (int n = 1; n < 64; n++) {
		more.push_back(std::make_unique<context>());
		ASSERT_EQ(more.back()->init(), TEE_SUCCESS) << n;
	}
	context last;
	EXPECT_EQ(last.init(), TEE_ERROR_GENERIC);
	EXPECT_TRUE(last.layout().empty());
	more.pop_back();
	EXPECT_EQ(last.init(), TEE_SUCCESS);
	EXPECT_EQ(last.layout(), kernel_pages);
}

TEST_F(VmTest, AFailingInitLeavesNothing)
{
	uint64_t asids = fake_mmu::get().asid_bitmap;
	context c;

	// The data page's region cannot be allocated.
	calloc_fail_in = 2;
	EXPECT_EQ(c.init(), TEE_ERROR_OUT_OF_MEMORY);
	EXPECT_EQ(c.uctx.vm_info.asid, 0u);
	EXPECT_EQ(fake_mmu::get().asid_bitmap, asids);
	EXPECT_TRUE(c.layout().empty());
}

TEST_F(VmTest, SwitchingContextsKeepsTablesCached)
{
	test_mobj *t = objs.contiguous(SZ_4K);
	context other;
	struct pgt *held = nullptr;

	ASSERT_EQ(other.init(), TEE_SUCCESS);
	ctx->map_at(0, SZ_4K, PRW_URW, 0, t);
	ctx->make_current();
	held = SLIST_FIRST(&ctx->uctx.pgt_cache);
	ASSERT_TRUE(held);
	EXPECT_EQ(fake_mmu::get().installed.asid, ctx->uctx.vm_info.asid);
	check_tables(*ctx);

	other.make_current();
	EXPECT_TRUE(SLIST_EMPTY(&ctx->uctx.pgt_cache));
	EXPECT_EQ(fake_mmu::get().installed.asid, other.uctx.vm_info.asid);
	ctx->make_current();
	EXPECT_EQ(SLIST_FIRST(&ctx->uctx.pgt_cache), held);
	EXPECT_TRUE(held->populated);
	check_tables(*ctx);
	vm_set_ctx(nullptr);
	EXPECT_EQ(fake_mmu::get().installed.user_map, 0u);
}

// A map of a context that does not run reaches its cached tables, so they
// stay right for its next run.
TEST_F(VmTest, MappingWhileNotRunningUpdatesCachedTables)
{
	test_mobj *t = objs.contiguous(4 * SZ_4K);
	context other;

	ASSERT_EQ(other.init(), TEE_SUCCESS);
	ctx->make_current();
	other.make_current();
	ctx->map_at(0, 2 * SZ_4K, PRW_URW, 0, t);
	ctx->map_at(0, SZ_4K, TEE_MATTR_PR | TEE_MATTR_UR, VM_FLAG_SHAREABLE, t, 2 * SZ_4K);
	ctx->make_current();
	check_tables(*ctx);
}

// 10^4 random operations with a fixed seed; allocation failures injected
// now and then. After every step the list is sound, a failed step changed
// nothing, and the tables agree with the regions.
TEST_F(VmTest, RandomOperationsKeepRegionsAndTablesInStep)
{
	std::mt19937 rng(20261231);
	auto pick = [&](size_t n) { return (size_t)(rng() % n); };
	std::vector<test_mobj *> pool = { objs.contiguous(64 * SZ_4K), objs.scattered(16),
					  objs.contiguous(8 * SZ_4K, false),
					  objs.scattered(32, 0, true) };
	const uint32_t flag_choices[] = { 0, VM_FLAG_SHAREABLE, EPH, VM_FLAG_LDELF };
	const uint32_t prots[] = { PRW_URW, TEE_MATTR_PR | TEE_MATTR_URX, TEE_MATTR_PR | TEE_MATTR_UR,
				   TEE_MATTR_PRW, TEE_MATTR_PR | TEE_MATTR_URWX };
	size_t successes[4] = { };

	ctx->make_current();
	for (int step = 0; step < 10000; step++) {
		snapshot before = ctx->snap();
		std::vector<struct vm_region *> movable;
		struct vm_region *r = nullptr;
		TEE_Result res = TEE_SUCCESS;
		size_t op = pick(4);

		TAILQ_FOREACH(r, &ctx->uctx.vm_info.regions, link)
			if (!(r->flags & VM_FLAG_PERMANENT))
				movable.push_back(r);
		// Keep some dozens of regions around.
		if (movable.size() < 12)
			op = movable.empty() || pick(3) ? 0 : op;
		else if (movable.size() > 40 && op == 0)
			op = 1;
		if (pick(10) == 0)
			calloc_fail_in = 1 + pick(2);

		if (op == 0) {
			test_mobj *t = pool[pick(pool.size())];
			size_t pages = ROUNDUP(t->mobj.size, SZ_4K) / SZ_4K;
			size_t first = pick(pages);
			size_t len = (1 + pick(std::min<size_t>(8, pages - first))) * SZ_4K;
			vaddr_t va = pick(2) ? 0 : base + pick(12 * 512) * SZ_4K;

			res = ctx->map(&va, len - pick(2) * 100, prots[pick(5)],
				       flag_choices[pick(4)], t, first * SZ_4K, pick(2) * SZ_4K,
				       pick(2) * SZ_4K, pick(8) ? 0 : 8 * SZ_4K);
		} else {
			struct vm_region *m = movable[pick(movable.size())];
			size_t pages = m->size / SZ_4K;
			size_t first = pick(pages);
			vaddr_t va = m->va + first * SZ_4K;
			size_t len = (1 + pick(pages - first + 2)) * SZ_4K;

			if (op == 1) {
				res = vm_unmap(&ctx->uctx, va, len);
			} else if (op == 2) {
				res = vm_set_prot(&ctx->uctx, va, len, prots[pick(5)]);
			} else {
				vaddr_t to = pick(2) ? 0 : base + pick(12 * 512) * SZ_4K;

				res = vm_remap(&ctx->uctx, &to, va, len, pick(2) * SZ_4K, 0);
			}
		}
		calloc_fail_in = 0;
		SCOPED_TRACE(step);
		if (res)
			ASSERT_EQ(ctx->snap(), before) << "op " << op << " failed with " << std::hex << res;
		else
			successes[op]++;
		ASSERT_NO_FATAL_FAILURE(check_regions(*ctx, objs));
		ASSERT_NO_FATAL_FAILURE(check_tables(*ctx));
		ASSERT_EQ(fake_mmu::get().installed.asid, ctx->uctx.vm_info.asid);
	}
	for (size_t n : successes)
		EXPECT_GT(n, 200u);
}

} // namespace
