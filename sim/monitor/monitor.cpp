// The secure monitor model.
#include "monitor.h"

#include "../devices/gic.h"

#include <mirel_smc.h>

namespace sim {

monitor::monitor(unsigned ncores, const uint64_t *mpidr, const uint64_t *midr)
	: ncores_(ncores)
{
	for (unsigned n = 0; n < ncores_; n++) {
		cores_[n] = std::make_unique<core_thread>();
		core_init(cores_[n]->c, n, mpidr[n], midr[n]);
		core_thread *ct = cores_[n].get();
		ct->t = std::thread([this, ct] { core_loop(*ct); });
	}
	fiq_thread_ = std::thread([this] { fiq_loop(); });
}

monitor::~monitor()
{
	{
		std::lock_guard<std::mutex> g(fiq_lock_);
		fiq_quit_ = true;
	}
	fiq_cv_.notify_all();
	fiq_thread_.join();
	for (unsigned n = 0; n < ncores_; n++) {
		core_thread &ct = *cores_[n];
		{
			std::lock_guard<std::mutex> g(ct.m);
			ct.quit.store(true, std::memory_order_release);
		}
		ct.cv.notify_all();
		ct.t.join();
	}
}

namespace {

// Hand-overs between the normal world's thread and a core's thread take
// microseconds: spin a little before sleeping on the condition.
template <typename Ready>
void spin_then_wait(std::unique_lock<std::mutex> &lk, std::condition_variable &cv, Ready ready)
{
	if (!ready()) {
		lk.unlock();
		for (int n = 0; n < 4000 && !ready(); n++)
			__builtin_ia32_pause();
		lk.lock();
	}
	cv.wait(lk, ready);
}

} // namespace

void monitor::core_loop(core_thread &ct)
{
	set_current_core(&ct.c);
	std::unique_lock<std::mutex> lk(ct.m);
	for (;;) {
		spin_then_wait(lk, ct.cv, [&] {
			return ct.quit.load(std::memory_order_acquire) ||
			       ct.has_job.load(std::memory_order_acquire);
		});
		if (ct.quit)
			return;
		std::function<void()> job = std::move(ct.job);
		ct.job = nullptr;
		ct.has_job.store(false, std::memory_order_relaxed);
		lk.unlock();
		job();
		lk.lock();
	}
}

void monitor::set_interrupt_lines(unsigned n, bool irq, bool fiq)
{
	if (n >= ncores_)
		return;
	core &c = cores_[n]->c;
	bool was_fiq = c.fiq_pending.exchange(fiq, std::memory_order_acq_rel);

	c.irq_pending.store(irq, std::memory_order_release);
	if (fiq && !was_fiq)
		kick_fiq(n);
}

void monitor::kick_fiq(unsigned n)
{
	{
		std::lock_guard<std::mutex> g(fiq_lock_);
		fiq_cores_ |= 1u << n;
	}
	fiq_cv_.notify_all();
}

// A pending secure interrupt of a core in the normal world is forwarded to
// the kernel's FIQ slot. Entering waits for the core's current call, during
// which the kernel may well take the interrupt itself (it is then no longer
// pending). A core that panicked has stopped; the other one still takes the
// panic's interrupt, so forwarding goes on after a halt.
void monitor::fiq_loop()
{
	std::unique_lock<std::mutex> lk(fiq_lock_);

	for (;;) {
		fiq_cv_.wait(lk, [&] { return fiq_quit_ || fiq_cores_; });
		if (fiq_quit_)
			return;
		unsigned cores = fiq_cores_;

		fiq_cores_ = 0;
		lk.unlock();
		for (unsigned n = 0; n < ncores_; n++) {
			if (!(cores & (1u << n)))
				continue;
			// A handler that leaves its line pending is entered again,
			// as the core would be; a bound keeps a stuck line from
			// starving the normal world's calls.
			for (int tries = 0; tries < 16; tries++) {
				core &c = cores_[n]->c;
				uint64_t x[8] = {};

				if (!c.fiq_pending.load(std::memory_order_acquire) || c.stopped)
					break;
				{
					std::lock_guard<std::mutex> g(state_lock_);
					if (off_ || !vector_table_ || !cores_[n]->on)
						break;
				}
				call_result r = enter(n, vector_table_ + slot_fiq * 4, x,
						      TEESMC_MIREL_RETURN_FIQ_DONE);
				if (!r.ok())
					break;
			}
		}
		lk.lock();
	}
}

call_result monitor::refuse(const std::string &why) const
{
	call_result r;

	r.st = call_result::status::refused;
	r.error = why;
	return r;
}

// Serves the kernel's SMCs on this core until a done SMC or a stop.
call_result monitor::serve_smcs(core &c, uint32_t done_code)
{
	call_result r;

	for (;;) {
		if (c.stopped) {
			r.st = call_result::status::stopped;
			r.error = c.stop_reason;
			return r;
		}
		arch_smc_regs *regs = c.smc;
		uint32_t fid = (uint32_t)regs->x[0];

		if (fid == SMCCC_VERSION) {
			regs->x[0] = smccc_version;
		} else if (fid == SMCCC_ARCH_FEATURES) {
			regs->x[0] = regs->x[1] == SMCCC_ARCH_WORKAROUND_1
					     ? (uint64_t)(int64_t)smccc_workaround_1
					     : (uint64_t)(int64_t)(int32_t)SMCCC_RET_NOT_SUPPORTED;
		} else if (fid >= TEESMC_MIREL_RETURN_ENTRY_DONE &&
			   fid <= TEESMC_MIREL_RETURN_SYSTEM_RESET_DONE) {
			for (unsigned n = 0; n < 9; n++)
				r.x[n] = regs->x[n];
			c.smc = nullptr;
			if (fid != done_code) {
				r.st = call_result::status::refused;
				r.error = "kernel answered with an unexpected done code";
				return r;
			}
			r.st = call_result::status::done;
			return r;
		} else {
			regs->x[0] = SMCCC_RET_NOT_SUPPORTED;
		}
		core_resume(c);
	}
}

call_result monitor::enter(unsigned n, uint64_t pc, const uint64_t x[8], uint32_t done_code)
{
	core_thread &ct = *cores_[n];
	std::mutex done_lock;
	std::condition_variable done_cv;
	std::atomic<bool> done{ false };
	call_result r;
	uint64_t args[8];

	for (unsigned k = 0; k < 8; k++)
		args[k] = x[k];
	// One SMC at a time on a core: normal-world threads that share it queue.
	std::lock_guard<std::mutex> one_call(ct.call_lock);
	{
		std::lock_guard<std::mutex> g(ct.m);
		ct.job = [&, pc] {
			core_enter(ct.c, pc, args);
			call_result res = serve_smcs(ct.c, done_code);
			std::lock_guard<std::mutex> g2(done_lock);
			r = res;
			done.store(true, std::memory_order_release);
			done_cv.notify_all();
		};
		ct.has_job.store(true, std::memory_order_release);
	}
	ct.cv.notify_all();
	std::unique_lock<std::mutex> lk(done_lock);
	spin_then_wait(lk, done_cv, [&] { return done.load(std::memory_order_acquire); });
	return r;
}

call_result monitor::enter_slot(unsigned n, entry_slot slot, const uint64_t x[8],
				uint32_t done_code)
{
	{
		std::lock_guard<std::mutex> g(state_lock_);
		if (off_)
			return refuse("the board is powered off");
		if (halted_)
			return refuse("the board has halted");
		if (!vector_table_)
			return refuse("the kernel has not booted");
		if (n >= ncores_)
			return refuse("no core " + std::to_string(n));
		if (cores_[n]->c.stopped)
			return refuse("core " + std::to_string(n) + " has stopped: " +
				      cores_[n]->c.stop_reason);
		if (!cores_[n]->on && slot != slot_cpu_on)
			return refuse("core " + std::to_string(n) + " is off");
	}
	call_result r = enter(n, vector_table_ + slot * 4, x, done_code);
	// A secure interrupt the call left pending (the core was off, or kept
	// it masked) is forwarded now that the core is back in the normal world.
	if (cores_[n]->c.fiq_pending.load(std::memory_order_acquire))
		kick_fiq(n);
	return r;
}

call_result monitor::boot(uint64_t entry, uint64_t x0, uint64_t x2)
{
	uint64_t x[8] = { x0, 0, x2, 0, 0, 0, 0, 0 };

	{
		std::lock_guard<std::mutex> g(state_lock_);
		if (vector_table_)
			return refuse("the kernel has already booted");
	}
	// The monitor's part of the interrupt controller's set-up, which the
	// kernel relies on and leaves as it is.
	if (gic_)
		gic_->monitor_init(0);
	call_result r = enter(0, entry, x, TEESMC_MIREL_RETURN_ENTRY_DONE);
	if (r.ok()) {
		std::lock_guard<std::mutex> g(state_lock_);
		vector_table_ = r.x[1];
		cores_[0]->on = true;
	}
	return r;
}

call_result monitor::smc(unsigned core, const uint64_t a[8])
{
	bool fast = (uint32_t)a[0] & MIREL_SMC_FAST_CALL;

	return enter_slot(core, fast ? slot_fast_call : slot_std_call, a,
			  TEESMC_MIREL_RETURN_CALL_DONE);
}

void monitor::halt()
{
	std::lock_guard<std::mutex> g(state_lock_);
	halted_ = true;
}

bool monitor::core_is_on(unsigned core) const
{
	std::lock_guard<std::mutex> g(state_lock_);
	return core < ncores_ && cores_[core]->on;
}

call_result monitor::cpu_on(unsigned core)
{
	uint64_t x[8] = {};

	if (core_is_on(core))
		return refuse("core " + std::to_string(core) + " is already on");
	// A core comes out of reset: what it held before it went off is gone.
	if (core < ncores_ && !cores_[core]->c.stopped)
		core_reset(cores_[core]->c);
	call_result r = enter_slot(core, slot_cpu_on, x, TEESMC_MIREL_RETURN_ON_DONE);
	if (r.ok()) {
		std::lock_guard<std::mutex> g(state_lock_);
		cores_[core]->on = true;
	}
	return r;
}

call_result monitor::cpu_off(unsigned core)
{
	uint64_t x[8] = {};
	call_result r = enter_slot(core, slot_cpu_off, x, TEESMC_MIREL_RETURN_OFF_DONE);

	if (r.ok()) {
		std::lock_guard<std::mutex> g(state_lock_);
		cores_[core]->on = false;
	}
	return r;
}

call_result monitor::cpu_suspend(unsigned core, uint64_t level)
{
	uint64_t x[8] = { level };

	return enter_slot(core, slot_cpu_suspend, x, TEESMC_MIREL_RETURN_SUSPEND_DONE);
}

call_result monitor::cpu_resume(unsigned core, uint64_t level)
{
	uint64_t x[8] = { level };

	return enter_slot(core, slot_cpu_resume, x, TEESMC_MIREL_RETURN_RESUME_DONE);
}

call_result monitor::system_off(unsigned core)
{
	uint64_t x[8] = {};
	call_result r = enter_slot(core, slot_system_off, x, TEESMC_MIREL_RETURN_SYSTEM_OFF_DONE);

	if (r.ok()) {
		std::lock_guard<std::mutex> g(state_lock_);
		off_ = true;
	}
	return r;
}

call_result monitor::system_reset(unsigned core)
{
	uint64_t x[8] = {};

	return enter_slot(core, slot_system_reset, x, TEESMC_MIREL_RETURN_SYSTEM_RESET_DONE);
}

call_result monitor::fiq(unsigned core)
{
	uint64_t x[8] = {};

	return enter_slot(core, slot_fiq, x, TEESMC_MIREL_RETURN_FIQ_DONE);
}

} // namespace sim
