// libFuzzer target over the standard-call message block: one board boots
// once, and every input becomes a message that the normal world's driver
// sends with its shared memory behind it.
//
// Input: byte 0 the core (low bit), byte 1 the command (modulo 10, so
// that unknown ones come up), bytes 2..3 unused, 4..7 the session id,
// then 32-byte parameters as the block holds them. In a parameter's attr
// the top bits are directions to the harness, cleared before sending:
// bit 63 points the first word at a page list of the driver's (its low 12
// bits kept as the data offset), bit 62 names the registered buffer's
// cookie in the third word, bit 61 points the first word at that buffer.
#include <board/board.h>
#include <nw/driver.h>
#include <nw/tee_client_api.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <memory>

// The board is not instrumented, so the features libFuzzer steers by are
// what the normal world sees: the command's answer, the parameters' kinds
// and the kernel's log lines with their numbers masked.
__attribute__((section("__libfuzzer_extra_counters"), used)) static uint8_t features[1 << 14];

namespace {

void feature(uint64_t h)
{
	h ^= h >> 29;
	h *= 0xbf58476d1ce4e5b9ULL;
	h ^= h >> 32;
	features[h % sizeof(features)] = 1;
}

uint64_t mix(uint64_t h, uint64_t v)
{
	return (h ^ v) * 0x100000001b3ULL;
}

struct harness {
	std::unique_ptr<sim::board> b;
	std::unique_ptr<sim::nw::driver> d;
	sim::nw::shm_buffer list;
	sim::nw::shm_buffer reg;

	harness()
	{
		sim::board_config cfg;

		cfg.console = nullptr;
		b = std::make_unique<sim::board>(cfg);
		d = std::make_unique<sim::nw::driver>(*b);
		if (!b->boot().ok() || !d->cpu_on(1).ok())
			abort();
		list = *d->pool().alloc_pagelist(3 * 4096 + 100);
		reg = *d->pool().alloc_contig(2 * 4096);
		register_buffer();
	}

	void register_buffer()
	{
		uint32_t origin = 0;

		sim::nw::teec_register_cookie(*d, 0, reg.cookie, &origin);
	}
};

harness &the_harness()
{
	static harness h;
	return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	harness &h = the_harness();
	sim::nw::message m;
	size_t nparams = size < 8 ? 0 : (size - 8) / sizeof(mirel_msg_param);

	if (size < 8 || nparams > 8)
		return -1;
	m.hdr.cmd = data[1] % 10;
	memcpy(&m.hdr.session, data + 4, 4);
	m.params.resize(nparams);
	if (nparams)
		memcpy(m.params.data(), data + 8, nparams * sizeof(mirel_msg_param));
	for (mirel_msg_param &p : m.params) {
		uint64_t dir = p.attr >> 61;

		p.attr &= ~(7ULL << 61);
		if (dir & 4)
			p.u.tmem.buf_ptr = h.list.pa | (p.u.tmem.buf_ptr & 0xfff);
		if (dir & 2)
			p.u.tmem.shm_ref = h.reg.cookie;
		if (dir & 1)
			p.u.tmem.buf_ptr = h.reg.pa;
	}
	m.hdr.num_params = (uint32_t)nparams;

	size_t mark = h.b->console().size();
	sim::nw::answer a = h.d->call_msg(data[0] & 1, m);
	if (!a.ok() || h.b->halted()) {
		fprintf(stderr, "board stopped: %s\n", a.error.c_str());
		abort();
	}
	uint64_t answer = mix(mix(mix(m.hdr.cmd, a.a[0]), m.hdr.ret), m.hdr.ret_origin);
	feature(answer);
	for (size_t n = 0; n < nparams; n++)
		feature(mix(mix(answer, n), std::min<uint64_t>(data[8 + n * 32], 16) |
					 (uint64_t)(data[9 + n * 32] & 3) << 8 |
					 (uint64_t)(data[15 + n * 32] >> 5) << 16));
	std::string log = h.b->console().substr(mark);
	uint64_t line = 0xcbf29ce484222325ULL;
	for (char c : log) {
		if (c == '\n') {
			feature(mix(line, m.hdr.cmd));
			line = 0xcbf29ce484222325ULL;
		} else if (!isxdigit((unsigned char)c)) {
			line = mix(line, (uint8_t)c);
		}
	}
	if (m.hdr.cmd == MIREL_MSG_CMD_UNREGISTER_SHM)
		h.register_buffer();
	return 0;
}
