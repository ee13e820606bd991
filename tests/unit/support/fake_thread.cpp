// Host stand-ins for what trace, console and panic code call (fake_thread.h).
#include "fake_thread.h"

#include <arm64.h>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include <console.h>
#include <drivers/serial.h>
#include <kernel/dt.h>
#include <kernel/interrupt.h>
#include <kernel/misc.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>
#include <mm/core_mmu.h>

namespace fake {

namespace {
// A new host thread starts with the defaults, so core_pos is 0 until the test sets it. Threads
// that share a position count as one core in the deadlock check.
thread_local core_state this_core;
board_state the_board;
std::atomic<int> waiters{0};

// Which core holds each lock, to turn a self-deadlock into a failure.
std::mutex owners_lock;
std::map<unsigned int *, size_t> owners;

capture_console *active_console;

void capture_putc(struct serial_chip *, int ch)
{
	// Not checked for null: the chip is registered only while a capture_console lives.
	capture_console *c = active_console;

	if (c->on_putc)
		c->on_putc(ch);
	c->text.push_back((char)ch);
}

void capture_flush(struct serial_chip *)
{
	active_console->flushes++;
}

const struct serial_ops capture_ops = {
	.putc = capture_putc,
	.flush = capture_flush,
	.have_rx_data = nullptr,
	.getchar = nullptr,
};
struct serial_chip capture_chip = { .ops = &capture_ops };
}  // namespace

core_state &core() { return this_core; }
board_state &board() { return the_board; }

void reset()
{
	this_core = core_state();
	the_board = board_state();
}

int spin_waiters() { return waiters.load(); }

capture_console::capture_console()
{
	// Set before the chip is registered, because output may arrive from then on; the destructor
	// undoes the two in reverse order.
	active_console = this;
	register_serial_console(&capture_chip);
}

capture_console::~capture_console()
{
	register_serial_console(nullptr);
	active_console = nullptr;
}

child_result run_in_child(const std::function<void()> &fn)
{
	int fds[2];
	child_result r;

	if (pipe(fds))
		abort();
	// Empties the stdio buffers so the child does not inherit a copy of pending output.
	fflush(nullptr);
	pid_t pid = fork();

	if (pid == 0) {
		close(fds[0]);
		// A child that hangs is killed by the signal, so neither exit code below matches and both
		// result flags stay false.
		alarm(5);
		auto send = [&](int code) {
			const std::string &s = active_console ? active_console->text : std::string();
			size_t off = 0;

			// A pipe may accept only part of the text, so the rest is offered again until all is
			// sent or a write fails.
			while (off < s.size()) {
				ssize_t n = write(fds[1], s.data() + off, s.size() - off);
				if (n <= 0)
					break;
				off += (size_t)n;
			}
			// Leaves without running exit handlers or static destructors, which belong to the
			// parent's test run.
			_exit(code);
		};
		// Changes the child's copy of the board only. Code 10 stands for an idled core, 11 for an
		// fn that returned.
		the_board.on_idle = [&] { send(10); };
		fn();
		send(11);
	}
	// While the parent held this end open, the read loop would never see end of file.
	close(fds[1]);
	char buf[4096];
	ssize_t n;

	// Drained before waitpid: a child with more text than the pipe holds would otherwise block in
	// write while the parent waited for it.
	while ((n = read(fds[0], buf, sizeof(buf))) > 0)
		r.console.append(buf, (size_t)n);
	close(fds[0]);
	int status = 0;

	waitpid(pid, &status, 0);
	r.idled = WIFEXITED(status) && WEXITSTATUS(status) == 10;
	r.exited_normally = WIFEXITED(status) && WEXITSTATUS(status) == 11;
	return r;
}

}  // namespace fake

using fake::the_board;
using fake::this_core;

