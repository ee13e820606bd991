// Host stand-in for the kernel's condition variable over the fake mutex:
// host threads wait for real. Signalling without holding the waiters'
// mutex, which the kernel's condition variable does not allow, aborts.
#include <kernel/mutex.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {
std::mutex cv_lock;
std::condition_variable cv_changed;
std::map<struct condvar *, unsigned long> generation;

void wake(struct condvar *cv)
{
	std::lock_guard<std::mutex> g(cv_lock);

	if (cv->m && cv->m->state != -1)
		abort();
	generation[cv]++;
	cv_changed.notify_all();
}
} // namespace

extern "C" {

void condvar_init(struct condvar *cv)
{
	*cv = CONDVAR_INITIALIZER;
}

void condvar_destroy(struct condvar *cv)
{
}

void condvar_signal(struct condvar *cv)
{
	wake(cv);
}

void condvar_broadcast(struct condvar *cv)
{
	wake(cv);
}

void condvar_wait(struct condvar *cv, struct mutex *m)
{
	std::unique_lock<std::mutex> g(cv_lock);
	unsigned long gen = generation[cv];

	if (cv->m && cv->m != m)
		abort();
	cv->m = m;
	mutex_unlock(m);
	cv_changed.wait(g, [&] { return generation[cv] != gen; });
	g.unlock();
	mutex_lock(m);
}

} // extern "C"
