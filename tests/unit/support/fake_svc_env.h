// A user TA as the system calls see it on the host: its address space is a
// host arena whose pages are the TA's regions, kept apart by guard pages
// the host maps without access, and a session on the thread's stack. The
// session manager, the clocks and the log are recorded stand-ins.
#pragma once
#include <arm64.h>
#include <kernel/arch_scall.h>
#include <kernel/tee_ta_manager.h>
#include <kernel/thread.h>
#include <kernel/user_ta.h>
#include <mm/mobj.h>
#include <mm/vm.h>
#include <tee_api_types.h>

#include <functional>
#include <string>
#include <vector>

namespace fake_svc {

// Pages of the arena, in address order.
enum page {
	PRIVATE,	// the TA's own memory, user read-write
	GUARD0,
	SHARED,		// a buffer the TA received from its client
	GUARD1,
	READ_ONLY,	// user read only (the host page too)
	GUARD2,
	BOUNCE,		// the bounce buffer, kernel only
	UNMAPPED,	// no region
	NUM_PAGES
};

struct ta {
	struct user_ta_ctx utc = { };
	struct tee_ta_session sess = { };
	struct vm_region regions[4] = { };
	struct mobj shared_mobj = { };
	uint8_t *arena = nullptr;

	ta();
	~ta();
	uint8_t *at(page p, size_t offs = 0) { return arena + p * 4096 + offs; }
};

// What the session manager was asked, and what it answers.
struct session_calls {
	int opens = 0;
	int invokes = 0;
	int closes = 0;
	struct tee_ta_param param = { };
	TEE_Identity clnt_id = { };
	TEE_UUID uuid = { };
	uint32_t cancel_req_to = 0;
	uint32_t cmd = 0;
	TEE_Result result = TEE_SUCCESS;
	uint32_t origin = TEE_ORIGIN_TRUSTED_APP;
	// Called with the parameters before the answer, to set outputs.
	std::function<void(struct tee_ta_param *)> serve;
	// The session an open creates and lookups find (id 7).
	struct tee_ta_session callee = { };
	bool callee_is_pta = false;
};

session_calls &sessions();
// The system time the kernel reads, and what each sleep adds to it.
TEE_Time &sys_time();
std::vector<uint32_t> &sleeps();
// Called on every sleep, after the time moved.
std::function<void()> &on_sleep();
std::vector<std::string> &puts_lines();
void reset();
// A context of a pseudo-TA, for sessions a test stacks on the TA's.
struct ts_ctx *pta_ctx();

// Runs the system call of regs as the exception path would.
bool call(struct thread_scall_regs *regs);

} // namespace fake_svc
