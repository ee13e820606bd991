// Settable host stand-ins for the thread, spin-lock, MMU, device-tree and
// interrupt interfaces that trace, console and panic code call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct itr_chip;
struct dt_driver;

namespace fake {

// Per host thread: each host thread stands for one core.
struct core_state {
	size_t core_pos = 0;
	int thread_id = 0;
	uint32_t exceptions = 0x7;	// THREAD_EXCP_ALL
};

// Shared by every "core".
struct board_state {
	bool mmu_enabled = true;
	void *dt = nullptr;
	// What dt_find_compatible_driver answers for any node.
	const struct dt_driver *dt_driver = nullptr;
	struct itr_chip *main_chip = nullptr;
	bool chip_can_raise_sgi = true;
	// Set by interrupt_raise_sgi, which also appends "[sgi <it> mask <mask>]"
	// to the capture console's text.
	int sgi_raised = -1;
	uint32_t sgi_cpu_mask = 0;
	bool stack_known = true;
	uintptr_t stack_start = 0;
	uintptr_t stack_end = 0;
	// Called by cpu_idle; the default aborts, as the kernel never returns.
	std::function<void()> on_idle;
};

core_state &core();
board_state &board();
// Restores the defaults of this thread's core and of the board.
void reset();

// Cores waiting in cpu_spin_lock_xsave_no_dldetect right now.
int spin_waiters();

// Runs fn in a forked child with `core()` and `board()` as they are, and
// returns what console_putc sent there until fn returned or the child's
// core idled (the end of a panic). A child that neither ends nor idles in
// a few seconds fails the test. Isolates state the kernel never resets,
// like a core's panic count.
struct child_result {
	std::string console;
	bool idled = false;
	bool exited_normally = false;
};
child_result run_in_child(const std::function<void()> &fn);

// While it lives, the registered console: records every character it is
// sent (after on_putc, when set, has run) and counts flushes.
struct capture_console {
	capture_console();
	~capture_console();
	capture_console(const capture_console &) = delete;
	capture_console &operator=(const capture_console &) = delete;

	std::string text;
	int flushes = 0;
	std::function<void(int ch)> on_putc;
};

}  // namespace fake