extern "C" {

uint32_t thread_get_exceptions(void) { return this_core.exceptions; }

void thread_set_exceptions(uint32_t exceptions) { this_core.exceptions = exceptions & THREAD_EXCP_ALL; }

// Adds bits and returns the previous mask for a later restore: from 0x1, masking 0x4 leaves 0x5
// and returns 0x1.
uint32_t thread_mask_exceptions(uint32_t exceptions)
{
	uint32_t old = this_core.exceptions;

	this_core.exceptions |= exceptions & THREAD_EXCP_ALL;
	return old;
}

// The argument is the whole mask to put back, not a set of bits to clear.
void thread_unmask_exceptions(uint32_t state) { this_core.exceptions = state & THREAD_EXCP_ALL; }

short int thread_get_id_may_fail(void) { return (short int)this_core.thread_id; }

size_t __get_core_pos(void) { return this_core.core_pos; }

size_t get_core_pos(void)
{
	// A thread could move to another core while foreign interrupts are open, so its position would
	// not be stable; __get_core_pos skips this check.
	if (!(this_core.exceptions & THREAD_EXCP_FOREIGN_INTR)) {
		fprintf(stderr, "fake: get_core_pos with foreign interrupts unmasked\n");
		abort();
	}
	return this_core.core_pos;
}

bool cpu_mmu_enabled(void) { return the_board.mmu_enabled; }

bool cpu_spin_trylock(unsigned int *lock)
{
	if (__atomic_exchange_n(lock, SPINLOCK_LOCK, __ATOMIC_ACQUIRE) != SPINLOCK_UNLOCK)
		return false;
	std::lock_guard<std::mutex> g(fake::owners_lock);
	fake::owners[lock] = this_core.core_pos;
	return true;
}

static void spin_lock_waiting(unsigned int *lock)
{
	{
		// Held for this block only, since cpu_spin_trylock below takes the same non-recursive
		// mutex.
		std::lock_guard<std::mutex> g(fake::owners_lock);
		auto it = fake::owners.find(lock);

		if (*lock == SPINLOCK_LOCK && it != fake::owners.end() &&
		    it->second == this_core.core_pos) {
			fprintf(stderr, "fake: core %zu waits for a spin lock it holds\n",
				this_core.core_pos);
			abort();
		}
	}
	fake::waiters++;
	while (!cpu_spin_trylock(lock))
		;
	fake::waiters--;
}

void cpu_spin_lock_dldetect(const char *, int, unsigned int *lock) { spin_lock_waiting(lock); }

uint32_t cpu_spin_lock_xsave_no_dldetect(unsigned int *lock, uint32_t exceptions)
{
	// Masked before the lock is taken, so no interrupt handler can run on this core while it holds
	// the lock; cpu_spin_unlock_xrestore reverses the order.
	uint32_t old = thread_mask_exceptions(exceptions);

	spin_lock_waiting(lock);
	return old;
}

uint32_t cpu_spin_lock_xsave_dldetect(const char *, int, unsigned int *lock)
{
	return cpu_spin_lock_xsave_no_dldetect(lock, THREAD_EXCP_ALL);
}

void cpu_spin_unlock(unsigned int *lock)
{
	{
		std::lock_guard<std::mutex> g(fake::owners_lock);
		// Erased before the lock is released: afterwards another core could take it and have its
		// own entry removed.
		fake::owners.erase(lock);
	}
	__atomic_store_n(lock, SPINLOCK_UNLOCK, __ATOMIC_RELEASE);
}

void cpu_spin_unlock_xrestore(unsigned int *lock, uint32_t exceptions)
{
	cpu_spin_unlock(lock);
	thread_unmask_exceptions(exceptions);
}

void *get_dt(void) { return the_board.dt; }

const struct dt_driver *dt_find_compatible_driver(const void *fdt, int offs)
{
	return the_board.dt_driver;
}

struct itr_chip *interrupt_get_main_chip_may_fail(void) { return the_board.main_chip; }

bool interrupt_can_raise_sgi(struct itr_chip *chip) { return the_board.chip_can_raise_sgi; }

// The halt handler's registration, which these tests never run.
struct itr_chip *interrupt_get_main_chip(void) { return the_board.main_chip; }

TEE_Result interrupt_add_configure_handler(struct itr_handler *hdl, uint32_t type, uint32_t prio)
{
	return TEE_SUCCESS;
}

void interrupt_enable(struct itr_chip *chip, size_t itr_num) { }

extern "C" void arch_cache_all(enum arch_cache_op op) { }

void interrupt_raise_sgi(struct itr_chip *chip, size_t it, uint32_t cpu_mask)
{
	the_board.sgi_raised = (int)it;
	the_board.sgi_cpu_mask = cpu_mask;
	// Leaves a trace a forked child's console carries back.
	if (fake::active_console)
		fake::active_console->text += "[sgi " + std::to_string(it) + " mask " +
					      std::to_string(cpu_mask) + "]";
}

bool get_stack_limits(vaddr_t *start, vaddr_t *end, bool hard)
{
	if (!the_board.stack_known)
		return false;
	*start = the_board.stack_start;
	*end = the_board.stack_end;
	return true;
}

void cpu_idle(void)
{
	// The hook is expected not to return, as run_in_child's does not; if it does, the abort below
	// ends the process.
	if (the_board.on_idle)
		the_board.on_idle();
	fprintf(stderr, "fake: cpu_idle reached without an idle hook\n");
	abort();
}

// The image start the panic dump reports; its value is the link's business.
extern const uint8_t __text_start[];
const uint8_t __text_start[16] = { };

}  // extern "C"
