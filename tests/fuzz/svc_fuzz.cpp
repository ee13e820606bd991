// Fuzzes the TA system-call dispatch on the host: each input is a run of
// calls of any number, architecture and arguments, the arguments drawn
// from the TA's pages, kernel and unmapped addresses, edges and raw bytes.
// Every call must return, and nothing outside the TA's writable pages and
// the bounce buffer may change.
#include "fake_svc_env.h"

#include <kernel/scall.h>

#include <cstdlib>
#include <cstring>

using namespace fake_svc;

// The kernel's own object that no call may reach.
static uint8_t kernel_object[256];

static uint64_t take(const uint8_t *&p, const uint8_t *end, size_t n)
{
	uint64_t v = 0;

	for (size_t i = 0; i < n && p < end; i++)
		v |= (uint64_t)*p++ << (8 * i);
	return v;
}

static uint64_t arg(ta &t, const uint8_t *&p, const uint8_t *end)
{
	uint64_t sel = take(p, end, 1);
	uint64_t v = take(p, end, 2);

	switch (sel % 8) {
	case 0:
		return (uint64_t)(uintptr_t)t.at((page)(v % NUM_PAGES), (v >> 4) % 4096);
	case 1:
		return (uint64_t)(uintptr_t)t.at((page)(v % NUM_PAGES), 4096 - v % 16);
	case 2:
		return (uint64_t)(uintptr_t)(kernel_object + v % sizeof(kernel_object));
	case 3:
		return v;
	case 4:
		return ~0ULL - v;
	case 5:
		return 0xFFFFFFF0u + v % 16;
	default:
		return take(p, end, 8);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const uint8_t *p = data;
	const uint8_t *end = data + size;
	ta t;

	reset();
	memset(kernel_object, 0x5a, sizeof(kernel_object));
	while (p < end) {
		struct thread_scall_regs regs = { };
		uint64_t *x = &regs.x0;
		uint64_t nr = take(p, end, 1);

		// A wait could sleep for ever: the clock here moves only by sleeps.
		if (nr == 12)
			continue;
		if (nr & 0x80)
			regs.spsr = SPSR_MODE_RW_32;
		nr &= 0x7f;
		for (int n = 0; n < 8; n++)
			x[n] = arg(t, p, end);
		regs.x6 = regs.spsr ? take(p, end, 1) % 12 : regs.x6;
		regs.x5 = regs.spsr ? (uint64_t)(uintptr_t)t.at(PRIVATE, 64) : regs.x5;
		if (regs.spsr)
			regs.x7 = nr;
		else
			regs.x8 = nr;
		call(&regs);
	}
	for (uint8_t b : kernel_object)
		if (b != 0x5a)
			abort();
	return 0;
}
