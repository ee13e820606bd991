// The fuzzed sources are built with GCC's PC tracing; this libFuzzer refuses
// that form, so the hook here (linked ahead of libFuzzer's) turns the traced
// PCs into edge features of its extra counters.
#include "trace_pc_edges.h"

#include <cstdint>

__attribute__((section("__libfuzzer_extra_counters"), used)) static uint8_t edges[1 << 14];
static uintptr_t prev_pc;

extern "C" void __sanitizer_cov_trace_pc(void)
{
	uintptr_t pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));

	edges[(pc ^ prev_pc) % sizeof(edges)] = 1;
	prev_pc = pc >> 1;
}

void trace_pc_edges_restart()
{
	prev_pc = 0;
}
