// Memory objects on the host: offset, length and granule rules of each
// kind, attribute matching, secure pages taken from and given back to a
// TA RAM pool over host memory, files and their slices, and the start-up
// objects.
#include <mm/file.h>
#include <mm/fobj.h>
#include <mm/mobj.h>
#include <mm/tee_mm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

// The fake image layout that mobj_init reads: 0x2100 bytes of code, read-only
// data up to 0x3800, then 0x5000 bytes from the next page to the end.
asm(".pushsection .bss\n.balign 4096\n"
    ".globl __text_start\n__text_start:\n.skip 0x2100\n"
    ".globl __text_end\n__text_end:\n.skip 0x1700\n"
    ".globl __rodata_end\n__rodata_end:\n.skip 0x5800\n"
    ".globl __image_end\n__image_end:\n.popsection\n");

namespace {

constexpr paddr_t ta_ram_pa = 0x82400000;
constexpr size_t ta_ram_pages = 16;
constexpr paddr_t nsec_pa = 0x88000000;
constexpr size_t nsec_size = 0x10000;
constexpr paddr_t tee_ram_pa = 0x82000000;
// Kernel RAM is mapped away from its physical address in this fake, so a
// mix-up of the two shows.
constexpr vaddr_t tee_ram_va_offset = 0x10000000;
constexpr size_t SZ_4K = 0x1000;
constexpr size_t SZ_2M = 0x200000;

alignas(4096) uint8_t ta_ram[ta_ram_pages * SZ_4K];
alignas(4096) uint8_t nsec[nsec_size];

tee_mmap_region rx_region = { MEM_AREA_TEE_RAM_RX, SZ_4K, tee_ram_pa,
			      tee_ram_pa + tee_ram_va_offset, 0x4000, 0 };
tee_mmap_region rw_region = { MEM_AREA_TEE_RAM_RW, SZ_4K, tee_ram_pa + 0x4000,
			      tee_ram_pa + 0x4000 + tee_ram_va_offset, 0x10000, 0 };

bool inside(paddr_t pa, size_t len, paddr_t base, size_t size)
{
	return pa >= base && len <= size && pa - base <= size - len;
}

} // namespace

extern "C" {

void *phys_to_virt(paddr_t pa, enum teecore_memtypes m, size_t len)
{
	switch (m) {
	case MEM_AREA_TA_RAM:
		return inside(pa, len, ta_ram_pa, sizeof(ta_ram)) ? ta_ram + (pa - ta_ram_pa) : NULL;
	case MEM_AREA_NSEC_SHM:
		return inside(pa, len, nsec_pa, nsec_size) ? nsec + (pa - nsec_pa) : NULL;
	case MEM_AREA_TEE_RAM_RW:
		return inside(pa, len, rw_region.pa, rw_region.size) ?
			       (void *)(pa + tee_ram_va_offset) : NULL;
	default:
		return NULL;
	}
}

struct tee_mmap_region *core_mmu_find_mapping_exclusive(enum teecore_memtypes type, size_t len)
{
	tee_mmap_region *r = type == MEM_AREA_TEE_RAM_RX ? &rx_region :
			     type == MEM_AREA_TEE_RAM_RW ? &rw_region : nullptr;

	return r && len <= r->size ? r : nullptr;
}

bool core_pbuf_is(uint32_t attr, paddr_t pa, size_t len)
{
	return attr == CORE_MEM_NSEC_SHM && len && inside(pa, len, nsec_pa, nsec_size);
}

} // extern "C"

namespace {

class MobjTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		memset(ta_ram, 0xa5, sizeof(ta_ram));
		ASSERT_TRUE(tee_mm_init(&tee_mm_sec_ddr, ta_ram_pa, sizeof(ta_ram), 12,
					TEE_MM_POOL_NO_FLAGS));
	}

	void TearDown() override
	{
		// Every test gives back what it took.
		EXPECT_TRUE(tee_mm_is_empty(&tee_mm_sec_ddr));
		tee_mm_final(&tee_mm_sec_ddr);
	}
};

