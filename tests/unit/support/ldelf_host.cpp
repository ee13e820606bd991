// The kernel's side of the loader system calls, modelled on host memory.
#include "ldelf_host.h"

#include <sys/mman.h>

#include <cstdarg>
#include <cstring>

extern "C" {
#include "../../../ldelf/sys.h"
// Runs the loader's entry points inside the host process and answers its system calls from one
// global Space. An anonymous mapping plays user memory, one byte per page records how that page is
// used, and a single store image plays the binary. run clears the space, attaches the store and
// calls ldelf_main, whose system calls land in the extern "C" functions further down; these go
// through map and copy_from_bin. dump works on whatever the last run left mapped, so it has to
// follow one. As all state sits in g, two runs cannot overlap.
TEE_Result ldelf_main(struct ldelf_arg *arg);
TEE_Result ldelf_dump(struct dump_entry_arg *arg);
void _ldelf_dump_start(void) {}
}

namespace ldelf_host {
namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kArenaSize = 64ull << 20;

// What a page holds: the address space keeps an unmapped page between
// shared and private regions.
enum Kind : uint8_t { kFree, kPrivate, kShared };

// store is borrowed, not copied: a system call that reads it needs the Store given to run to be
// alive still.
struct Space {
	uint8_t *arena = nullptr;
	std::vector<uint8_t> used;  // a Kind per page
	// The binary handle.
	const Store *store = nullptr;
	bool open = false;
	uint64_t pos = 0;
	std::string log;
} g;

void reset()
{
	// The arena is mapped once and kept, so base() stays the same from run to run. MAP_32BIT
	// places it in the low 2 GiB, where an address fits in 32 bits.
	if (!g.arena) {
		void *p = mmap(nullptr, kArenaSize, PROT_NONE,
			       MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
		if (p == MAP_FAILED)
			abort();
		g.arena = static_cast<uint8_t *>(p);
	}
	// Takes away access to all pages of the previous run, so a pointer kept from it faults instead
	// of reading old data.
	mprotect(g.arena, kArenaSize, PROT_NONE);
	g.used.assign(kArenaSize / kPage, kFree);
	g.open = false;
	g.pos = 0;
	g.log.clear();
}

uint64_t base()
{
	return reinterpret_cast<uintptr_t>(g.arena);
}

bool page_range(uint64_t va, uint64_t len, uint64_t *first, uint64_t *count)
{
	// The order of the tests prevents wrapping: va is known to be at least base() and len at most
	// kArenaSize before either subtraction. A va of base() + 8192 with len 5000 gives first 2 and
	// count 2; len 0 passes with count 0.
	if (va % kPage || va < base() || len > kArenaSize || va - base() > kArenaSize - len)
		return false;
	*first = (va - base()) / kPage;
	*count = (len + kPage - 1) / kPage;
	return true;
}

// Pages [first, first + count) free, and no neighbour of the other kind.
bool fits(uint64_t first, uint64_t count, Kind kind)
{
	auto clash = [kind](uint64_t n) {
		return n < g.used.size() && g.used[n] != kFree && g.used[n] != kind;
	};
	// Refusing page 0 also keeps first - 1 below from wrapping.
	if (!first || first + count > g.used.size())
		return false;
	for (uint64_t n = first; n < first + count; n++)
		if (g.used[n] != kFree)
			return false;
	// With a private page at 5, a shared region may not start at 6 but may at 7, which leaves page
	// 6 unmapped between them.
	return !clash(first - 1) && !clash(first + count);
}

// vm_map: at *va, or the first free range with the padding around it.
TEE_Result map(uint64_t *va, uint64_t len, uint64_t pad_begin, uint64_t pad_end, int prot,
	       Kind kind = kPrivate)
{
	uint64_t first, count;

	if (!len || len > kArenaSize)
		return TEE_ERROR_BAD_PARAMETERS;
	len = (len + kPage - 1) & ~(kPage - 1);
	if (!*va) {
		uint64_t pages = len / kPage;
		uint64_t pb = (pad_begin + kPage - 1) / kPage;
		uint64_t pe = (pad_end + kPage - 1) / kPage;
		uint64_t run = 0;

		// run counts the free pages that end at n. For two pages with one page of padding on each
		// side it reaches 4 at n = 4, and the region starts at 4 + 1 - 1 - 2 = 2. If fits objects
		// to a neighbour, the search moves on by a page. Padding steers this search but is not
		// marked as used.
		for (uint64_t n = 1; n < g.used.size(); n++) {
			run = g.used[n] ? 0 : run + 1;
			if (run >= pb + pages + pe && fits(n + 1 - pe - pages, pages, kind)) {
				*va = base() + (n + 1 - pe - pages) * kPage;
				break;
			}
		}
		if (!*va)
			return TEE_ERROR_OUT_OF_MEMORY;
	}
	if (!page_range(*va, len, &first, &count))
		return TEE_ERROR_BAD_PARAMETERS;
	if (!fits(first, count, kind))
		return TEE_ERROR_ACCESS_CONFLICT;
	for (uint64_t n = first; n < first + count; n++)
		g.used[n] = kind;
	// The pages must be writable while they are cleared, because they may hold bytes from before
	// an unmap; the requested protection comes after that.
	mprotect(reinterpret_cast<void *>(*va), len, PROT_READ | PROT_WRITE);
	memset(reinterpret_cast<void *>(*va), 0, len);
	if (prot != (PROT_READ | PROT_WRITE))
		mprotect(reinterpret_cast<void *>(*va), len, prot);
	return TEE_SUCCESS;
}

// binh_copy_to: forward only, zero-filled past the end.
TEE_Result copy_from_bin(uint8_t *dst, uint64_t offs, uint64_t n)
{
	uint64_t size = g.store->image.size();

	// Reading backwards is refused, though gaps may be skipped.
	if (offs < g.pos)
		return TEE_ERROR_BAD_STATE;
	if (offs + n < offs)
		return TEE_ERROR_BAD_PARAMETERS;
	if (offs + n <= size) {
		memcpy(dst, g.store->image.data() + offs, n);
		g.pos = offs + n;
		return TEE_SUCCESS;
	}
	// With an image of 5000 bytes, 4096 bytes at offset 4096 give 904 bytes of image and 3192
	// zeros, and the position ends at 5000.
	uint64_t have = offs < size ? size - offs : 0;
	if (have)
		memcpy(dst, g.store->image.data() + offs, have);
	memset(dst + have, 0, n - have);
	g.pos = size;
	return TEE_SUCCESS;
}

}  // namespace

Run run(const Store &store, const TEE_UUID &asked)
{
	Run r;

	reset();
	g.store = &store;
	r.arg.uuid = asked;
	r.res = ldelf_main(&r.arg);
	r.log = g.log;
	if (g.open)
		r.res = TEE_ERROR_BAD_STATE;  // the loader must close what it opened
	return r;
}

// The record is taken by value, so the loader works on a copy and the caller's bytes stay as they
// were.
Run dump(std::vector<uint8_t> record)
{
	Run r;

	g.log.clear();
	r.res = ldelf_dump(reinterpret_cast<dump_entry_arg *>(record.data()));
	r.log = g.log;
	return r;
}

const uint8_t *user_ptr(uint64_t va)
{
	return reinterpret_cast<const uint8_t *>(va);
}

bool is_mapped(uint64_t va, uint64_t len)
{
	// The length grows by the offset within the page: 10 bytes at page offset 4090 become 4100
	// from the page start, so two pages are checked.
	uint64_t va_page = va & ~(kPage - 1);
	uint64_t first, count;

	if (!page_range(va_page, len + (va - va_page), &first, &count))
		return false;
	for (uint64_t n = first; n < first + count; n++)
		if (!g.used[n])
			return false;
	return true;
}

}  // namespace ldelf_host

