// The loader and the test TAs as the compilers built them, executed in
// Unicorn: the loader's entry, its system calls and what it reports, then
// the TAs' entry, parameter block, heap, properties, log and panics, on
// AArch64 and AArch32. A small model stands in for the kernel's calls.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <ldelf.h>
#include <ldelf_image.h>
#include <tee_api_defines.h>
#include <tee_syscall_numbers.h>
#include <test_ta.h>
#include <utee_types.h>

#include "test_ta_images.h"
#include "test_ta_uuids.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kPage = 4096;
constexpr uint64_t kLdelfCode = 0x100000;
constexpr uint64_t kLdelfStackTop = 0x400000;  // right below the "any" area
constexpr uint64_t kAnyBase = 0x400000;  // where "any address" mappings start
constexpr uint64_t kClientBuf = 0x3000000;

// One mapping, keyed in Model::regions by its start address. The size is a multiple of the page
// size, and prot holds Unicorn's UC_PROT bits.
struct Region {
	uint64_t size;
	uint32_t prot;
	bool shared;
};

// The kernel's side: the address space, the store with one image, the
// system calls of the loader and of TAs.
struct Model {
	// Owned by the model: open_engine() creates it and the destructor closes it.
	uc_engine *uc = nullptr;
	bool arm32 = false;
	std::map<uint64_t, Region> regions;
	// The store.
	TEE_UUID uuid{};
	Bytes image;
	bool open = false;
	uint64_t pos = 0;
	// The answer to LDELF_CLOSE_BIN, which lets a test make the store fail at the very end of a
	// load.
	TEE_Result close_result = TEE_SUCCESS;
	// How the last run ended.
	bool returned = false;
	// Both this and "returned" stay false when a run ends by a fault or by the time limit.
	bool panicked = false;
	uint64_t result = 0;
	std::string log;

	~Model()
	{
		if (uc)
			uc_close(uc);
	}

	bool page_free(uint64_t va, uint64_t size)
	{
		// Ranges are half open, so neighbours do not overlap: with a region at 0x400000 of size
		// 0x1000, a request at 0x401000 is free.
		for (auto &[a, r] : regions)
			if (va < a + r.size && a < va + size)
				return false;
		return true;
	}

	// Free, with an unmapped page towards any region of the other kind.
	bool fits(uint64_t va, uint64_t size, bool shared)
	{
		// Touching on either side counts. Next to a shared page at 0x400000, a private one is
		// refused at 0x401000 and accepted at 0x402000.
		for (auto &[a, r] : regions)
			if (r.shared != shared && (a + r.size == va || a == va + size))
				return false;
		return page_free(va, size);
	}

	// A zero *va asks for any free place and receives the address chosen; any other value is taken
	// as a fixed address, for which the pads are ignored.
	TEE_Result map(uint64_t *va, uint64_t size, uint64_t pad_begin, uint64_t pad_end,
		       uint32_t prot, bool shared = false)
	{
		// Rounds up to whole pages, 0x1001 to 0x2000. A size so large that the sum wraps becomes 0
		// and is refused below with the empty request.
		size = (size + kPage - 1) & ~(kPage - 1);
		if (!size || size > (256u << 20))
			return TEE_ERROR_OUT_OF_MEMORY;
		if (!*va) {
			uint64_t pb = (pad_begin + kPage - 1) & ~(kPage - 1);
			// First fit, one page at a time. The pads must be free at this moment but are neither
			// mapped nor recorded, so a later mapping may use them. On an empty map, a pad_begin
			// of 1 gives address 0x401000.
			uint64_t a = kAnyBase;
			while (!page_free(a, pb + size + pad_end) || !fits(a + pb, size, shared))
				a += kPage;
			*va = a + pb;
		}
		if (*va % kPage || !fits(*va, size, shared))
			return TEE_ERROR_ACCESS_CONFLICT;
		EXPECT_EQ(uc_mem_map(uc, *va, size, prot), UC_ERR_OK);
		regions[*va] = { size, prot, shared };
		return TEE_SUCCESS;
	}

	TEE_Result unmap(uint64_t va, uint64_t size)
	{
		// Only a whole region can go: the start must match exactly and the size after rounding.
		// Part of a region is refused.
		auto it = regions.find(va);
		if (it == regions.end() || it->second.size != ((size + kPage - 1) & ~(kPage - 1)))
			return TEE_ERROR_BAD_PARAMETERS;
		uc_mem_unmap(uc, va, it->second.size);
		regions.erase(it);
		return TEE_SUCCESS;
	}

	// Reads n bytes of user memory; zeros, and false, where it is not mapped.
	bool try_read(uint64_t va, size_t n, Bytes *b)
	{
		// Zeros go in first, so the buffer has n bytes whatever the outcome. A length of 0
		// succeeds without looking at the address.
		b->assign(n, 0);
		return !n || uc_mem_read(uc, va, b->data(), n) == UC_ERR_OK;
	}