// Drops the reference of each object at the end of a scope.
struct mobj_ref {
	struct mobj *m;
	explicit mobj_ref(struct mobj *mobj) : m(mobj) {}
	~mobj_ref() { mobj_put(m); }
	mobj_ref(const mobj_ref &) = delete;
	mobj_ref &operator=(const mobj_ref &) = delete;
};

} // namespace

TEST_F(MobjTest, VirtualAddressRangesMustLieInsideTheObject)
{
	mobj_ref phys(mobj_phys_alloc(ta_ram_pa, 2 * SZ_4K, TEE_MATTR_MEM_TYPE_CACHED,
				      CORE_MEM_TA_RAM));
	mobj_ref shm(mobj_shm_alloc(nsec_pa + SZ_4K, 2 * SZ_4K, 7));
	const size_t size = 2 * SZ_4K;
	const struct {
		size_t offset;
		size_t len;
		bool ok;
	} cases[] = {
		{ 0, size, true },	   { size - 1, 1, true }, { size - 1, 2, false },
		{ 0, 0, false },	   { size, 1, false },	  { 1, SIZE_MAX, false },
		{ SIZE_MAX, 2, false },
	};

	ASSERT_NE(phys.m, nullptr);
	ASSERT_NE(shm.m, nullptr);
	for (const auto &c : cases) {
		void *pva = mobj_get_va(phys.m, c.offset, c.len);
		void *sva = mobj_get_va(shm.m, c.offset, c.len);

		EXPECT_EQ(pva, c.ok ? ta_ram + c.offset : nullptr) << c.offset << "+" << c.len;
		EXPECT_EQ(sva, c.ok ? nsec + SZ_4K + c.offset : nullptr) << c.offset << "+" << c.len;
	}
	EXPECT_EQ(mobj_get_va(&mobj_virt, 0x1234, 16), (void *)0x1234);
}

TEST_F(MobjTest, PhysicalAddressesRoundDownToAPageOrABlockOnly)
{
	struct fobj *f = fobj_sec_mem_alloc(3);
	mobj_ref phys(mobj_phys_alloc(ta_ram_pa, 4 * SZ_4K, TEE_MATTR_MEM_TYPE_CACHED,
				      CORE_MEM_TA_RAM));
	mobj_ref shm(mobj_shm_alloc(nsec_pa, nsec_size, 0));
	mobj_ref sec(mobj_with_fobj_alloc(f, nullptr, TEE_MATTR_MEM_TYPE_CACHED));
	const size_t offs = 2 * SZ_4K + 0x123;
	const struct {
		size_t granule;
		bool ok;
		size_t mask;
	} cases[] = {
		{ 0, true, ~size_t(0) }, { SZ_4K, true, ~(SZ_4K - 1) }, { SZ_2M, true, ~(SZ_2M - 1) },
		{ 0x2000, false, 0 },	 { 1, false, 0 },		{ 0x400000, false, 0 },
	};

	fobj_put(f);
	ASSERT_NE(sec.m, nullptr);
	for (const auto &c : cases) {
		struct {
			struct mobj *m;
			paddr_t expect;
		} objs[] = {
			{ phys.m, ta_ram_pa + offs }, { shm.m, nsec_pa + offs }, { sec.m, ta_ram_pa + offs },
		};
		for (const auto &o : objs) {
			paddr_t pa = 1;

			EXPECT_EQ(mobj_get_pa(o.m, offs, c.granule, &pa),
				  c.ok ? TEE_SUCCESS : TEE_ERROR_GENERIC)
				<< "granule " << c.granule;
			if (c.ok)
				EXPECT_EQ(pa, o.expect & c.mask) << "granule " << c.granule;
		}
	}

	paddr_t pa = 0;
	EXPECT_EQ(mobj_get_pa(shm.m, nsec_size, 0, &pa), TEE_ERROR_GENERIC);
	EXPECT_EQ(mobj_get_pa(shm.m, 0, 0, nullptr), TEE_ERROR_GENERIC);
	EXPECT_EQ(mobj_get_pa(&mobj_virt, 0, 0, &pa), TEE_ERROR_GENERIC);
	EXPECT_EQ(mobj_get_pa(nullptr, 0, 0, &pa), TEE_ERROR_GENERIC);
}

