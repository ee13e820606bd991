// Host stand-in for the kernel's plain mutex: host threads block on it for
// real, and state reads as the kernel's (-1 while held, 0 when free).
#include <kernel/mutex.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex state_lock;
std::condition_variable freed;
} // namespace

extern "C" {

void mutex_init(struct mutex *m)
{
	*m = MUTEX_INITIALIZER;
}

void mutex_destroy(struct mutex *m)
{
	std::lock_guard<std::mutex> g(state_lock);

	if (m->state)
		abort();
}

void mutex_lock(struct mutex *m)
{
	std::unique_lock<std::mutex> g(state_lock);

	freed.wait(g, [m] { return !m->state; });
	m->state = -1;
}

bool mutex_trylock(struct mutex *m)
{
	std::lock_guard<std::mutex> g(state_lock);

	if (m->state)
		return false;
	m->state = -1;
	return true;
}

void mutex_unlock(struct mutex *m)
{
	std::lock_guard<std::mutex> g(state_lock);

	if (m->state != -1)
		abort();
	m->state = 0;
	freed.notify_all();
}

} // extern "C"