	Bytes read(uint64_t va, size_t n)
	{
		Bytes b;
		// Used where an unreadable address means the test itself has failed; TA calls use
		// try_read() and turn it into an error code.
		if (!try_read(va, n, &b))
			ADD_FAILURE() << "user read at " << std::hex << va;
		return b;
	}

	bool write(uint64_t va, const void *p, size_t n)
	{
		return !n || uc_mem_write(uc, va, p, n) == UC_ERR_OK;
	}

	uint64_t read_word(uint64_t va, size_t n)
	{
		// Starts at zero so a value shorter than 8 bytes is zero-extended. n must not exceed 8.
		uint64_t v = 0;
		Bytes b = read(va, n);
		memcpy(&v, b.data(), n);
		return v;
	}

	// Ends the run by the return call or by a panic, with its code.
	uint64_t end_run(bool by_return, uint64_t code)
	{
		returned = by_return;
		panicked = !by_return;
		result = code;
		// Stops the emulation from inside the system call hook; run() then reads the flags set
		// above to learn how it ended.
		uc_emu_stop(uc);
		return code;
	}

	// binh_copy_to into user memory: forward only, zeros past the end.
	TEE_Result copy_from_bin(uint64_t dst, uint64_t offs, uint64_t n)
	{
		// The store is read as a stream. After 0x1000 bytes from offset 0, a copy from 0x800 is
		// refused.
		if (offs < pos)
			return TEE_ERROR_BAD_STATE;
		Bytes out(n, 0);
		// With an image of 0x1800 bytes, a copy of 0x1000 from offset 0x1000 gives 0x800 image
		// bytes and then 0x800 zeros.
		if (offs < image.size())
			memcpy(out.data(), image.data() + offs, std::min<uint64_t>(n, image.size() - offs));
		// Clamped to the image size, so reading past the end does not move the position beyond it.
		pos = std::min<uint64_t>(offs + n, image.size());
		return write(dst, out.data(), n) ? TEE_SUCCESS : TEE_ERROR_ACCESS_DENIED;
	}

	uint64_t ldelf_call(uint64_t nr, const uint64_t *a)
	{
		uint64_t va;
		TEE_Result res;

		switch (nr) {
		case LDELF_RETURN:
		case LDELF_PANIC:
			return end_run(nr == LDELF_RETURN, a[0]);
		case LDELF_LOG:
			// The temporary buffer lives until the end of the statement, long enough for the
			// string to copy it.
			log += std::string(reinterpret_cast<const char *>(read(a[0], a[1]).data()), a[1]);
			return 0;
		case LDELF_MAP_ZI:
			// The address is passed both ways: the wish is read from user memory, and the place
			// chosen is written back only on success.
			va = read_word(a[0], 8);
			res = map(&va, a[1], a[2], a[3], UC_PROT_READ | UC_PROT_WRITE, a[4] != 0);
			if (!res)
				write(a[0], &va, 8);
			return res;
		case LDELF_UNMAP:
			return unmap(a[0], a[1]);
		case LDELF_OPEN_BIN: {
			Bytes u = read(a[0], 16);
			if (a[1] != 16)
				return TEE_ERROR_BAD_PARAMETERS;
			if (memcmp(u.data(), &uuid, 16))
				return TEE_ERROR_ITEM_NOT_FOUND;
			open = true;
			// Each open starts the forward-only stream again from the beginning.
			pos = 0;
			// There is one image and so one handle, 1, which the other binary calls check for.
			uint32_t h = 1;
			write(a[2], &h, 4);
			return 0;
		}
		case LDELF_CLOSE_BIN:
			if (!open || a[0] != 1)
				return TEE_ERROR_BAD_PARAMETERS;
			// The handle is gone even when the close reports a failure, so the tests can tell a
			// failed close from a forgotten one.
			open = false;
			return close_result;
		case LDELF_MAP_BIN: {
			uint64_t flags = a[6];
			bool writeable = flags & LDELF_MAP_FLAG_WRITEABLE;
			// Refuses unknown flags, an offset that is not page aligned, and a writeable mapping
			// that is also shareable or executable.
			if (!open || a[2] != 1 || flags > 0xF || a[3] % kPage ||
			    ((flags & LDELF_MAP_FLAG_SHAREABLE) && writeable) ||
			    (writeable && (flags & LDELF_MAP_FLAG_EXECUTABLE)))
				return TEE_ERROR_BAD_PARAMETERS;
			va = read_word(a[0], 8);
			res = map(&va, a[1], a[4], a[5], UC_PROT_READ | UC_PROT_WRITE,
				  flags & LDELF_MAP_FLAG_SHAREABLE);
			if (!res)
				res = copy_from_bin(va, a[3], a[1]);
			if (!res) {
				// The final protection is set only after the content has been copied in. Reading
				// is always allowed.
				uint32_t prot = UC_PROT_READ | (writeable ? UC_PROT_WRITE : 0) |
						(flags & LDELF_MAP_FLAG_EXECUTABLE ? UC_PROT_EXEC : 0);
				uc_mem_protect(uc, va, regions[va].size, prot);
				// Kept in step with the engine, because switch_to_arm32() maps the regions again
				// from this record.
				regions[va].prot = prot;
				write(a[0], &va, 8);
			}
			return res;
		}
		case LDELF_CP_FROM_BIN:
			return open && a[3] == 1 ? copy_from_bin(a[0], a[1], a[2]) : TEE_ERROR_BAD_PARAMETERS;
		default:
			return TEE_ERROR_NOT_SUPPORTED;
		}
	}