TEST_F(MobjTest, EachKindMatchesItsAttributesOnly)
{
	struct fobj *f = fobj_sec_mem_alloc(1);
	mobj_ref shm(mobj_shm_alloc(nsec_pa, SZ_4K, 0));
	mobj_ref ta(mobj_phys_alloc(ta_ram_pa, SZ_4K, TEE_MATTR_MEM_TYPE_CACHED, CORE_MEM_TA_RAM));
	mobj_ref nsec_phys(mobj_phys_alloc(nsec_pa, SZ_4K, TEE_MATTR_MEM_TYPE_CACHED,
					   CORE_MEM_NSEC_SHM));
	mobj_ref tee(mobj_phys_alloc(rw_region.pa, SZ_4K, TEE_MATTR_MEM_TYPE_CACHED,
				     CORE_MEM_TEE_RAM));
	mobj_ref sdp(mobj_phys_alloc(0x90000000, SZ_4K, TEE_MATTR_MEM_TYPE_CACHED,
				     CORE_MEM_SDP_MEM));
	mobj_ref sec(mobj_with_fobj_alloc(f, nullptr, TEE_MATTR_MEM_TYPE_CACHED));
	const enum buf_is_attr attrs[] = {
		CORE_MEM_CACHED, CORE_MEM_NSEC_SHM, CORE_MEM_NON_SEC, CORE_MEM_SEC,
		CORE_MEM_TEE_RAM, CORE_MEM_TA_RAM, CORE_MEM_SDP_MEM, CORE_MEM_REG_SHM,
	};
	const struct {
		const char *name;
		struct mobj *m;
		std::vector<enum buf_is_attr> matches;
	} cases[] = {
		{ "static shm", shm.m, { CORE_MEM_NSEC_SHM, CORE_MEM_NON_SEC } },
		{ "phys TA RAM", ta.m, { CORE_MEM_SEC, CORE_MEM_TA_RAM } },
		{ "phys NSEC SHM", nsec_phys.m, { CORE_MEM_NSEC_SHM, CORE_MEM_NON_SEC } },
		{ "phys TEE RAM", tee.m, { CORE_MEM_SEC, CORE_MEM_TEE_RAM } },
		{ "phys SDP", sdp.m, { CORE_MEM_SEC, CORE_MEM_SDP_MEM } },
		{ "secure pages", sec.m, { CORE_MEM_SEC } },
		{ "virtual", &mobj_virt, {} },
	};

	fobj_put(f);
	for (const auto &c : cases) {
		ASSERT_NE(c.m, nullptr) << c.name;
		for (enum buf_is_attr a : attrs) {
			bool expect = std::find(c.matches.begin(), c.matches.end(), a) != c.matches.end();

			EXPECT_EQ(mobj_matches(c.m, a), expect) << c.name << ", attribute " << a;
		}
	}
	EXPECT_TRUE(mobj_is_nonsec(shm.m));
	EXPECT_TRUE(mobj_is_secure(sec.m));
	EXPECT_FALSE(mobj_matches(nullptr, CORE_MEM_SEC));
}

