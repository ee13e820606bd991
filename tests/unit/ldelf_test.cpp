// The loader over real test TAs and images broken from them: what it maps
// and reports, and the error each malformed image gets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ldelf_host.h"
#include "test_ta_images.h"
#include "test_ta_uuids.h"

extern "C" {
#include "elf.h"
}

namespace {

using Bytes = std::vector<uint8_t>;

const TEE_UUID kA64Uuid = KIT_TA_AARCH64_UUID;
const TEE_UUID kArmUuid = KIT_TA_ARM_UUID;
const TEE_UUID kRawUuid = RAW_TA_UUID;

Bytes a64_image()
{
	return Bytes(kit_ta_aarch64_elf, kit_ta_aarch64_elf + kit_ta_aarch64_elf_size);
}

Bytes arm_image()
{
	return Bytes(kit_ta_arm_elf, kit_ta_arm_elf + kit_ta_arm_elf_size);
}

// Copies through memcpy because fields in a byte vector need not be aligned for T. The offset is
// not checked, so off plus the size of T must lie within the image.
template <typename T> T get(const Bytes &b, size_t off)
{
	T v;
	memcpy(&v, b.data() + off, sizeof(v));
	return v;
}

// T decides how many bytes are written, so callers name it explicitly to match the width of the
// field.
template <typename T> void set(Bytes &b, size_t off, T v)
{
	memcpy(b.data() + off, &v, sizeof(v));
}

// Field offsets of program header n of a 64-bit image.
size_t ph64(const Bytes &b, unsigned n)
{
	// The table offset is read from the ELF header at byte 32, and each 64-bit entry takes 56
	// bytes. Within an entry the tests use type at 0, flags at 4, file offset at 8, address at 16,
	// file size at 32 and memory size at 40.
	return get<uint64_t>(b, 32) + 56 * n;
}

// The program header index of the n-th PT_LOAD (or of PT_DYNAMIC with n < 0).
unsigned load_index(const Bytes &b, int n)
{
	uint16_t phnum = get<uint16_t>(b, 56);
	for (unsigned i = 0; i < phnum; i++) {
		uint32_t type = get<uint32_t>(b, ph64(b, i));
		// The count drops only on a PT_LOAD, because the type test comes first. With n = 2 the
		// first two loads lower it to 0 and the third matches.
		if (n < 0 ? type == 2 : (type == 1 && n-- == 0))
			return i;
	}
	ADD_FAILURE() << "no such program header";
	// Index 0 lets the caller carry on after the recorded failure.
	return 0;
}

ldelf_host::Run load(const Bytes &image, const TEE_UUID &uuid)
{
	// The store offers the image under the same UUID that is asked for, so a lookup cannot be what
	// fails.
	ldelf_host::Store store;
	store.uuid = uuid;
	store.image = image;
	return ldelf_host::run(store, uuid);
}

bool same_uuid(const TEE_UUID &a, const TEE_UUID &b)
{
	// A byte comparison works because the members of TEE_UUID fill its 16 bytes without padding.
	return !memcmp(&a, &b, sizeof(a));
}

TEST(LdelfTest, LoadsAArch64TaWithSegmentsHeaderAndRelocations)
{
	Bytes img = a64_image();
	ldelf_host::Run r = load(img, kA64Uuid);
	// Fatal, since the checks below read memory that exists only after a successful load.
	ASSERT_EQ(r.res, TEE_SUCCESS) << std::hex << r.res;

	const ldelf_arg &a = r.arg;
	EXPECT_EQ(a.is_32bit, 0u);
	EXPECT_EQ(a.flags, 0u);
	EXPECT_EQ(a.load_addr % 4096, 0u);
	// The image is linked from address 0, so the load address is all that is added to the entry
	// field of the ELF header.
	EXPECT_EQ(a.entry_func, a.load_addr + get<uint64_t>(img, 24));
	EXPECT_NE(a.dump_entry, 0u);
	EXPECT_EQ(a.dl_entry, 0u);
	// The stack: the default 8 KiB below stack_ptr, with an unmapped page under it.
	EXPECT_TRUE(ldelf_host::is_mapped(a.stack_ptr - 8192, 8192));
	EXPECT_FALSE(ldelf_host::is_mapped(a.stack_ptr - 8192 - 4096, 4096));

	// The TA header at the load address, as the file has it.
	const ta_head *head = reinterpret_cast<const ta_head *>(ldelf_host::user_ptr(a.load_addr));
	EXPECT_TRUE(same_uuid(head->uuid, kA64Uuid));
	EXPECT_EQ(head->stack_size, 8192u);

	// Code as in the file; every relative relocation applied; bss zeroed.
	unsigned text = load_index(img, 0);
	uint64_t text_off = get<uint64_t>(img, ph64(img, text) + 8);
	uint64_t text_size = get<uint64_t>(img, ph64(img, text) + 32);
	// Requires the code to be byte for byte that of the file, so no relocation may have touched
	// it.
	EXPECT_EQ(memcmp(ldelf_host::user_ptr(a.load_addr), img.data() + text_off, text_size), 0);

	unsigned data = load_index(img, 2);
	uint64_t data_va = get<uint64_t>(img, ph64(img, data) + 16);
	uint64_t data_filesz = get<uint64_t>(img, ph64(img, data) + 32);
	uint64_t data_memsz = get<uint64_t>(img, ph64(img, data) + 40);
	// The bytes between file size and memory size have no counterpart in the file and must read as
	// zero.
	const uint8_t *bss = ldelf_host::user_ptr(a.load_addr + data_va + data_filesz);
	EXPECT_TRUE(std::all_of(bss, bss + (data_memsz - data_filesz), [](uint8_t c) { return !c; }));

	// The relocation table, read from the file through the dynamic section.
	unsigned dyn = load_index(img, -1);
	uint64_t dyn_off = get<uint64_t>(img, ph64(img, dyn) + 8);
	uint64_t rela = 0, relasz = 0;
	// Each dynamic entry is a 16-byte pair of tag and value, and tag 0 ends the table. Tag 7 gives
	// the address of the relocation table and tag 8 its length in bytes.
	for (uint64_t d = dyn_off; get<uint64_t>(img, d); d += 16) {
		if (get<uint64_t>(img, d) == 7)
			rela = get<uint64_t>(img, d + 8);
		if (get<uint64_t>(img, d) == 8)
			relasz = get<uint64_t>(img, d + 8);
	}
	// An empty table would let the loop below pass without checking anything.
	ASSERT_GT(relasz, 0u);
	// The table lies in the read-only segment: file offset = va + its delta.
	unsigned ro = load_index(img, 1);
	// Unsigned arithmetic wraps, so adding the delta gives the right file offset even where the
	// address exceeds it.
	uint64_t ro_delta = get<uint64_t>(img, ph64(img, ro) + 8) - get<uint64_t>(img, ph64(img, ro) + 16);
	// A relocation entry has 24 bytes: the place at 0, type and symbol at 8, the addend at 16. All
	// entries are expected to be relative, so each place holds the load address plus its addend.
	for (uint64_t off = 0; off < relasz; off += 24) {
		uint64_t where = get<uint64_t>(img, rela + ro_delta + off);
		uint64_t addend = get<uint64_t>(img, rela + ro_delta + off + 16);
		uint64_t value;
		memcpy(&value, ldelf_host::user_ptr(a.load_addr + where), 8);
		EXPECT_EQ(value, a.load_addr + addend) << "at " << where;
	}
}

TEST(LdelfTest, LoadsAArch32TaBelow4GiB)
{
	Bytes img = arm_image();
	ldelf_host::Run r = load(img, kArmUuid);
	ASSERT_EQ(r.res, TEE_SUCCESS) << std::hex << r.res;
	EXPECT_NE(r.arg.is_32bit, 0u);
	// The entry field sits at byte 24 in both ELF classes but is 32 bits wide here.
	EXPECT_EQ(r.arg.entry_func, r.arg.load_addr + get<uint32_t>(img, 24));
	EXPECT_LT(r.arg.stack_ptr, 1ull << 32);
	const ta_head *head = reinterpret_cast<const ta_head *>(ldelf_host::user_ptr(r.arg.load_addr));
	EXPECT_TRUE(same_uuid(head->uuid, kArmUuid));
}

TEST(LdelfTest, ReportsTheFlagsOfTheHeader)
{
	Bytes img(raw_ta_elf, raw_ta_elf + raw_ta_elf_size);
	// The header is the first bytes of the first segment's file data.
	uint64_t head_off = get<uint64_t>(img, ph64(img, load_index(img, 0)) + 8);
	// Combines a known flag with a bit outside the mask, so the test sees that both come through
	// unchanged.
	set<uint32_t>(img, head_off + offsetof(ta_head, flags), 0x1000 | TA_FLAG_SINGLE_INSTANCE);
	ldelf_host::Run r = load(img, kRawUuid);
	ASSERT_EQ(r.res, TEE_SUCCESS);
	// The loader reports; refusing bits outside the mask is the kernel's.
	EXPECT_EQ(r.arg.flags, 0x1000u | TA_FLAG_SINGLE_INSTANCE);
}

struct Case {
	const char *name;
	// Edits a private copy of a valid image, so a case describes nothing but its own defect.
	std::function<void(Bytes &)> mutate;
	TEE_Result expect;
};

// Loads each case's edit of image and checks the error it gets.
template <size_t N>
void expect_load_results(const Case (&cases)[N], const Bytes &image, const TEE_UUID &uuid)
{
	// Failures are not fatal and carry the case name, so one run shows all the cases that went
	// wrong.
	for (const Case &c : cases) {
		Bytes img = image;
		c.mutate(img);
		ldelf_host::Run r = load(img, uuid);
		EXPECT_EQ(r.res, c.expect) << c.name << ": got " << std::hex << r.res;
	}
}

// File offset of the TA header, which opens the data of the first PT_LOAD. Fields are then
// addressed through offsetof on ta_head.
uint64_t head_offset(const Bytes &b)
{
	return get<uint64_t>(b, ph64(b, load_index(b, 0)) + 8);
}

TEST(LdelfTest, MalformedImagesFailWithTheirError)
{
	// Most edits change one field and leave the others plausible. The huge sizes and offsets are
	// multiples of the page size, so they stay congruent and fail for their magnitude. The UUID
	// case flips a bit in the last of its 16 bytes and is the one case here that gets a security
	// error instead of a format error.
	const Case cases[] = {
		{ "cut inside the ELF header", [](Bytes &b) { b.resize(40); }, TEE_ERROR_BAD_FORMAT },
		{ "cut inside the program headers", [](Bytes &b) { b.resize(100); },
		  TEE_ERROR_BAD_FORMAT },
		{ "cut inside the data segment",
		  [](Bytes &b) { b.resize(get<uint64_t>(b, ph64(b, load_index(b, 2)) + 8) + 16); },
		  TEE_ERROR_BAD_FORMAT },
		{ "cut before the section headers",
		  [](Bytes &b) { b.resize(get<uint64_t>(b, 40) + 8); }, TEE_ERROR_BAD_FORMAT },
		{ "segment past the file",
		  [](Bytes &b) {
			  size_t p = ph64(b, load_index(b, 2));
			  // Both sizes grow together, so the file size does not exceed the memory size.
			  // Counted from the segment's offset, that many bytes end beyond the file.
			  set<uint64_t>(b, p + 32, b.size());
			  set<uint64_t>(b, p + 40, b.size());
		  },
		  TEE_ERROR_BAD_FORMAT },
		{ "overlapping segments",
		  [](Bytes &b) {
			  size_t p = ph64(b, load_index(b, 1));
			  // Moving by a whole page keeps address and file offset congruent, so the overlap is
			  // what remains to be found.
			  set<uint64_t>(b, p + 16, get<uint64_t>(b, p + 16) - 4096);
		  },
		  TEE_ERROR_BAD_FORMAT },
		{ "writable segment without a page after the read-only ones",
		  [](Bytes &b) {
			  size_t p = ph64(b, load_index(b, 2));
			  // Again a whole page, which takes away the distance to the read-only segment without
			  // disturbing the congruence.
			  set<uint64_t>(b, p + 16, get<uint64_t>(b, p + 16) - 4096);
		  },
		  TEE_ERROR_BAD_FORMAT },
		{ "segments out of order in the file",
		  [](Bytes &b) {
			  size_t p = ph64(b, load_index(b, 1));
			  // Gives the second segment the file offset of the first, so the offsets no longer
			  // rise from one segment to the next.
			  set<uint64_t>(b, p + 8, get<uint64_t>(b, ph64(b, load_index(b, 0)) + 8));
		  },
		  TEE_ERROR_BAD_FORMAT },
		{ "huge memory size",
		  [](Bytes &b) { set<uint64_t>(b, ph64(b, load_index(b, 2)) + 40, ~0ull << 12); },
		  TEE_ERROR_BAD_FORMAT },
		{ "huge file offset",
		  [](Bytes &b) { set<uint64_t>(b, ph64(b, load_index(b, 2)) + 8, ~0ull << 12); },
		  TEE_ERROR_BAD_FORMAT },
		{ "huge program header count", [](Bytes &b) { set<uint16_t>(b, 56, 0xFFFF); },
		  TEE_ERROR_BAD_FORMAT },
		{ "huge section header offset", [](Bytes &b) { set<uint64_t>(b, 40, ~0ull - 100); },
		  TEE_ERROR_BAD_FORMAT },
		{ "huge stack",
		  [](Bytes &b) { set<uint32_t>(b, head_offset(b) + offsetof(ta_head, stack_size), 0x80000000); },
		  TEE_ERROR_BAD_FORMAT },
		{ "zero stack",
		  [](Bytes &b) { set<uint32_t>(b, head_offset(b) + offsetof(ta_head, stack_size), 0); },
		  TEE_ERROR_BAD_FORMAT },
		{ "another TA's UUID in the header",
		  [](Bytes &b) { b[head_offset(b) + 15] ^= 1; }, TEE_ERROR_SECURITY },
		{ "not an ELF", [](Bytes &b) { b[1] = 'X'; }, TEE_ERROR_BAD_FORMAT },
		{ "x86-64 machine", [](Bytes &b) { set<uint16_t>(b, 18, 62); }, TEE_ERROR_BAD_FORMAT },
		{ "not position independent", [](Bytes &b) { set<uint16_t>(b, 16, 2); },
		  TEE_ERROR_BAD_FORMAT },
		{ "entry outside the code", [](Bytes &b) { set<uint64_t>(b, 24, 0x2000); },
		  TEE_ERROR_BAD_FORMAT },
		{ "writable code",
		  [](Bytes &b) { set<uint32_t>(b, ph64(b, load_index(b, 0)) + 4, 7); },
		  TEE_ERROR_BAD_FORMAT },
		{ "file offset not congruent to the address",
		  [](Bytes &b) {
			  size_t p = ph64(b, load_index(b, 1));
			  // Eight bytes shift the offset within its page while the address stays, so the two
			  // no longer agree modulo the page size.
			  set<uint64_t>(b, p + 8, get<uint64_t>(b, p + 8) + 8);
		  },
		  TEE_ERROR_BAD_FORMAT },
		{ "an interpreter",
		  [](Bytes &b) { set<uint32_t>(b, ph64(b, get<uint16_t>(b, 56) - 1), 3); },
		  TEE_ERROR_BAD_FORMAT },
	};
	expect_load_results(cases, a64_image(), kA64Uuid);
}

// Edits the dynamic relocations of a 64-bit image in place.
void edit_first_rela(Bytes &b, const std::function<void(Bytes &, size_t)> &edit)
{
	// Follows the dynamic section to the relocation table and passes on the file offset of its
	// first entry. If there is no table, a failure is recorded and the image stays unedited.
	uint64_t dyn_off = get<uint64_t>(b, ph64(b, load_index(b, -1)) + 8);
	unsigned ro = load_index(b, 1);
	uint64_t delta = get<uint64_t>(b, ph64(b, ro) + 8) - get<uint64_t>(b, ph64(b, ro) + 16);
	for (uint64_t d = dyn_off; get<uint64_t>(b, d); d += 16)
		if (get<uint64_t>(b, d) == 7)
			return edit(b, get<uint64_t>(b, d + 8) + delta);
	ADD_FAILURE() << "no DT_RELA";
}

TEST(LdelfTest, DynamicSectionsAreChecked)
{
	// The symbol case packs symbol 1 into the upper half of the info field and type 257, the
	// 64-bit absolute relocation, into the lower. The place near the top of the address space
	// makes an 8-byte write wrap to 4, which a bare end comparison would miss.
	const Case cases[] = {
		{ "absolute relocation against a symbol",
		  [](Bytes &b) { edit_first_rela(b, [](Bytes &x, size_t r) { set<uint64_t>(x, r + 8, 1ull << 32 | 257); }); },
		  TEE_ERROR_BAD_FORMAT },
		{ "relocation into the code",
		  [](Bytes &b) { edit_first_rela(b, [](Bytes &x, size_t r) { set<uint64_t>(x, r, 0x10); }); },
		  TEE_ERROR_BAD_FORMAT },
		{ "relocation past the image",
		  [](Bytes &b) { edit_first_rela(b, [](Bytes &x, size_t r) { set<uint64_t>(x, r, ~0ull - 3); }); },
		  TEE_ERROR_BAD_FORMAT },
		{ "relocation table past its segment",
		  [](Bytes &b) {
			  uint64_t dyn_off = get<uint64_t>(b, ph64(b, load_index(b, -1)) + 8);
			  // The new length is a multiple of the 24-byte entry, so its size alone is at fault.
			  for (uint64_t d = dyn_off; get<uint64_t>(b, d); d += 16)
				  if (get<uint64_t>(b, d) == 8)
					  set<uint64_t>(b, d + 8, 24ull << 20);
		  },
		  TEE_ERROR_BAD_FORMAT },
		{ "a needed library",
		  [](Bytes &b) {
			  uint64_t dyn_off = get<uint64_t>(b, ph64(b, load_index(b, -1)) + 8);
			  // Tag 1 asks for a shared library. The format allows that, hence an error of its own
			  // instead of the format error.
			  set<uint64_t>(b, dyn_off, 1);
		  },
		  TEE_ERROR_NOT_SUPPORTED },
	};
	expect_load_results(cases, a64_image(), kA64Uuid);
}

TEST(LdelfTest, StoreAnswersAreHonoured)
{
	// The image is valid here, so the first three results come from the store and not from the
	// loader's own checks.
	ldelf_host::Store store;
	store.uuid = kA64Uuid;
	store.image = a64_image();

	// The end-of-image check of the store fails the load.
	store.close_result = TEE_ERROR_BAD_FORMAT;
	EXPECT_EQ(ldelf_host::run(store, kA64Uuid).res, TEE_ERROR_BAD_FORMAT);
	store.close_result = TEE_ERROR_SECURITY;
	EXPECT_EQ(ldelf_host::run(store, kA64Uuid).res, TEE_ERROR_SECURITY);

	// A UUID in no store gets the store's answer.
	store.close_result = TEE_SUCCESS;
	// close_result is back to success, so the missing UUID alone decides the result.
	EXPECT_EQ(ldelf_host::run(store, kArmUuid).res, TEE_ERROR_ITEM_NOT_FOUND);

	// An empty image.
	store.image.clear();
	EXPECT_EQ(ldelf_host::run(store, kA64Uuid).res, TEE_ERROR_BAD_FORMAT);
}

TEST(LdelfTest, AArch32ImagesAreCheckedToo)
{
	// The 32-bit layout has other offsets: a 52-byte ELF header with its flags at 36, and 32-byte
	// program headers with memory size at 20 and flags at 24. The last case picks the load whose
	// write bit is set and gives it a page-aligned size just short of 4 GiB.
	const Case cases[] = {
		{ "cut inside the header", [](Bytes &b) { b.resize(30); }, TEE_ERROR_BAD_FORMAT },
		{ "cut inside the code", [](Bytes &b) { b.resize(0x1100); }, TEE_ERROR_BAD_FORMAT },
		{ "old ABI", [](Bytes &b) { set<uint32_t>(b, 36, 0x04000000); }, TEE_ERROR_BAD_FORMAT },
		{ "AArch64 machine in a 32-bit file", [](Bytes &b) { set<uint16_t>(b, 18, 183); },
		  TEE_ERROR_BAD_FORMAT },
		{ "huge memory size",
		  [](Bytes &b) {
			  // The writable PT_LOAD.
			  for (size_t ph = get<uint32_t>(b, 28); ph < b.size(); ph += 32)
				  if (get<uint32_t>(b, ph) == 1 && (get<uint32_t>(b, ph + 24) & 2))
					  return set<uint32_t>(b, ph + 20, 0xFFFFF000);
		  },
		  TEE_ERROR_BAD_FORMAT },
	};
	expect_load_results(cases, arm_image(), kArmUuid);
}

TEST(LdelfTest, DumpEntryPrintsRegistersAndRegions)
{
	// The record ends in a variable number of map entries, so the buffer is sized for two and
	// num_maps has to agree. The vector starts zeroed, which leaves the registers not set below at
	// 0.
	std::vector<uint8_t> rec(sizeof(dump_entry_arg) + 2 * sizeof(dump_map));
	auto *d = reinterpret_cast<dump_entry_arg *>(rec.data());
	d->regs.arm64.pc = 0x40001234;
	d->regs.arm64.sp = 0x40100000;
	d->num_maps = 2;
	// A map holds virtual address, physical address, size and flags. Read, execute and secure
	// print as r-xs, with a dash for the missing write permission.
	d->maps[0] = { 0x40000000, 0x8e000000, 0x3000, DUMP_MAP_READ | DUMP_MAP_EXEC | DUMP_MAP_SECURE, 0 };
	d->maps[1] = { 0x40100000, 0x8e100000, 0x2000, DUMP_MAP_READ | DUMP_MAP_WRITE | DUMP_MAP_LDELF, 0 };
	ldelf_host::Run r = ldelf_host::dump(rec);
	EXPECT_EQ(r.res, TEE_SUCCESS);
	// Searches for single lines, so the test does not depend on what else the dump prints around
	// them.
	EXPECT_NE(r.log.find(" pc  0x0000000040001234"), std::string::npos) << r.log;
	EXPECT_NE(r.log.find(" region  0: va 0x0000000040000000 pa 0x000000008e000000 size 0x003000 flags r-xs\n"),
		  std::string::npos) << r.log;
	EXPECT_NE(r.log.find(" region  1: va 0x0000000040100000 pa 0x000000008e100000 size 0x002000 flags rw-- [ldelf]\n"),
		  std::string::npos) << r.log;
}

}  // namespace