using namespace ldelf_host;

extern "C" {

void _ldelf_return(unsigned long)
{
	// Ends the whole test process, since there is no user mode to leave.
	abort();
}

void _ldelf_panic(unsigned long)
{
	abort();
}

void _ldelf_log(const void *buf, size_t len)
{
	g.log.append(static_cast<const char *>(buf), len);
}

TEE_Result _ldelf_map_zi(uint64_t *va, size_t num_bytes, size_t pad_begin, size_t pad_end,
			 unsigned long flags)
{
	if (flags & ~(unsigned long)LDELF_MAP_FLAG_SHAREABLE)
		return TEE_ERROR_BAD_PARAMETERS;
	return map(va, num_bytes, pad_begin, pad_end, PROT_READ | PROT_WRITE,
		   flags ? kShared : kPrivate);
}

TEE_Result _ldelf_unmap(uint64_t va, size_t num_bytes)
{
	uint64_t first, count;

	if (!page_range(va, num_bytes, &first, &count))
		return TEE_ERROR_BAD_PARAMETERS;
	for (uint64_t n = first; n < first + count; n++)
		g.used[n] = kFree;
	mprotect(reinterpret_cast<void *>(va), count * kPage, PROT_NONE);
	return TEE_SUCCESS;
}

TEE_Result _ldelf_open_bin(const TEE_UUID *uuid, size_t uuid_size, uint32_t *handle)
{
	if (uuid_size != sizeof(TEE_UUID))
		return TEE_ERROR_BAD_PARAMETERS;
	// One binary at a time, because g holds a single read position.
	if (g.open)
		return TEE_ERROR_BAD_STATE;
	if (memcmp(uuid, &g.store->uuid, sizeof(*uuid)))
		return TEE_ERROR_ITEM_NOT_FOUND;
	g.open = true;
	g.pos = 0;
	*handle = 7;
	return TEE_SUCCESS;
}

TEE_Result _ldelf_close_bin(unsigned long handle)
{
	if (!g.open || handle != 7)
		return TEE_ERROR_BAD_PARAMETERS;
	// Marked closed before the store's answer is returned, so a failing close_result does not also
	// count as a binary left open in run.
	g.open = false;
	return g.store->close_result;
}

TEE_Result _ldelf_map_bin(uint64_t *va, size_t num_bytes, unsigned long handle,
			  size_t offs_bytes, size_t pad_begin, size_t pad_end, unsigned long flags)
{
	bool shareable = flags & LDELF_MAP_FLAG_SHAREABLE;
	bool writeable = flags & LDELF_MAP_FLAG_WRITEABLE;
	bool exec = flags & LDELF_MAP_FLAG_EXECUTABLE;
	TEE_Result res;

	if (!g.open || handle != 7 || flags > 0xF || (shareable && writeable) ||
	    (writeable && exec) || offs_bytes % kPage)
		return TEE_ERROR_BAD_PARAMETERS;
	// Mapped writable first whatever the flags say, since the image bytes still have to be copied
	// in.
	res = map(va, num_bytes, pad_begin, pad_end, PROT_READ | PROT_WRITE,
		  shareable ? kShared : kPrivate);
	if (res)
		return res;
	res = copy_from_bin(reinterpret_cast<uint8_t *>(*va), offs_bytes, num_bytes);
	// Without the writeable flag the pages drop to read-only. The executable flag adds no
	// PROT_EXEC, so loaded code can be inspected but not run.
	if (!res && !writeable)
		mprotect(reinterpret_cast<void *>(*va), (num_bytes + kPage - 1) & ~(kPage - 1),
			 PROT_READ);
	return res;
}

TEE_Result _ldelf_cp_from_bin(void *dst, size_t offs, size_t num_bytes, unsigned long handle)
{
	if (!g.open || handle != 7)
		return TEE_ERROR_BAD_PARAMETERS;
	return copy_from_bin(static_cast<uint8_t *>(dst), offs, num_bytes);
}

TEE_Result _ldelf_set_prot(uint64_t, size_t, unsigned long)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result _ldelf_remap(uint64_t, uint64_t *, size_t, size_t, size_t)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

TEE_Result _ldelf_gen_rnd_num(void *, size_t)
{
	return TEE_ERROR_NOT_SUPPORTED;
}

}  // extern "C"