TEST_F(MobjTest, PhysicalObjectsNeedPagesAMappingAndAKnownAttribute)
{
	const struct {
		const char *name;
		paddr_t pa;
		size_t size;
		enum buf_is_attr battr;
		bool ok;
	} cases[] = {
		{ "TA RAM", ta_ram_pa, SZ_4K, CORE_MEM_TA_RAM, true },
		{ "secure is no kind", ta_ram_pa, SZ_4K, CORE_MEM_SEC, false },
		{ "non-secure is no kind", nsec_pa, SZ_4K, CORE_MEM_NON_SEC, false },
		{ "unaligned address", ta_ram_pa + 0x10, SZ_4K, CORE_MEM_TA_RAM, false },
		{ "unaligned size", ta_ram_pa, 0x100, CORE_MEM_TA_RAM, false },
		{ "TA RAM not mapped", ta_ram_pa + sizeof(ta_ram), SZ_4K, CORE_MEM_TA_RAM, false },
		{ "SDP needs no mapping", 0x90000000, SZ_4K, CORE_MEM_SDP_MEM, true },
		{ "TEE RAM through the RW area", rw_region.pa, SZ_4K, CORE_MEM_TEE_RAM, true },
		{ "TEE RAM outside the RW area", rx_region.pa, SZ_4K, CORE_MEM_TEE_RAM, false },
	};

	for (const auto &c : cases) {
		mobj_ref m(mobj_phys_alloc(c.pa, c.size, TEE_MATTR_MEM_TYPE_STRONGLY_O, c.battr));

		EXPECT_EQ(m.m != nullptr, c.ok) << c.name;
		if (m.m) {
			uint32_t mt = 0;

			EXPECT_EQ(m.m->size, c.size);
			EXPECT_EQ(mobj_get_mem_type(m.m, &mt), TEE_SUCCESS);
			EXPECT_EQ(mt, uint32_t(TEE_MATTR_MEM_TYPE_STRONGLY_O));
			EXPECT_EQ(mobj_get_mem_type(m.m, nullptr), TEE_ERROR_GENERIC);
		}
	}
}

TEST_F(MobjTest, StaticSharedMemoryKeepsItsCookieAndPhysicalOffset)
{
	EXPECT_EQ(mobj_shm_alloc(ta_ram_pa, SZ_4K, 1), nullptr);
	EXPECT_EQ(mobj_shm_alloc(nsec_pa + nsec_size - SZ_4K, 2 * SZ_4K, 1), nullptr);

	mobj_ref shm(mobj_shm_alloc(nsec_pa + 0x1234, 0x100, 0xabcdef0123ULL));
	uint32_t mt = 0;

	ASSERT_NE(shm.m, nullptr);
	EXPECT_EQ(mobj_get_cookie(shm.m), 0xabcdef0123ULL);
	EXPECT_EQ(mobj_get_phys_offs(shm.m, SZ_4K), 0x234u);
	EXPECT_EQ(mobj_get_phys_offs(shm.m, 0x100), 0x34u);
	EXPECT_EQ(mobj_get_mem_type(shm.m, &mt), TEE_SUCCESS);
	EXPECT_EQ(mt, uint32_t(TEE_MATTR_MEM_TYPE_CACHED));
	EXPECT_EQ(shm.m->phys_granule, SZ_4K);
	EXPECT_EQ(mobj_get_cookie(&mobj_virt), 0u);
}

TEST_F(MobjTest, SecurePagesAreZeroedAndGoBackToThePoolWithTheLastReference)
{
	struct fobj *a = fobj_sec_mem_alloc(2);
	struct fobj *b = fobj_sec_mem_alloc(3);
	struct mobj *m = NULL;
	paddr_t pa = 0;

	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	ASSERT_EQ(tee_mm_stats_allocated(&tee_mm_sec_ddr), 5 * SZ_4K);
	EXPECT_EQ(b->ops->get_pa(b, 2), ta_ram_pa + 4 * SZ_4K);
	for (size_t n = 0; n < 5 * SZ_4K; n++)
		ASSERT_EQ(ta_ram[n], 0) << n;
	EXPECT_EQ(ta_ram[5 * SZ_4K], 0xa5);

	// The object keeps the pages after their allocator's reference is gone.
	m = mobj_with_fobj_alloc(b, nullptr, TEE_MATTR_MEM_TYPE_TAGGED);
	fobj_put(b);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->size, 3 * SZ_4K);
	EXPECT_EQ(mobj_get_va(m, 0, 1), nullptr);
	EXPECT_EQ(mobj_get_pa(m, 3 * SZ_4K - 1, 0, &pa), TEE_SUCCESS);
	EXPECT_EQ(pa, ta_ram_pa + 5 * SZ_4K - 1);
	struct fobj *again = mobj_get_fobj(m);
	EXPECT_EQ(again, b);
	EXPECT_EQ(refcount_val(&b->refc), 2u);
	fobj_put(again);

	// The pool is full until the last put of each.
	EXPECT_EQ(fobj_sec_mem_alloc(ta_ram_pages - 4), nullptr);
	fobj_put(a);
	EXPECT_EQ(tee_mm_stats_allocated(&tee_mm_sec_ddr), 3 * SZ_4K);
	mobj_put(m);
	EXPECT_EQ(tee_mm_stats_allocated(&tee_mm_sec_ddr), 0u);

	struct fobj *all = fobj_sec_mem_alloc(ta_ram_pages);
	EXPECT_NE(all, nullptr);
	fobj_put(all);
	EXPECT_EQ(mobj_with_fobj_alloc(nullptr, nullptr, 0), nullptr);
}

