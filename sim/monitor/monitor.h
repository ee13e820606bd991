// The secure monitor: starts the kernel, takes its hand-over, and from then
// on enters it only through the nine-slot vector table, on the core asked.
#pragma once
#include "../cpu/cpu.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class gic;

enum entry_slot : unsigned {
	slot_std_call = 0,
	slot_fast_call = 1,
	slot_cpu_on = 2,
	slot_cpu_off = 3,
	slot_cpu_resume = 4,
	slot_cpu_suspend = 5,
	slot_fiq = 6,
	slot_system_off = 7,
	slot_system_reset = 8,
};

struct call_result {
	enum class status { done, refused, stopped };
	status st = status::refused;
	// Registers of the kernel's done SMC: x[0] the done code, x[1..8].
	uint64_t x[9] = {};
	std::string error;

	bool ok() const { return st == status::done; }
};

class monitor {
public:
	monitor(unsigned ncores, const uint64_t *mpidr, const uint64_t *midr);
	~monitor();
	monitor(const monitor &) = delete;
	monitor &operator=(const monitor &) = delete;

	// Starts the kernel at entry on core 0 with x0 and x2 and waits for the
	// hand-over SMC.
	call_result boot(uint64_t entry, uint64_t x0, uint64_t x2);
	// A normal-world SMC on a core: fast or standard by a0's bit 31.
	call_result smc(unsigned core, const uint64_t a[8]);
	// PSCI, which the monitor owns; the kernel runs its hooks.
	call_result cpu_on(unsigned core);
	call_result cpu_off(unsigned core);
	call_result cpu_suspend(unsigned core, uint64_t level);
	call_result cpu_resume(unsigned core, uint64_t level);
	call_result system_off(unsigned core);
	call_result system_reset(unsigned core);
	// A secure interrupt forwarded to the kernel.
	call_result fiq(unsigned core);

	// The interrupt controller the monitor sets up before the kernel
	// starts and whose group-0 output it forwards to the FIQ slot.
	void attach_gic(gic *g) { gic_ = g; }
	// The controller's outputs to a core. A rising FIQ output while the
	// core is in the normal world makes the monitor enter the FIQ slot on
	// that core, from its own thread, as soon as the core's current call
	// (if any) has returned.
	void set_interrupt_lines(unsigned core, bool irq, bool fiq);

	unsigned num_cores() const { return ncores_; }
	// After a halt (a panic) the monitor enters the kernel no more.
	void halt();
	bool core_is_on(unsigned core) const;
	uint64_t vector_table() const { return vector_table_; }
	core &core_at(unsigned n) { return cores_[n]->c; }

	// What the monitor answers the kernel's SMC Calling Convention queries.
	uint32_t smccc_version = 0x10001;
	int32_t smccc_workaround_1 = 0;

private:
	struct core_thread {
		core c;
		std::thread t;
		std::mutex m;
		std::condition_variable cv;
		std::mutex call_lock;
		std::function<void()> job;
		std::atomic<bool> has_job{ false };
		std::atomic<bool> quit{ false };
		bool on = false;
	};

	call_result enter(unsigned core, uint64_t pc, const uint64_t x[8], uint32_t done_code);
	call_result enter_slot(unsigned core, entry_slot slot, const uint64_t x[8],
			       uint32_t done_code);
	call_result refuse(const std::string &why) const;
	void core_loop(core_thread &ct);
	void fiq_loop();
	void kick_fiq(unsigned core);
	call_result serve_smcs(core &c, uint32_t done_code);

	unsigned ncores_;
	std::unique_ptr<core_thread> cores_[max_cores];
	uint64_t vector_table_ = 0;
	bool off_ = false;
	bool halted_ = false;
	mutable std::mutex state_lock_;
	gic *gic_ = nullptr;
	// Cores with a secure interrupt to forward, served by fiq_thread_.
	std::mutex fiq_lock_;
	std::condition_variable fiq_cv_;
	unsigned fiq_cores_ = 0;
	bool fiq_quit_ = false;
	std::thread fiq_thread_;
};

} // namespace sim
