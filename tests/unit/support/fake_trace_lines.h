// Host stand-in for the kernel's log: records each line (and echoes it to
// standard error, where death tests match it).
#pragma once
#include <string>
#include <vector>

namespace fake_trace {

struct line {
	int level;	// TRACE_ERROR, TRACE_INFO, ...
	std::string text;
};

std::vector<line> &lines();
// The texts of the lines at that level, in order.
std::vector<std::string> texts(int level);

}  // namespace fake_trace
