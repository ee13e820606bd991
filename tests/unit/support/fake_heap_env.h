// What the heap's host fakes record, for tests to inspect.
#pragma once
#include <string>

// Text of the last log line and the number of lines since the last reset.
std::string fake_trace_last_line();
int fake_trace_line_count();
void fake_trace_reset();
// Recursive-mutex levels the calling thread holds, over all mutexes.
unsigned int fake_mutex_levels_held();