	// The last TA call, as the dispatcher saw it.
	uint64_t last_nr = 0;
	// Not updated by the return call, so after an entry it still shows the last service the TA
	// asked for.
	uint64_t last_args[8] = {};
	// How many arguments an AArch32 call passed in memory; it is recorded even when the call is
	// refused for having too many.
	uint32_t last_nstack = 0;
	// Counts every call that reaches ta_call(), the return call included. Calls that on_svc()
	// refuses are not counted.
	unsigned calls = 0;

	// The TA calls the kit's tests reach; anything else is not supported.
	uint64_t ta_call(uint64_t nr, const uint64_t *a)
	{
		Bytes b;

		calls++;
		if (nr != TEE_SCN_RETURN) {
			last_nr = nr;
			memcpy(last_args, a, sizeof(last_args));
		}
		switch (nr) {
		case TEE_SCN_RETURN:
		case TEE_SCN_PANIC:
			return end_run(nr == TEE_SCN_RETURN, a[0]);
		case TEE_SCN_LOG:
			// Text that is too long or unreadable is dropped, and the call still reports success.
			if (a[1] <= 4096 && try_read(a[0], a[1], &b))
				log += std::string(b.begin(), b.end());
			return 0;
		case TEE_SCN_GET_PROPERTY_NAME_TO_INDEX: {
			if (a[2] > 256 || !try_read(a[1], a[2], &b))
				return TEE_ERROR_ACCESS_DENIED;
			// Ends the name for the comparison below, which stops at the first zero. The result is
			// the same whether or not the caller's length counted a terminator.
			b.push_back(0);
			const char *name = reinterpret_cast<char *>(b.data());
			for (uint32_t i = 0; i < props().size(); i++)
				if (props()[i].set == a[0] && props()[i].name == name)
					return write(a[3], &i, 4) ? 0 : TEE_ERROR_ACCESS_DENIED;
			return TEE_ERROR_ITEM_NOT_FOUND;
		}
		case TEE_SCN_GET_PROPERTY: {
			// An index is valid only together with the property set it belongs to.
			if (a[1] >= props().size() || props()[a[1]].set != a[0])
				return TEE_ERROR_ITEM_NOT_FOUND;
			const Prop &p = props()[a[1]];
			if (a[6])
				write(a[6], &p.type, 4);
			if (!try_read(a[5], 4, &b))
				return TEE_ERROR_ACCESS_DENIED;
			uint32_t blen;
			memcpy(&blen, b.data(), 4);
			uint32_t len = p.value.size();
			// The length goes out before the size check, so a caller with too small a buffer
			// learns what it needs: 4 bytes offered for the API version gives 12 and
			// TEE_ERROR_SHORT_BUFFER.
			write(a[5], &len, 4);
			if (blen < len)
				return TEE_ERROR_SHORT_BUFFER;
			write(a[4], p.value.data(), len);
			return 0;
		}
		case TEE_SCN_GET_TIME: {
			// The category is added to the milliseconds, so a test can see from the answer which
			// clock was asked for.
			TEE_Time t = { 12, uint32_t(345 + a[0]) };
			return write(a[1], &t, sizeof(t)) ? 0 : TEE_ERROR_ACCESS_DENIED;
		}
		case TEE_SCN_WAIT:
			return 0;
		default:
			return TEE_ERROR_NOT_SUPPORTED;
		}
	}

	struct Prop {
		uint64_t set;
		std::string name;
		uint32_t type;
		Bytes value;
	};
	static const std::vector<Prop> &props()
	{
		// The position in this list is the index TAs receive. The time-out's bytes 0x10, 0x27, 0,
		// 0 are 10000 in little-endian order, the number PropertiesTimeAndLog expects.
		static const std::vector<Prop> p = {
			{ 0xFFFFFFFD, "gpd.tee.apiversion", 4,
			  Bytes({ 'G', 'P', 'D', '-', '1', '.', '1', '-', 'd', 'e', 'v', 0 }) },
			{ 0xFFFFFFFD, "gpd.tee.cryptography.ecc", 0, Bytes({ 1 }) },
			{ 0xFFFFFFFD, "gpd.tee.tui.session.timeout", 1, Bytes({ 0x10, 0x27, 0, 0 }) },
		};
		return p;
	}

	// Selects the call table for AArch64 code, as loader and TA calls are told apart by who is
	// running, not by number. AArch32 code always gets the TA table.
	bool in_ldelf = true;

