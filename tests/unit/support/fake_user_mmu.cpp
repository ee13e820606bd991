// Host stand-in for the user side of the translation tables (fake_user_mmu.h).
// core_mmu_create_user_map fills tables page by page on its own, so tests
// that compare tables with regions check the address space's own writes
// against an independent one.
#include "fake_user_mmu.h"

#include <arm64.h>
#include <kernel/user_mode_ctx_struct.h>
#include <mm/mobj.h>
#include <mm/pgt_cache.h>
#include <mm/vm.h>

#include <cstdlib>

namespace fake_mmu {

namespace {
state the_state;
}

state &get() { return the_state; }

void reset()
{
	static bool pgt_ready;
	// The two kernel objects outlive a reset; everything else returns to its default.
	struct mobj *kcode = the_state.kcode;
	struct mobj *kdata = the_state.kdata;

	// The page table cache is set up once per process, on the first reset, so a test must reset
	// before it uses tables.
	if (!pgt_ready) {
		pgt_init();
		pgt_ready = true;
	}
	the_state = state();
	the_state.kcode = kcode;
	the_state.kdata = kdata;
}

} // namespace fake_mmu

using fake_mmu::the_state;

// The kernel's own kinds of memory objects come with the generic layer but
// find no memory here.
asm(".pushsection .bss\n.balign 4096\n"
    ".globl __text_start\n__text_start:\n.globl __text_end\n__text_end:\n"
    ".globl __rodata_end\n__rodata_end:\n.globl __image_end\n__image_end:\n"
    ".popsection\n");

extern "C" {

struct thread_specific_data *thread_get_tsd(void)
{
	return &the_state.tsd;
}

void thread_get_user_kcode(struct mobj **mobj, size_t *offset, vaddr_t *va, size_t *sz)
{
	*mobj = the_state.kcode;
	*offset = 0;
	*va = fake_mmu::user_va_base;
	*sz = 2 * SMALL_PAGE_SIZE;
}

void thread_get_user_kdata(struct mobj **mobj, size_t *offset, vaddr_t *va, size_t *sz)
{
	*mobj = the_state.kdata;
	*offset = 0;
	*va = fake_mmu::user_va_base + 2 * SMALL_PAGE_SIZE;
	*sz = SMALL_PAGE_SIZE;
}

void core_mmu_set_info_table(struct core_mmu_table_info *ti, unsigned int level, vaddr_t va_base,
			     void *table)
{
	// Only last-level tables are modelled: 512 entries of 4 KiB each, so one table spans 2 MiB.
	if (level != 3)
		abort();
	*ti = { .table = table, .va_base = va_base, .num_entries = 512, .level = 3,
		.shift = 12, .next_level = 4 };
}

void core_mmu_set_entry(struct core_mmu_table_info *ti, unsigned int idx, paddr_t pa,
			uint32_t attr)
{
	if (idx >= ti->num_entries)
		abort();
	((uint64_t *)ti->table)[idx] = fake_mmu::entry(pa, attr);
}

void core_mmu_get_user_va_range(vaddr_t *base, size_t *size)
{
	*base = fake_mmu::user_va_base;
	*size = fake_mmu::user_va_size;
}

void core_mmu_create_user_map(struct user_mode_ctx *uctx, struct core_mmu_user_map *map)
{
	struct pgt *p = NULL;
	struct vm_region *r = NULL;

	pgt_get_all(uctx);
	SLIST_FOREACH(p, &uctx->pgt_cache, link) {
		// A table is filled once. Later changes to regions show up in it only if the address space
		// code writes them itself.
		if (p->populated)
			continue;
		TAILQ_FOREACH(r, &uctx->vm_info.regions, link) {
			for (size_t o = 0; o < r->size; o += SMALL_PAGE_SIZE) {
				vaddr_t va = r->va + o;
				paddr_t pa = 0;

				// The first test keeps the unsigned subtraction from wrapping. An address 0x3000
				// above vabase lands in entry 3.
				if (va < p->vabase || va - p->vabase >= CORE_MMU_PGDIR_SIZE)
					continue;
				if (mobj_get_pa(r->mobj, r->offset + o, SMALL_PAGE_SIZE, &pa))
					abort();
				((uint64_t *)p->tbl)[(va - p->vabase) >> SMALL_PAGE_SHIFT] =
					fake_mmu::entry(pa, r->attr);
			}
		}
		p->populated = true;
	}
	map->user_map = 1;
	map->asid = uctx->vm_info.asid;
}

void core_mmu_set_user_map(struct core_mmu_user_map *map)
{
	// Only maps that carry a user mapping count as installs; a null map clears the installed one,
	// after which no mapping is active.
	if (map && map->user_map)
		the_state.installs++;
	the_state.installed = map ? *map : core_mmu_user_map{};
}

bool core_mmu_user_mapping_is_active(void)
{
	return the_state.installed.user_map;
}

unsigned int asid_alloc(void)
{
	// The lowest free bit gives an even number: bit 0 yields 2, bit 63 yields 128. Once all 64 are
	// taken the answer is 0, which asid_free ignores.
	for (unsigned int i = 0; i < 64; i++) {
		if (!(the_state.asid_bitmap & (1ULL << i))) {
			the_state.asid_bitmap |= 1ULL << i;
			return 2 * i + 2;
		}
	}
	return 0;
}

void asid_free(unsigned int asid)
{
	// Inverse of the allocation, so 6 maps back to bit 2. For 0 the subtraction wraps, but the
	// function returns before using it.
	unsigned int i = asid / 2 - 1;

	if (!asid)
		return;
	// Odd, out-of-range and already freed numbers all stop the test.
	if ((asid & 1) || i >= 64 || !(the_state.asid_bitmap & (1ULL << i)))
		abort();
	the_state.asid_bitmap &= ~(1ULL << i);
}

void tlbi_va_range_asid(vaddr_t va, size_t len, size_t granule, uint32_t asid)
{
	// The OR checks address and length at once: with a 0x1000 granule, va 0x1000 and len 0x1800
	// leave 0x800, so it aborts.
	if ((va | len) & (granule - 1))
		abort();
	the_state.tlbi_calls++;
}

TEE_Result cache_op_inner(enum cache_op op, void *va, size_t len)
{
	// Only recorded, in call order, so a test can check operation, address and length.
	the_state.cache_calls.push_back({ op, (vaddr_t)va, len });
	return TEE_SUCCESS;
}

void *phys_to_virt(paddr_t pa, enum teecore_memtypes m, size_t len)
{
	return NULL;
}

struct tee_mmap_region *core_mmu_find_mapping_exclusive(enum teecore_memtypes type, size_t len)
{
	return NULL;
}

bool core_pbuf_is(uint32_t attr, paddr_t pa, size_t len)
{
	return false;
}

void arch_tlbi(enum arch_tlbi op, uint64_t arg)
{
	the_state.tlbi_calls++;
}

} // extern "C"