TEST_F(MobjTest, FilesAreSharedByTagAndHoldTheirSlicesPages)
{
	const uint8_t tag[32] = { 1, 2, 3 };
	struct file *f1 = file_get_by_tag(tag, 32);
	struct file *f2 = file_get_by_tag(tag, 32);
	struct file *shorter = file_get_by_tag(tag, 31);

	ASSERT_NE(f1, nullptr);
	EXPECT_EQ(f1, f2);
	EXPECT_NE(shorter, f1);
	EXPECT_EQ(file_get_by_tag(tag, 33), nullptr);
	file_put(shorter);
	file_put(f2);

	struct fobj *four = fobj_sec_mem_alloc(4);	// pages 10..13
	struct fobj *two = fobj_sec_mem_alloc(2);
	struct fobj *none = fobj_sec_mem_alloc(0);
	ASSERT_NE(four, nullptr);
	ASSERT_NE(two, nullptr);
	ASSERT_TRUE(file_trylock(f1));
	file_unlock(f1);
	file_lock(f1);
	EXPECT_FALSE(file_trylock(f1));
	ASSERT_EQ(file_add_slice(f1, four, 10), TEE_SUCCESS);

	const struct {
		const char *name;
		struct fobj *fobj;
		unsigned int offset;
		TEE_Result res;
	} adds[] = {
		{ "inside a slice", two, 11, TEE_ERROR_BAD_PARAMETERS },
		{ "over a slice's start", two, 9, TEE_ERROR_BAD_PARAMETERS },
		{ "range wraps", two, UINT32_MAX, TEE_ERROR_BAD_PARAMETERS },
		{ "no fobj", nullptr, 20, TEE_ERROR_BAD_PARAMETERS },
		{ "right after", two, 14, TEE_SUCCESS },
		{ "empty slice inside", none, 12, TEE_ERROR_BAD_PARAMETERS },
	};
	for (const auto &a : adds)
		EXPECT_EQ(file_add_slice(f1, a.fobj, a.offset), a.res) << a.name;

	const struct {
		unsigned int offset;
		struct fobj *fobj;
	} finds[] = { { 9, nullptr }, { 10, four }, { 13, four }, { 14, two }, { 15, two }, { 16, nullptr } };
	for (const auto &q : finds) {
		struct file_slice *s = file_find_slice(f1, q.offset);

		EXPECT_EQ(s ? s->fobj : nullptr, q.fobj) << "page " << q.offset;
	}
	file_unlock(f1);

	// The slices keep their pages until the file goes.
	fobj_put(four);
	fobj_put(two);
	fobj_put(none);
	EXPECT_EQ(tee_mm_stats_allocated(&tee_mm_sec_ddr), 6 * SZ_4K);
	struct mobj *m = mobj_with_fobj_alloc(four, f1, TEE_MATTR_MEM_TYPE_CACHED);
	file_put(f1);
	EXPECT_EQ(tee_mm_stats_allocated(&tee_mm_sec_ddr), 6 * SZ_4K);
	// The object's file reference was the last one.
	mobj_put(m);
	EXPECT_EQ(tee_mm_stats_allocated(&tee_mm_sec_ddr), 0u);

	// A file that is gone is not found again: the tag gives a new one.
	struct file *f3 = file_get_by_tag(tag, 32);
	file_lock(f3);
	EXPECT_EQ(file_find_slice(f3, 10), nullptr);
	file_unlock(f3);
	file_put(f3);
}