	static void on_svc(uc_engine *uc, uint32_t intno, void *user)
	{
		Model *m = static_cast<Model *>(user);
		uint64_t a[12] = {};
		uint64_t nr;

		if (m->arm32) {
			static const int regs[] = { UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,
						    UC_ARM_REG_R3 };
			// On AArch32, r0 to r3 carry the first four arguments, r5 points to the rest, r6 says
			// how many there are, and r7 holds the call number.
			uint32_t r, r5 = 0, r6 = 0, r7 = 0;
			for (int i = 0; i < 4; i++) {
				uc_reg_read(uc, regs[i], &r);
				a[i] = r;
			}
			uc_reg_read(uc, UC_ARM_REG_R5, &r5);
			uc_reg_read(uc, UC_ARM_REG_R6, &r6);
			uc_reg_read(uc, UC_ARM_REG_R7, &r7);
			if (r7 != TEE_SCN_RETURN)
				m->last_nstack = r6;
			uint32_t ret = TEE_ERROR_GENERIC;  // too many: the service is not run
			// Four register arguments and eight from memory fill the 12 entries of a[] exactly; a
			// higher count would write past its end.
			if (r6 <= 8) {
				Bytes more;
				m->try_read(r5, 4 * r6, &more);
				for (uint32_t i = 0; i < r6; i++)
					memcpy(&r, more.data() + 4 * i, 4), a[4 + i] = r;
				nr = r7;
				ret = uint32_t(m->ta_call(nr, a));
			}
			uc_reg_write(uc, UC_ARM_REG_R0, &ret);
			return;
		}
		for (int i = 0; i < 8; i++)
			uc_reg_read(uc, UC_ARM64_REG_X0 + i, &a[i]);
		uc_reg_read(uc, UC_ARM64_REG_X8, &nr);
		// Results are 32 bits wide, so the upper half of x0 is cleared.
		uint64_t ret = uint32_t(m->in_ldelf ? m->ldelf_call(nr, a) : m->ta_call(nr, a));
		uc_reg_write(uc, UC_ARM64_REG_X0, &ret);
	}

	uint64_t fault_addr = 0;
	static bool on_fault(uc_engine *, uc_mem_type, uint64_t address, int, int64_t, void *user)
	{
		static_cast<Model *>(user)->fault_addr = address;
		// False tells Unicorn the access was not repaired, so uc_emu_start() returns an error and
		// run() reports the fault.
		return false;
	}

	void open_engine(bool is_arm32)
	{
		uc_hook h1, h2;
		arm32 = is_arm32;
		ASSERT_EQ(uc_open(arm32 ? UC_ARCH_ARM : UC_ARCH_ARM64, UC_MODE_ARM, &uc), UC_ERR_OK);
		// A range whose begin is above its end, here 1 and 0, makes the hook cover all addresses.
		// The hooks keep a pointer to this model, so it must not move while the engine is open.
		uc_hook_add(uc, &h1, UC_HOOK_INTR, reinterpret_cast<void *>(on_svc), this, 1, 0);
		uc_hook_add(uc, &h2, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(on_fault), this, 1,
			    0);
	}

	// Runs from pc until the return or panic call; false on a fault.
	bool run(uint64_t pc)
	{
		returned = panicked = false;
		fault_addr = 0;
		// The limit is five seconds, in microseconds. Unicorn reports no error when it expires, so
		// the flags have to be checked as well.
		uc_err err = uc_emu_start(uc, pc, 0, 5 * 1000 * 1000, 0);
		return err == UC_ERR_OK && (returned || panicked);
	}

	// Loads the store's image with the real loader.
	TEE_Result load(const TEE_UUID &asked, ldelf_arg *arg)
	{
		open_engine(false);
		uint64_t va = kLdelfCode;
		map(&va, LDELF_IMAGE_SIZE, 0, 0, UC_PROT_READ | UC_PROT_EXEC);
		write(kLdelfCode, ldelf_data, LDELF_CODE_SIZE);
		// The data goes in a writable page of its own right after the code pages, since the code
		// is mapped without write access.
		va = kLdelfCode + LDELF_IMAGE_SIZE;
		map(&va, kPage, 0, 0, UC_PROT_READ | UC_PROT_WRITE);
		write(va, ldelf_data + LDELF_CODE_SIZE, LDELF_DATA_SIZE);
		va = kLdelfStackTop - 8192;
		map(&va, 8192, 0, 0, UC_PROT_READ | UC_PROT_WRITE);

		// The argument block lies at the top of the stack and sp starts at the same address, so
		// the loader's frames grow down away from it and the answer can be read back. 96 keeps sp
		// 16-byte aligned, as AArch64 requires.
		uint64_t argp = kLdelfStackTop - 96;
		ldelf_arg in{};
		in.uuid = asked;
		write(argp, &in, sizeof(in));
		uc_reg_write(uc, UC_ARM64_REG_X0, &argp);
		uc_reg_write(uc, UC_ARM64_REG_SP, &argp);
		in_ldelf = true;
		// A fault, a time-out and a panic all become TEE_ERROR_TARGET_DEAD and leave *arg
		// untouched. Otherwise the loader's own code is returned.
		if (!run(kLdelfCode + ldelf_entry) || panicked)
			return TEE_ERROR_TARGET_DEAD;
		Bytes out = read(argp, sizeof(*arg));
		memcpy(arg, out.data(), sizeof(*arg));
		return TEE_Result(result);
	}

