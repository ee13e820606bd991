// Registered shared memory from the normal world: page lists, lookup by
// cookie, the lazy mapping into the shared-memory window and the release
// that waits for the buffer's last user.
#include "board_fixture.h"

#include <mirel_msg.h>
#include <mirel_smc.h>
#include <std_call_services.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

using words = std::array<uint32_t, 4>;
constexpr uint32_t tee_success = 0;
constexpr uint32_t tee_error_bad_parameters = 0xFFFF0006;
constexpr uint32_t tee_error_out_of_memory = 0xFFFF000C;
constexpr size_t page = 4096;
constexpr uint64_t secure_pa = 0x82000000;

class ShmTest : public BoardTest {
protected:
	void SetUp() override
	{
		BoardTest::SetUp();
		ASSERT_TRUE(d->cpu_on(1).ok());
		window_base = one(0, TEST_SHM_WINDOW);
	}

	void TearDown() override
	{
		// No mapping is left in the window but the argument areas that
		// threads keep.
		EXPECT_EQ(one(0, TEST_SHM_WINDOW), window_base + d->rpc_areas_held() * page);
		for (uint64_t c : nw_buffers)
			d->pool().free(c);
		BoardTest::TearDown();
	}

	// Runs one operation to completion; every value it reported, in order.
	// on_held runs while a TEST_SHM_HOLD keeps its buffer.
	// a1 is TEST_SHM_OP(op, flags, cookie).
	std::vector<uint32_t> run(unsigned core, uint32_t a1, uint32_t a2 = 0, uint32_t a3 = 0,
				  const std::function<void()> &on_held = {})
	{
		std::vector<uint32_t> out;
		sim::nw::answer a = d->std_call(
			core, { TEST_STD_SHM, a1, a2, a3 }, [&](const sim::nw::answer &r) {
				if ((uint32_t)r.a[0] == MIREL_SMC_RETURN_RPC_OCALL2 &&
				    (uint32_t)r.a[1] == TEST_REPORT_MAGIC) {
					out.push_back((uint32_t)r.a[2]);
					return words{};
				}
				if ((uint32_t)r.a[0] == MIREL_SMC_RETURN_RPC_OCALL2 &&
				    (uint32_t)r.a[1] == TEST_SHM_HELD) {
					if (on_held)
						on_held();
					return words{};
				}
				return d->serve_rpc(r, nullptr);
			});
		EXPECT_TRUE(a.ok()) << a.error;
		EXPECT_EQ(a.a[0], MIREL_SMC_RETURN_OK);
		return out;
	}

	uint32_t one(unsigned core, uint32_t a1, uint32_t a2 = 0)
	{
		std::vector<uint32_t> v = run(core, a1, a2);

		EXPECT_EQ(v.size(), 1u) << "operation " << a1;
		return v.empty() ? 0xdeadbeef : v[0];
	}

	// A page-list buffer of the normal world, freed at the end of the test.
	sim::nw::shm_buffer buffer(size_t size)
	{
		std::optional<sim::nw::shm_buffer> nb = d->pool().alloc_pagelist(size);

		EXPECT_TRUE(nb.has_value());
		nw_buffers.push_back(nb->cookie);
		return *nb;
	}

	uint64_t &list_word(uint64_t list_pa, size_t index)
	{
		return *(uint64_t *)d->pool().ptr(list_pa + index * 8, 8);
	}

	// Registers and unguards; the registration must succeed.
	void reg(unsigned core, const sim::nw::shm_buffer &buf, uint32_t cookie)
	{
		std::vector<uint32_t> r = run(core, TEST_SHM_OP(TEST_SHM_REGISTER, 0, cookie),
					      (uint32_t)buf.pa, (uint32_t)buf.size);
		ASSERT_FALSE(r.empty());
		ASSERT_EQ(r[0], tee_success);
	}

	// A hold on another host thread, kept until release() is called.
	struct hold {
		std::promise<void> held;
		std::promise<void> go;
		std::future<std::vector<uint32_t>> result;

		void release() { go.set_value(); }
	};