TEST_F(MobjTest, StartUpObjectsCoverTheKernelRamAndTheTaRamPool)
{
	ASSERT_EQ(mobj_init(), TEE_SUCCESS);
	ASSERT_NE(mobj_sec_ddr, nullptr);
	ASSERT_NE(mobj_tee_ram_rx, nullptr);
	ASSERT_NE(mobj_tee_ram_rw, nullptr);

	paddr_t pa = 0;
	EXPECT_EQ(mobj_sec_ddr->size, sizeof(ta_ram));
	EXPECT_EQ(mobj_get_va(mobj_sec_ddr, SZ_4K, 1), ta_ram + SZ_4K);
	EXPECT_TRUE(mobj_matches(mobj_sec_ddr, CORE_MEM_TA_RAM));

	// Code rounded up to pages; data to the end of the image.
	EXPECT_EQ(mobj_tee_ram_rx->size, 0x3000u);
	EXPECT_EQ(mobj_get_pa(mobj_tee_ram_rx, 0x10, 0, &pa), TEE_SUCCESS);
	EXPECT_EQ(pa, rx_region.pa + 0x10);
	EXPECT_EQ(mobj_get_va(mobj_tee_ram_rx, 0x10, 1), (void *)(rx_region.va + 0x10));
	EXPECT_EQ(mobj_tee_ram_rw->size, 0x5000u);
	EXPECT_EQ(mobj_get_va(mobj_tee_ram_rw, 0, 1), (void *)rw_region.va);
	EXPECT_TRUE(mobj_matches(mobj_tee_ram_rw, CORE_MEM_TEE_RAM));
	mobj_put(mobj_sec_ddr);
	mobj_put(mobj_tee_ram_rx);
	mobj_put(mobj_tee_ram_rw);

	// Without a TA RAM pool there is no TA RAM object, and no panic.
	tee_mm_final(&tee_mm_sec_ddr);
	mobj_sec_ddr = nullptr;
	ASSERT_EQ(mobj_init(), TEE_SUCCESS);
	EXPECT_EQ(mobj_sec_ddr, nullptr);
	mobj_put(mobj_tee_ram_rx);
	mobj_put(mobj_tee_ram_rw);
	ASSERT_TRUE(tee_mm_init(&tee_mm_sec_ddr, ta_ram_pa, sizeof(ta_ram), 12,
				TEE_MM_POOL_NO_FLAGS));
}

TEST_F(MobjTest, MisuseIsFatal)
{
	struct fobj *f = fobj_sec_mem_alloc(1);
	struct mobj *m = mobj_with_fobj_alloc(f, nullptr, 0);
	const uint8_t tag[1] = { 9 };
	struct file *file = file_get_by_tag(tag, 1);

	EXPECT_DEATH(mobj_with_fobj_alloc(f, nullptr, 8),
		     "assertion '!\\(mem_type & ~TEE_MATTR_MEM_TYPE_MASK\\)' failed");
	EXPECT_DEATH(f->ops->get_pa(f, 1), "assertion 'page_idx < fobj->num_pages' failed");
	EXPECT_DEATH(mobj_get_va(&mobj_virt, 0, 0),
		     "assertion 'mobj_check_offset_and_len\\(mobj, offset, len\\)' failed");
	EXPECT_DEATH(file_find_slice(file, 0), "assertion 'f->mu.state' failed");
	EXPECT_DEATH(
		{
			refcount_set(&m->refc, 0);
			mobj_get(m);
		},
		"Panic");
	EXPECT_DEATH(
		{
			refcount_set(&f->refc, 0);
			fobj_get(f);
		},
		"Panic");
	file_put(file);
	mobj_put(m);
	fobj_put(f);
}
