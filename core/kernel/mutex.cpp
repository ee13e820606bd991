// Sleeping locks: mutexes (exclusive and shared), recursive mutexes,
// power-management-aware mutexes and condition variables.
#include <assert.h>
#include <kernel/mutex.h>
#include <kernel/panic.h>
#include <kernel/spinlock.h>
#include <kernel/thread.h>

// Sleeping needs a thread that holds no spin lock and is not handling an
// abort or an interrupt.
static void assert_can_sleep(void)
{
	assert_have_no_spinlock();
	assert(thread_get_id_may_fail() != THREAD_ID_INVALID);
	assert(thread_is_in_normal_mode());
}

void mutex_init(struct mutex *m)
{
	*m = MUTEX_INITIALIZER;
}

void mutex_destroy(struct mutex *m)
{
	if (m->state)
		panic();
	if (!wq_is_empty(&m->wq))
		panic("waitqueue not empty");
	mutex_init(m);
}

static void __mutex_lock(struct mutex *m, const char *fname, int lineno)
{
	assert_can_sleep();
	while (true) {
		struct wait_queue_elem wqe = { };
		uint32_t exceptions = cpu_spin_lock_xsave(&m->spin_lock);
		bool can_lock = !m->state;

		if (can_lock)
			m->state = -1;
		else
			wq_wait_init(&m->wq, &wqe, false);
		cpu_spin_unlock_xrestore(&m->spin_lock, exceptions);
		if (can_lock)
			return;
		wq_wait_final(&m->wq, &wqe, m, fname, lineno);
	}
}

static void __mutex_read_lock(struct mutex *m, const char *fname, int lineno)
{
	assert_can_sleep();
	while (true) {
		struct wait_queue_elem wqe = { };
		uint32_t exceptions = cpu_spin_lock_xsave(&m->spin_lock);
		bool can_lock = m->state != -1;

		if (can_lock)
			m->state++;
		else
			wq_wait_init(&m->wq, &wqe, true);
		cpu_spin_unlock_xrestore(&m->spin_lock, exceptions);
		if (can_lock)
			return;
		wq_wait_final(&m->wq, &wqe, m, fname, lineno);
	}
}

void mutex_lock(struct mutex *m)
{
	__mutex_lock(m, NULL, -1);
}

void mutex_read_lock(struct mutex *m)
{
	__mutex_read_lock(m, NULL, -1);
}

bool mutex_trylock(struct mutex *m)
{
	uint32_t exceptions = 0;
	bool can_lock = false;

	assert_have_no_spinlock();
	assert(thread_get_id_may_fail() != THREAD_ID_INVALID);
	exceptions = cpu_spin_lock_xsave(&m->spin_lock);
	can_lock = !m->state;
	if (can_lock)
		m->state = -1;
	cpu_spin_unlock_xrestore(&m->spin_lock, exceptions);
	return can_lock;
}

void mutex_unlock(struct mutex *m)
{
	uint32_t exceptions = 0;

	assert_have_no_spinlock();
	assert(thread_get_id_may_fail() != THREAD_ID_INVALID);
	exceptions = cpu_spin_lock_xsave(&m->spin_lock);
	if (!m->state)
		panic();
	m->state = 0;
	cpu_spin_unlock_xrestore(&m->spin_lock, exceptions);
	wq_wake_next(&m->wq, m, NULL, -1);
}

void mutex_read_unlock(struct mutex *m)
{
	uint32_t exceptions = 0;
	bool last = false;

	assert_have_no_spinlock();
	assert(thread_get_id_may_fail() != THREAD_ID_INVALID);
	exceptions = cpu_spin_lock_xsave(&m->spin_lock);
	if (m->state <= 0)
		panic();
	m->state--;
	last = !m->state;
	cpu_spin_unlock_xrestore(&m->spin_lock, exceptions);
	if (last)
		wq_wake_next(&m->wq, m, NULL, -1);
}

void mutex_init_recursive(struct recursive_mutex *m)
{
	*m = {};
	mutex_init(&m->m);
	m->owner = THREAD_ID_INVALID;
}