	std::unique_ptr<hold> start_hold(unsigned core, uint32_t cookie, uint8_t fill)
	{
		auto h = std::make_unique<hold>();
		hold *p = h.get();

		h->result = std::async(std::launch::async, [=, this] {
			return run(core, TEST_SHM_OP(TEST_SHM_HOLD, 0, cookie), fill, 0, [p] {
				p->held.set_value();
				p->go.get_future().wait();
			});
		});
		return h;
	}

	static bool finished(std::future<std::vector<uint32_t>> &f)
	{
		return f.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
	}

	uint32_t window_base = 0;
	std::vector<uint64_t> nw_buffers;
};

} // namespace

TEST_F(ShmTest, PageListsGiveTheirPagesOrNoObject)
{
	constexpr size_t none = SIZE_MAX;
	const struct {
		const char *name;
		size_t pages;
		uint32_t offset;
		size_t size;
		size_t word;		// entry of the first list page to spoil
		uint64_t set;		// its new value, or else
		uint64_t add;		// what is added to it
		uint32_t buf_ptr;	// instead of the list's own, when set
	} cases[] = {
		{ "offset 0x100 over 3 pages", 3, 0x100, 3 * page - 0x100, none, 0, 0, 0 },
		{ "one byte", 1, 0xfff, 1, none, 0, 0, 0 },
		{ "600 pages follow the chain", 600, 0x10, 600 * page - 0x20, none, 0, 0, 0 },
		{ "two pages for one byte over the edge", 2, 0xfff, 2, none, 0, 0, 0 },
		{ "data page in secure memory", 2, 0, 2 * page, 1, secure_pa, 0, 0 },
		{ "unaligned data page", 2, 0, 2 * page, 1, 0, 8, 0 },
		{ "unaligned chain address", 600, 0, 600 * page, 511, 0, 8, 0 },
		{ "chain into secure memory", 600, 0, 600 * page, 511, secure_pa, 0, 0 },
		{ "list in secure memory", 1, 0, page, none, 0, 0, (uint32_t)secure_pa },
		{ "list outside every memory", 1, 0, page, none, 0, 0, 0x10000000 },
	};

	for (const auto &c : cases) {
		sim::nw::shm_buffer buf = buffer(c.pages * page);
		bool ok = c.word == none && !c.buf_ptr;
		uint64_t first = buf.pages[0] + c.offset;
		// The object covers its pages to the end of the last one.
		uint32_t obj_size = (uint32_t)(c.pages * page - c.offset);
		uint64_t obj_last = buf.pages[c.pages - 1] + page - 1;

		if (c.word != none) {
			uint64_t &w = list_word(buf.list_pages[0], c.word);

			w = c.set ? c.set : w + c.add;
		}
		*d->pool().ptr(obj_last, 1) = 0x33;
		*d->pool().ptr(first, 1) = 0x11;
		std::vector<uint32_t> r =
			run(c.pages % 2,
			    TEST_SHM_OP(TEST_SHM_REGISTER, TEST_SHM_TEMPORARY | TEST_SHM_MAP_BUFFER, 77),
			    c.buf_ptr ? c.buf_ptr : buf.pa + c.offset, c.size);

		if (!ok) {
			EXPECT_EQ(r, std::vector<uint32_t>{ tee_error_bad_parameters }) << c.name;
			continue;
		}
		// Size, addresses at 0 and at the end, the refused release of a
		// guarded object, and the bytes through the kernel's mapping.
		std::vector<uint32_t> expect = {
			tee_success, obj_size, (uint32_t)first, (uint32_t)buf.pages[0],
			(uint32_t)obj_last, tee_error_bad_parameters, 0x11, first == obj_last ? 0x11u : 0x33u,
		};
		EXPECT_EQ(r, expect) << c.name;
	}
	// The board is still serving, and temporary objects are gone.
	EXPECT_EQ(one(1, TEST_SHM_OP(TEST_SHM_UNREGISTER, 0, 77)), tee_error_bad_parameters);
}

