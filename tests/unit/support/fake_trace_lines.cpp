// Host stand-in for trace_printf (fake_trace_lines.h).
#include "fake_trace_lines.h"

#include <cstdarg>
#include <cstdio>

#include <trace.h>

namespace fake_trace {

std::vector<line> &lines()
{
	// Built on first use, so lines logged during static initialisation find a ready vector.
	static std::vector<line> l;

	return l;
}

std::vector<std::string> texts(int level)
{
	std::vector<std::string> out;

	for (const line &l : lines())
		if (l.level == level)
			out.push_back(l.text);
	return out;
}

}  // namespace fake_trace

extern "C" void trace_printf(const char *function, int line, int level, bool level_ok,
			     const char *fmt, ...)
{
	char buf[256];
	va_list ap;

	va_start(ap, fmt);
	// Longer text is cut to 255 characters. The line is recorded whatever level_ok says, so tests
	// also see lines the kernel would filter out.
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	fake_trace::lines().push_back({ level, buf });
	fprintf(stderr, "%c: %s\n", level == TRACE_ERROR ? 'E' : 'I', buf);
}