	// An AArch32 TA runs in an engine of its own over the same memory.
	void switch_to_arm32()
	{
		// A copy, because regions is cleared and then filled again by map(). The contents have to
		// be read before the old engine is closed, as its memory goes with it.
		std::map<uint64_t, Region> old = regions;
		std::map<uint64_t, Bytes> contents;
		for (auto &[va, r] : old)
			contents[va] = read(va, r.size);
		uc_close(uc);
		// Keeps the destructor from closing the old engine a second time if the new one cannot be
		// opened.
		uc = nullptr;
		regions.clear();
		open_engine(true);
		for (auto &[va, r] : old) {
			// A variable of its own, since map() takes a pointer and the key is const. Being
			// non-zero, it asks for the same address as before.
			uint64_t at = va;
			map(&at, r.size, 0, 0, r.prot, r.shared);
			write(va, contents[va].data(), r.size);
		}
	}

	// Enters the TA with the block at the top of its stack.
	bool enter(const ldelf_arg &arg, uint32_t func, uint32_t session, uint32_t cmd,
		   utee_params *p)
	{
		uint64_t block = arg.stack_ptr - 96;
		write(block, p, sizeof(*p));
		in_ldelf = false;
		if (arm32) {
			// Both architectures take the same four values in their first four registers:
			// function, session, address of the block, command.
			uint32_t r[4] = { func, session, uint32_t(block), cmd };
			uint32_t sp = uint32_t(block);
			for (int i = 0; i < 4; i++)
				uc_reg_write(uc, UC_ARM_REG_R0 + i, &r[i]);
			uc_reg_write(uc, UC_ARM_REG_SP, &sp);
		} else {
			uint64_t r[4] = { func, session, block, cmd };
			for (int i = 0; i < 4; i++)
				uc_reg_write(uc, UC_ARM64_REG_X0 + i, &r[i]);
			uc_reg_write(uc, UC_ARM64_REG_SP, &block);
		}
		bool ok = run(arg.entry_func);
		// The whole block is copied back, after a failed run too, so *p then holds what the TA
		// left there, its types included.
		Bytes out = read(block, sizeof(*p));
		memcpy(p, out.data(), sizeof(*p));
		return ok;
	}
};

struct TaImage {
	const char *name;
	const unsigned char *elf;
	size_t size;
	TEE_UUID uuid;
	bool arm32;
};

// The order matters: the loader tests use entry 0 as the AArch64 image and entry 1 as a UUID the
// store does not hold. The names become the test suffixes.
const TaImage kKitTas[] = {
	{ "AArch64", kit_ta_aarch64_elf, kit_ta_aarch64_elf_size, KIT_TA_AARCH64_UUID, false },
	{ "AArch32", kit_ta_arm_elf, kit_ta_arm_elf_size, KIT_TA_ARM_UUID, true },
};

void set_store(Model &m, const TaImage &t)
{
	m.uuid = t.uuid;
	m.image.assign(t.elf, t.elf + t.size);
}

TEST(UserEmuTest, LoaderLoadsTheKitTas)
{
	for (const TaImage &t : kKitTas) {
		Model m;
		set_store(m, t);
		ldelf_arg arg{};
		ASSERT_EQ(m.load(t.uuid, &arg), TEE_SUCCESS) << t.name << " log: " << m.log;
		EXPECT_EQ(arg.is_32bit != 0, t.arm32) << t.name;
		EXPECT_EQ(arg.load_addr % kPage, 0u);
		EXPECT_GT(arg.entry_func, arg.load_addr);
		EXPECT_EQ(arg.stack_ptr % kPage, 0u);
		// The dump entry lies in the loader's code.
		EXPECT_GE(arg.dump_entry, kLdelfCode);
		EXPECT_LT(arg.dump_entry, kLdelfCode + LDELF_CODE_SIZE);
		EXPECT_FALSE(m.open) << "the loader left its binary open";
	}
}