TEST_F(ShmTest, ReleaseWaitsForTheLastUserAndRefusesTheCookieMeanwhile)
{
	sim::nw::shm_buffer buf = buffer(3 * page);

	reg(0, buf, 0x501);
	auto h = start_hold(0, 0x501, 0x5a);
	ASSERT_EQ(h->held.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

	unsigned sleeping = d->supp().waiting();
	auto unreg = std::async(std::launch::async, [this] { return run(1, TEST_SHM_OP(TEST_SHM_UNREGISTER, 0, 0x501)); });
	for (int n = 0; n < 2000 && d->supp().waiting() == sleeping; n++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(d->supp().waiting(), sleeping + 1);
	EXPECT_FALSE(finished(unreg));

	const struct {
		const char *name;
		uint32_t cookie;
	} refused[] = { { "being released", 0x501 }, { "unknown", 0x502 } };
	for (const auto &c : refused)
		EXPECT_EQ(one(0, TEST_SHM_OP(TEST_SHM_UNREGISTER, 0, c.cookie)), tee_error_bad_parameters) << c.name;
	EXPECT_FALSE(finished(unreg));

	h->release();
	std::vector<uint32_t> held = h->result.get();
	ASSERT_EQ(held.size(), 2u);
	EXPECT_EQ(held[0], tee_success);
	EXPECT_EQ(unreg.get(), std::vector<uint32_t>{ tee_success });
	// The kernel wrote through its mapping into the normal world's pages.
	EXPECT_EQ(*d->pool().ptr(buf.pages[2] + page - 1, 1), 0x5a);

	// Gone: neither found nor released again.
	EXPECT_EQ(one(1, TEST_SHM_OP(TEST_SHM_HOLD, 0, 0x501)), tee_error_bad_parameters);
	EXPECT_EQ(one(1, TEST_SHM_OP(TEST_SHM_UNREGISTER, 0, 0x501)), tee_error_bad_parameters);
}

TEST_F(ShmTest, UsersOnBothCoresShareOneMapping)
{
	sim::nw::shm_buffer buf = buffer(4 * page);

	// 4 pages less 0x10 bytes from offset 0x10: the window range is 4 pages.
	std::vector<uint32_t> r = run(0, TEST_SHM_OP(TEST_SHM_REGISTER, 0, 0x600),
				      (uint32_t)buf.pa + 0x10, 4 * page - 0x10);
	ASSERT_FALSE(r.empty());
	ASSERT_EQ(r[0], tee_success);

	auto h0 = start_hold(0, 0x600, 1);
	ASSERT_EQ(h0->held.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
	auto h1 = start_hold(1, 0x600, 2);
	ASSERT_EQ(h1->held.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
	EXPECT_EQ(one(0, TEST_SHM_WINDOW), window_base + 4 * page);
	h0->release();
	h1->release();
	std::vector<uint32_t> v0 = h0->result.get();
	std::vector<uint32_t> v1 = h1->result.get();
	ASSERT_EQ(v0.size(), 2u);
	ASSERT_EQ(v1.size(), 2u);
	EXPECT_EQ(v0[1], v1[1]);
	EXPECT_EQ(one(1, TEST_SHM_WINDOW), window_base);

	// First uses racing on two cores: every round finds a mapping.
	auto loop = [this](unsigned core) { return run(core, TEST_SHM_OP(TEST_SHM_MAP_LOOP, 0, 0x600), 3000); };
	auto l0 = std::async(std::launch::async, loop, 0);
	auto l1 = std::async(std::launch::async, loop, 1);
	EXPECT_EQ(l0.get(), std::vector<uint32_t>{ 0 });
	EXPECT_EQ(l1.get(), std::vector<uint32_t>{ 0 });
	EXPECT_EQ(one(0, TEST_SHM_WINDOW), window_base);
	EXPECT_EQ(one(0, TEST_SHM_OP(TEST_SHM_UNREGISTER, 0, 0x600)), tee_success);
}

TEST_F(ShmTest, AFullWindowRefusesTheMapping)
{
	sim::nw::shm_buffer big = buffer(20 << 20);
	sim::nw::shm_buffer other = buffer(16 << 20);

	reg(0, big, 0x701);
	reg(1, other, 0x702);
	auto h = start_hold(0, 0x701, 3);
	ASSERT_EQ(h->held.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
	EXPECT_EQ(one(1, TEST_SHM_OP(TEST_SHM_HOLD, 0, 0x702), 4), tee_error_out_of_memory);
	h->release();
	EXPECT_EQ(h->result.get().at(0), tee_success);

	// With the first buffer unmapped the second one fits.
	auto h2 = start_hold(1, 0x702, 4);
	ASSERT_EQ(h2->held.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
	h2->release();
	EXPECT_EQ(h2->result.get().at(0), tee_success);
	EXPECT_EQ(*d->pool().ptr(other.pages.back(), 1), 4);
	EXPECT_EQ(one(0, TEST_SHM_OP(TEST_SHM_UNREGISTER, 0, 0x701)), tee_success);
	EXPECT_EQ(one(1, TEST_SHM_OP(TEST_SHM_UNREGISTER, 0, 0x702)), tee_success);
}

// One thread registers and releases a buffer under a new cookie each
// round while another calls by the current cookie: every call either runs
// its message or finds no buffer, and nothing is left behind.
TEST_F(ShmTest, CallsByCookieRaceRegistrationAndRelease)
{
	constexpr uint32_t rounds = 10000;
	constexpr uint32_t first_cookie = 0x100;
	sim::nw::shm_buffer buf = buffer(2 * page);
	mirel_msg_arg hdr = {};

	hdr.cmd = 0x99;
	ASSERT_TRUE(d->pool().write(buf.cookie, 0, &hdr, sizeof(hdr)));
	// A first round so that lazily made kernel state is in the baseline.
	reg(0, buf, first_cookie - 1);
	ASSERT_EQ(one(0, TEST_SHM_OP(TEST_SHM_UNREGISTER, 0, first_cookie - 1)), tee_success);
	uint32_t heap_base = one(0, TEST_SHM_HEAP);

	std::atomic<uint32_t> current{ first_cookie };
	std::atomic<uint32_t> seen{ 0 };
	std::atomic<bool> done{ false };
	unsigned ran = 0, not_found = 0, other = 0;
	std::thread caller([&] {
		while (!done.load()) {
			uint64_t cookie = current.load();

			seen.store((uint32_t)cookie);
			sim::nw::answer a = d->std_call(1, { MIREL_SMC_CALL_WITH_REGD_ARG, cookie >> 32,
							     cookie & 0xffffffff, 0 },
							[&](const sim::nw::answer &r) {
								return d->serve_rpc(r, nullptr);
							});
			if (!a.ok())
				other++;
			else if (a.a[0] == MIREL_SMC_RETURN_EBADCMD)	// the stand-in dispatcher's answer
				ran++;
			else if (a.a[0] == MIREL_SMC_RETURN_EBADADDR)
				not_found++;
			else
				other++;
		}
	});

	unsigned failures = 0;
	for (uint32_t n = 0; n < rounds && failures < 5; n++) {
		uint32_t cookie = first_cookie + n;
		std::vector<uint32_t> r =
			run(0, TEST_SHM_OP(TEST_SHM_REGISTER, 0, cookie), (uint32_t)buf.pa, 2 * page);

		current.store(cookie);
		failures += r.empty() || r[0] != tee_success;
		// Released as the other core's call by this cookie starts.
		for (int spin = 0; spin < 100000 && seen.load() != cookie; spin++)
			std::this_thread::yield();
		failures += one(0, TEST_SHM_OP(TEST_SHM_UNREGISTER, 0, cookie)) != tee_success;
	}
	done.store(true);
	caller.join();

	EXPECT_EQ(failures, 0u);
	EXPECT_EQ(other, 0u);
	EXPECT_GT(ran, 0u);
	EXPECT_GT(not_found, 0u);
	// A call whose dispatch failed leaves its thread the RPC argument area
	// that a sleep in its last put needed: at most one a thread, no more.
	size_t kept = d->rpc_areas_held();
	EXPECT_LE(kept, 5u);
	EXPECT_LE(one(0, TEST_SHM_HEAP), heap_base + kept * 512);
	EXPECT_NE(b->console().find("Bad arg cookie"), std::string::npos);
	EXPECT_EQ(b->console().find("Panic"), std::string::npos);
}
