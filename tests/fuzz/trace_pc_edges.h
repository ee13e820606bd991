// Edge features for libFuzzer from GCC's PC tracing of the fuzzed sources.
#pragma once

// Starts the next input's edges afresh, not joined to the last PC traced.
void trace_pc_edges_restart();