void mutex_destroy_recursive(struct recursive_mutex *m)
{
	mutex_destroy(&m->m);
}

void mutex_lock_recursive(struct recursive_mutex *m)
{
	short int ct = 0;

	assert_can_sleep();
	ct = thread_get_id();
	if (m->owner == ct) {
		if (!refcount_inc(&m->lock_depth))
			panic();
		return;
	}
	mutex_lock(&m->m);
	assert(m->owner == THREAD_ID_INVALID);
	m->owner = ct;
	refcount_set(&m->lock_depth, 1);
}

void mutex_unlock_recursive(struct recursive_mutex *m)
{
	assert_have_no_spinlock();
	assert(m->owner == thread_get_id());
	if (refcount_dec(&m->lock_depth)) {
		m->owner = THREAD_ID_INVALID;
		mutex_unlock(&m->m);
	}
}

unsigned int mutex_get_recursive_lock_depth(struct recursive_mutex *m)
{
	assert_have_no_spinlock();
	assert(m->owner == thread_get_id());
	return refcount_val(&m->lock_depth);
}

void mutex_pm_aware_init(struct mutex_pm_aware *m)
{
	*m = {};
	mutex_init(&m->mutex);
}

void mutex_pm_aware_destroy(struct mutex_pm_aware *m)
{
	mutex_destroy(&m->mutex);
	m->lock = SPINLOCK_UNLOCK;
}

void mutex_pm_aware_lock(struct mutex_pm_aware *m)
{
	if (thread_is_for_pm()) {
		assert(thread_get_exceptions() & THREAD_EXCP_FOREIGN_INTR);
		if (!cpu_spin_trylock(&m->lock) || m->mutex.state)
			panic();
	} else {
		mutex_lock(&m->mutex);
		if (!thread_spin_trylock(&m->lock))
			panic();
	}
}

void mutex_pm_aware_unlock(struct mutex_pm_aware *m)
{
	if (thread_is_for_pm()) {
		assert(!m->mutex.state);
		cpu_spin_unlock(&m->lock);
	} else {
		thread_spin_unlock(&m->lock);
		mutex_unlock(&m->mutex);
	}
}

void condvar_init(struct condvar *cv)
{
	*cv = CONDVAR_INITIALIZER;
}

void condvar_destroy(struct condvar *cv)
{
	if (cv->m && wq_have_condvar(&cv->m->wq, cv))
		panic();
	condvar_init(cv);
}

static void cv_signal(struct condvar *cv, bool only_one)
{
	uint32_t exceptions = cpu_spin_lock_xsave(&cv->spin_lock);
	struct mutex *m = cv->m;

	cpu_spin_unlock_xrestore(&cv->spin_lock, exceptions);
	if (m)
		wq_promote_condvar(&m->wq, cv, only_one, m, NULL, -1);
}

void condvar_signal(struct condvar *cv)
{
	cv_signal(cv, true);
}

void condvar_broadcast(struct condvar *cv)
{
	cv_signal(cv, false);
}

void condvar_wait(struct condvar *cv, struct mutex *m)
{
	struct wait_queue_elem wqe = { };
	uint32_t exceptions = 0;
	bool reader = false;
	bool now_free = false;

	assert_can_sleep();
	exceptions = cpu_spin_lock_xsave(&cv->spin_lock);
	if (cv->m && cv->m != m)
		panic("invalid mutex");
	cv->m = m;
	cpu_spin_unlock(&cv->spin_lock);

	cpu_spin_lock(&m->spin_lock);
	if (!m->state)
		panic();
	reader = m->state > 0;
	wq_wait_init_condvar(&m->wq, &wqe, cv, reader);
	if (m->state > 1) {
		m->state--;
	} else {
		m->state = 0;
		now_free = true;
	}
	cpu_spin_unlock_xrestore(&m->spin_lock, exceptions);

	if (now_free)
		wq_wake_next(&m->wq, m, NULL, -1);
	wq_wait_final(&m->wq, &wqe, m, NULL, -1);

	if (reader)
		mutex_read_lock(m);
	else
		mutex_lock(m);
}