TEST(UserEmuTest, LoaderReturnsItsFailures)
{
	const TaImage &t = kKitTas[0];
	// A cut of 0 keeps the whole image. In the first case the image itself is intact, and the
	// error comes only from closing it.
	struct {
		const char *what;
		TEE_Result close_result;
		size_t cut;
		bool other_uuid;
		TEE_Result expect;
	} cases[] = {
		{ "store end-of-image check fails", TEE_ERROR_BAD_FORMAT, 0, false, TEE_ERROR_BAD_FORMAT },
		{ "image cut short", TEE_SUCCESS, 0x1800, false, TEE_ERROR_BAD_FORMAT },
		{ "UUID in no store", TEE_SUCCESS, 0, true, TEE_ERROR_ITEM_NOT_FOUND },
	};
	for (auto &c : cases) {
		Model m;
		set_store(m, t);
		m.close_result = c.close_result;
		if (c.cut)
			m.image.resize(c.cut);
		ldelf_arg arg{};
		TEE_UUID asked = c.other_uuid ? kKitTas[1].uuid : t.uuid;
		EXPECT_EQ(m.load(asked, &arg), c.expect) << c.what;
		// The loader has to hand its error back through the return call and not panic.
		EXPECT_TRUE(m.returned) << c.what;
	}
}

TEST(UserEmuTest, LoaderDumpEntryPrintsTheRegions)
{
	Model m;
	set_store(m, kKitTas[0]);
	ldelf_arg arg{};
	ASSERT_EQ(m.load(kKitTas[0].uuid, &arg), TEE_SUCCESS);
	// The record ends in an array of regions, so the buffer is its header plus room for one entry.
	Bytes rec(sizeof(dump_entry_arg) + sizeof(dump_map));
	auto *d = reinterpret_cast<dump_entry_arg *>(rec.data());
	d->regs.arm64.pc = arg.entry_func;
	d->num_maps = 1;
	d->maps[0] = { arg.load_addr, 0x8e000000, 0x2000, DUMP_MAP_READ | DUMP_MAP_EXEC, 0 };
	// The load has finished, so the top of the loader's stack can be reused for the record.
	uint64_t at = kLdelfStackTop - rec.size();
	m.write(at, rec.data(), rec.size());
	uc_reg_write(m.uc, UC_ARM64_REG_X0, &at);
	uc_reg_write(m.uc, UC_ARM64_REG_SP, &at);
	m.in_ldelf = true;
	// Drops what was logged during the load, so the matches below can come only from the dump.
	m.log.clear();
	ASSERT_TRUE(m.run(arg.dump_entry));
	EXPECT_EQ(m.result, TEE_SUCCESS);
	EXPECT_NE(m.log.find("flags r-x-\n"), std::string::npos) << m.log;
	EXPECT_NE(m.log.find(" arch: aarch64"), std::string::npos) << m.log;
}

// Each test gets a new model with its TA loaded and session 0x1234 open. The loader runs as
// AArch64 in both cases; for an AArch32 TA the memory is then moved to a second engine.
class KitTa : public ::testing::TestWithParam<TaImage> {
protected:
	Model m;
	ldelf_arg arg{};

	void SetUp() override
	{
		set_store(m, GetParam());
		ASSERT_EQ(m.load(GetParam().uuid, &arg), TEE_SUCCESS) << m.log;
		if (GetParam().arm32)
			m.switch_to_arm32();
		utee_params p{};
		ASSERT_TRUE(m.enter(arg, UTEE_ENTRY_FUNC_OPEN_SESSION, 0x1234, 0, &p));
		ASSERT_EQ(m.result, TEE_SUCCESS);
	}

	TEE_Result invoke(uint32_t cmd, utee_params *p)
	{
		// A panic also counts as an ended entry, and its code is then what is returned; m.panicked
		// tells the two apart.
		EXPECT_TRUE(m.enter(arg, UTEE_ENTRY_FUNC_INVOKE_COMMAND, 0x1234, cmd, p))
			<< "fault at 0x" << std::hex << m.fault_addr;
		return TEE_Result(m.result);
	}
};

TEST_P(KitTa, ValuesGoInAndOut)
{
	utee_params p{};
	p.types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
				  TEE_PARAM_TYPE_VALUE_INOUT, TEE_PARAM_TYPE_NONE);
	// Parameter i uses vals[2 * i] and vals[2 * i + 1], so the inputs are in 0 and 1, the outputs
	// in 2 and 3, and the in-out pair in 4 and 5.
	p.vals[0] = 40;
	p.vals[1] = 2;
	p.vals[4] = 7;
	p.vals[5] = 0xFFFFFFFF;
	ASSERT_EQ(invoke(KIT_TA_CMD_VALUES, &p), TEE_SUCCESS);
	EXPECT_EQ(p.vals[2], 42u);
	EXPECT_EQ(p.vals[3], 40u ^ 2u);
	EXPECT_EQ(p.vals[4], 8u);
	EXPECT_EQ(p.vals[5], 0u);  // 32-bit value wraps
	// Wrong types are refused by the TA.
	p.types = TEE_PARAM_TYPE_VALUE_INPUT;
	EXPECT_EQ(invoke(KIT_TA_CMD_VALUES, &p), TEE_ERROR_BAD_PARAMETERS);
}

