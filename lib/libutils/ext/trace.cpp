// The kernel's single log sink: filters by level and builds each line.
#include <stdint.h>
#include <printk.h>
#include <trace.h>
#include <util.h>

int trace_level = CFG_TEE_CORE_LOG_LEVEL;

namespace {

constexpr char lvl_strs[] = "UEIDF";

constexpr int num_digits(unsigned int v)
{
	int n = 1;

	for (; v >= 10; v /= 10)
		n++;
	return n;
}

constexpr int core_id_width = num_digits(CFG_TEE_CORE_NB_CORE - 1);
constexpr int thread_id_width = num_digits(CFG_NUM_THREADS - 1);

// The newline and NUL must still fit after the text.
constexpr size_t max_text = MAX_PRINT_SIZE - 2;

char level_letter(int level, bool level_ok)
{
	if (!level_ok)
		return 'M';
	// Out-of-range levels, negative ones included, read as "U".
	if (level < 0 || level >= (int)sizeof(lvl_strs) - 1)
		return lvl_strs[0];
	return lvl_strs[level];
}

bool long_prefix(int level, bool level_ok)
{
	return level_ok && level >= 0 && level < 32 &&
	       (CFG_MSG_LONG_PREFIX_MASK & BIT32(level));
}

// Appends to buf at *offs; false when the formatter failed.
__printf(4, 5) bool append(char *buf, size_t size, size_t *offs, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	int r = vsnprintk(buf + *offs, size - *offs, fmt, ap);
	va_end(ap);
	if (r < 0)
		return false;
	*offs = MIN(*offs + (size_t)r, size - 1);
	return true;
}

}  // namespace

extern "C" void trace_vprintf(const char *function, int line, int level, bool level_ok,
			      const char *fmt, va_list ap)
{
	char buf[MAX_PRINT_SIZE];
	size_t boffs = 0;

	if (level_ok && level > trace_level)
		return;

	if (!append(buf, sizeof(buf), &boffs, "%c/", level_letter(level, level_ok)))
		return;
	if (!append(buf, sizeof(buf), &boffs, "%s:", trace_ext_prefix))
		return;

	if (long_prefix(level, level_ok)) {
		int core = trace_ext_get_core_id();
		int thread = trace_ext_get_thread_id();
		bool ok;

		if (core < 0)
			ok = append(buf, sizeof(buf), &boffs, "? ");
		else
			ok = append(buf, sizeof(buf), &boffs, "%0*u ", core_id_width,
				    (unsigned int)core);
		if (!ok)
			return;

		if (thread >= 0)
			ok = append(buf, sizeof(buf), &boffs, "%0*d ", thread_id_width, thread);
		else
			ok = append(buf, sizeof(buf), &boffs, "%*s ", thread_id_width, "");
		if (!ok)
			return;

		if (function && !append(buf, sizeof(buf), &boffs, "%s:%d ", function, line))
			return;
	} else if (!append(buf, sizeof(buf), &boffs, " ")) {
		return;
	}

	// A failed message adds nothing; the prefix still goes out.
	int r = vsnprintk(buf + boffs, sizeof(buf) - boffs, fmt, ap);

	if (r > 0)
		boffs = MIN(boffs + (size_t)r, sizeof(buf) - 1);

	// Exactly one newline ends the line, whatever the message ended with.
	size_t pos = MIN(boffs, max_text);

	buf[pos] = '\n';
	while (pos > 0 && buf[pos] == '\n')
		pos--;
	buf[pos + 2] = '\0';

	trace_ext_puts(buf);
}

extern "C" void trace_printf(const char *function, int line, int level, bool level_ok,
			     const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	trace_vprintf(function, line, level, level_ok, fmt, ap);
	va_end(ap);
}