TEST_P(KitTa, MemoryReferencesGoInAndOut)
{
	uint64_t va = kClientBuf;
	ASSERT_EQ(m.map(&va, 2 * kPage, 0, 0, UC_PROT_READ | UC_PROT_WRITE), TEE_SUCCESS);
	const char in[] = "abcdefgh";
	m.write(kClientBuf, in, 8);
	utee_params p{};
	p.types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_MEMREF_OUTPUT,
				  TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
	p.vals[0] = kClientBuf;
	p.vals[1] = 8;
	p.vals[2] = kClientBuf + kPage;
	// Too small for the 8 input bytes: the TA must refuse and put the size it needs here. With 100
	// offered, the size comes back as the 8 bytes used.
	p.vals[3] = 4;
	EXPECT_EQ(invoke(KIT_TA_CMD_MEMREF, &p), TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(p.vals[3], 8u);
	p.vals[3] = 100;
	ASSERT_EQ(invoke(KIT_TA_CMD_MEMREF, &p), TEE_SUCCESS);
	EXPECT_EQ(p.vals[3], 8u);
	Bytes out = m.read(kClientBuf + kPage, 8);
	EXPECT_EQ(std::string(out.begin(), out.end()), "hgfedcba");
}

TEST_P(KitTa, HeapServesManyBlocksAndFreesThem)
{
	utee_params p{};
	p.types = TEE_PARAM_TYPE_VALUE_INPUT;
	// Three rounds ask for 75000 bytes in total, which the heap can serve only if each round's
	// blocks are freed.
	for (int round = 0; round < 3; round++) {
		p.vals[0] = 100;
		p.vals[1] = 250;  // 25 KB of the 32 KiB heap, again after each free
		EXPECT_EQ(invoke(KIT_TA_CMD_MALLOC, &p), TEE_SUCCESS) << "round " << round;
	}
	p.vals[0] = 2;
	p.vals[1] = 40000;
	EXPECT_EQ(invoke(KIT_TA_CMD_MALLOC, &p), TEE_ERROR_OUT_OF_MEMORY);
}

TEST_P(KitTa, PropertiesTimeAndLog)
{
	uint64_t va = kClientBuf;
	ASSERT_EQ(m.map(&va, kPage, 0, 0, UC_PROT_READ | UC_PROT_WRITE), TEE_SUCCESS);
	utee_params p{};
	p.types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
				  TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
	p.vals[0] = kClientBuf;
	p.vals[1] = 4;
	EXPECT_EQ(invoke(KIT_TA_CMD_PROPS, &p), TEE_ERROR_SHORT_BUFFER);
	EXPECT_EQ(p.vals[1], 12u);
	// Set again because the refused call replaced it with the size needed.
	p.vals[1] = 64;
	ASSERT_EQ(invoke(KIT_TA_CMD_PROPS, &p), TEE_SUCCESS);
	EXPECT_EQ(p.vals[1], 12u);
	Bytes s = m.read(kClientBuf, 12);
	EXPECT_STREQ(reinterpret_cast<char *>(s.data()), "GPD-1.1-dev");
	EXPECT_EQ(p.vals[2], 10000u);
	EXPECT_EQ(p.vals[3], 1u);

	p.types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
				  TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
	ASSERT_EQ(invoke(KIT_TA_CMD_TIME, &p), TEE_SUCCESS);
	EXPECT_EQ(p.vals[0], 12u);
	EXPECT_EQ(p.vals[1], 345u + UTEE_TIME_CAT_SYSTEM);
	EXPECT_EQ(p.vals[3], 345u + UTEE_TIME_CAT_REE);

	p.types = TEE_PARAM_TYPE_VALUE_INPUT;
	p.vals[0] = 4711;
	m.log.clear();
	ASSERT_EQ(invoke(KIT_TA_CMD_LOG, &p), TEE_SUCCESS);
	EXPECT_EQ(m.log, "I/TA: kit TA log 4711\n");

	p.types = TEE_PARAM_TYPE_VALUE_OUTPUT;
	ASSERT_EQ(invoke(KIT_TA_CMD_ARCH, &p), TEE_SUCCESS);
	EXPECT_EQ(p.vals[0], GetParam().arm32 ? 4u : 8u);
}

TEST_P(KitTa, PanicAndFaultEndTheEntry)
{
	utee_params p{};
	p.types = TEE_PARAM_TYPE_VALUE_INPUT;
	p.vals[0] = 0xdead;
	// The panic code comes back as the result, so it is checked below together with the flag.
	invoke(KIT_TA_CMD_PANIC, &p);
	EXPECT_TRUE(m.panicked);
	EXPECT_EQ(m.result, 0xdeadu);

	p.vals[0] = 0;
	// Calls enter() directly, because invoke() expects the entry to end by a call and this one has
	// to end by a fault.
	EXPECT_FALSE(m.enter(arg, UTEE_ENTRY_FUNC_INVOKE_COMMAND, 0x1234, KIT_TA_CMD_FAULT, &p));
	EXPECT_EQ(m.fault_addr, 0u);
}

TEST_P(KitTa, UnknownSessionAndClose)
{
	utee_params p{};
	ASSERT_TRUE(m.enter(arg, UTEE_ENTRY_FUNC_INVOKE_COMMAND, 0x9999, KIT_TA_CMD_LOG, &p));
	EXPECT_EQ(m.result, TEE_ERROR_BAD_STATE);
	ASSERT_TRUE(m.enter(arg, UTEE_ENTRY_FUNC_CLOSE_SESSION, 0x1234, 0, &p));
	EXPECT_EQ(m.result, TEE_SUCCESS);
	// The first close has removed the session, so the same number is now as unknown as 0x9999.
	ASSERT_TRUE(m.enter(arg, UTEE_ENTRY_FUNC_CLOSE_SESSION, 0x1234, 0, &p));
	EXPECT_EQ(m.result, TEE_ERROR_BAD_STATE);
}

INSTANTIATE_TEST_SUITE_P(Arch, KitTa, ::testing::ValuesIn(kKitTas),
			 [](const auto &info) { return std::string(info.param.name); });

TEST(UserEmuTest, RawTaRewritesItsBlock)
{
	Model m;
	TaImage raw = { "raw", raw_ta_elf, raw_ta_elf_size, RAW_TA_UUID, false };
	set_store(m, raw);
	ldelf_arg arg{};
	ASSERT_EQ(m.load(raw.uuid, &arg), TEE_SUCCESS);
	utee_params p{};
	p.types = TEE_PARAM_TYPE_VALUE_OUTPUT;
	// This TA is entered with a command straight away, with no session opened before.
	ASSERT_TRUE(m.enter(arg, UTEE_ENTRY_FUNC_INVOKE_COMMAND, 1, 0, &p));
	EXPECT_EQ(p.vals[0], RAW_TA_VALUE_A);
	EXPECT_EQ(p.types, 0x6666u);
}

const TaImage kSvcTas[] = {
	{ "AArch64", svc_ta_aarch64_elf, svc_ta_aarch64_elf_size, SVC_TA_AARCH64_UUID, false },
	{ "AArch32", svc_ta_arm_elf, svc_ta_arm_elf_size, SVC_TA_ARM_UUID, true },
};

// Inherits the set-up but is instantiated with its own images, so the tests of KitTa do not run on
// them.
class SvcTa : public KitTa {};

TEST_P(SvcTa, RawCallsCarryNumberArgumentsAndStackCount)
{
	uint64_t va = kClientBuf;
	ASSERT_EQ(m.map(&va, kPage, 0, 0, UC_PROT_READ | UC_PROT_WRITE), TEE_SUCCESS);
	const uint64_t args[8] = { 11, 22, 33, 44, 55, 66, 77, 88 };
	m.write(kClientBuf, args, sizeof(args));
	utee_params p{};
	p.types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_MEMREF_INPUT,
				  TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_NONE);
	// A number the model does not serve: the call is recorded and answered with
	// TEE_ERROR_NOT_SUPPORTED, which the TA passes on in vals[4].
	p.vals[0] = 71;
	// The count of arguments to stack on AArch32; with the four in registers that makes the eight
	// in args.
	p.vals[1] = 4;
	p.vals[2] = kClientBuf;
	p.vals[3] = sizeof(args);
	ASSERT_EQ(invoke(SVC_TA_CMD_RAW, &p), TEE_SUCCESS);
	EXPECT_EQ(p.vals[4], TEE_ERROR_NOT_SUPPORTED);
	EXPECT_EQ(m.last_nr, 71u);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(m.last_args[i], args[i]) << "argument " << i;
	if (GetParam().arm32) {
		EXPECT_EQ(m.last_nstack, 4u);
		// More stacked arguments than any call takes: refused, service not run.
		unsigned calls = m.calls;
		// One more than on_svc() accepts, so ta_call() is not reached and only the return call
		// adds to the count.
		p.vals[1] = 9;
		ASSERT_EQ(invoke(SVC_TA_CMD_RAW, &p), TEE_SUCCESS);
		EXPECT_EQ(p.vals[4], TEE_ERROR_GENERIC);
		EXPECT_EQ(m.calls, calls + 1);  // the return call only
	}
}

TEST_P(SvcTa, SeededRandomCallsAllReturn)
{
	utee_params p{};
	p.types = TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
				  TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE);
	p.vals[0] = 1234;
	p.vals[1] = 300;
	// Opening the session has already been counted, so only the difference is compared.
	unsigned calls = m.calls;
	ASSERT_EQ(invoke(SVC_TA_CMD_FUZZ, &p), TEE_SUCCESS);
	EXPECT_EQ(p.vals[2], 300u);
	// AArch32 calls with more than eight stacked arguments are refused unserved.
	EXPECT_GT(m.calls - calls, 200u);
}

INSTANTIATE_TEST_SUITE_P(Arch, SvcTa, ::testing::ValuesIn(kSvcTas),
			 [](const auto &info) { return std::string(info.param.name); });

}  // namespace
